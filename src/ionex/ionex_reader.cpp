#include "ionex/ionex_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "common/time_text.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"
#include "utils/numconv.h"

namespace kavro::ionex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// IONEX 1.0: a row's values are written 16 to a line, 5 columns each (16I5).
constexpr size_t kValuesPerLine = 16;
constexpr size_t kValueWidth = 5;
// Far beyond any real grid (a global 2.5° × 5° map is 71 × 73): a header that asks for more is
// broken, and reading it would only exhaust memory.
constexpr size_t kMaxAxisLength = 100000;
constexpr size_t kMaxMapValues = 4000000;
// All maps together (256 MB): a short file must not make the reader hold gigabytes of empty
// grids. A day of 5-minute maps of 1° × 1° is 19 million values.
constexpr size_t kMaxTotalValues = 32000000;
constexpr int kMaxExponent = 30;

// Records that open or close a part of the data section. A value line never carries one:
// its columns 61-80 hold numbers.
bool isSectionRecord(std::string_view label) {
  for (std::string_view r :
       {"START OF TEC MAP", "END OF TEC MAP", "START OF RMS MAP", "END OF RMS MAP", "START OF HEIGHT MAP",
        "END OF HEIGHT MAP", "EPOCH OF CURRENT MAP", "LAT/LON1/LON2/DLON/H", "EXPONENT", "END OF FILE"}) {
    if (label.starts_with(r)) return true;
  }
  return false;
}

// The parts after the TEC maps end the reading: RMS and height maps are not used.
bool endsTecMaps(std::string_view label) {
  return label.starts_with("START OF RMS MAP") || label.starts_with("START OF HEIGHT MAP") ||
         label.starts_with("END OF FILE");
}

// A header number; one that cannot be read counts as 0 (the sense checks catch what matters).
double headerFloat(std::string_view field) { return utils::Str2float(field).value_or(0); }
int headerInt(std::string_view field) {
  auto v = utils::Str2int(field);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*v);
}

// Lines with one line of look-back: a record that ends a row or a map early is handed back
// and read again by the part it belongs to.
class IonexLines {
 public:
  explicit IonexLines(utils::LineScanner& sc) : sc_(sc) {}
  bool Next() {
    if (held_) {
      held_ = false;
      return true;
    }
    return sc_.Next();
  }
  std::string_view Line() const { return sc_.Line(); }
  size_t No() const { return sc_.LineNo(); }
  void Unread() { held_ = true; }
  const Error* Err() const { return sc_.Err(); }

 private:
  utils::LineScanner& sc_;
  bool held_ = false;
};

// One axis of the grid from its header record, ascending; an error text when the record makes
// no sense.
Result<std::vector<double>> buildAxis(double v1, double v2, double dv, double limit) {
  if (!std::isfinite(v1) || !std::isfinite(v2) || !std::isfinite(dv)) return Fail(Error("values are not numbers"));
  if (std::abs(v1) > limit || std::abs(v2) > limit) return Failf("values beyond ±%v degrees", limit);
  size_t n = 1;
  if (v1 != v2) {
    if (dv == 0) return Fail(Error("zero step"));
    const double steps = (v2 - v1) / dv;
    if (steps < 0) return Fail(Error("the step runs away from the end"));
    if (steps + 1 > static_cast<double>(kMaxAxisLength)) return Failf("%v points", steps + 1);
    n = static_cast<size_t>(steps + 0.5) + 1;
  }
  std::vector<double> axis(n);
  for (size_t i = 0; i < n; ++i) axis[i] = v1 + static_cast<double>(i) * dv;
  if (dv < 0) axis = utils::ReverseFloat(axis);
  return axis;
}

// Where a row of the file goes: the position of its latitude on the axis.
std::optional<size_t> rowIndex(const std::vector<double>& lats, double dlat, double lat) {
  if (!std::isfinite(lat)) return std::nullopt;
  size_t i = 0;
  if (lats.size() > 1) {
    const double k = std::round((lat - lats.front()) / std::abs(dlat));
    if (k < 0 || k >= static_cast<double>(lats.size())) return std::nullopt;
    i = static_cast<size_t>(k);
  }
  // Record latitudes are written with one decimal (F6.1).
  const double tol = lats.size() > 1 ? std::min(0.051, std::abs(dlat) / 2) : 0.051;
  if (std::abs(lats[i] - lat) > tol) return std::nullopt;
  return i;
}

class Reader {
 public:
  Reader(utils::LineScanner& sc, std::string_view name) : in_(sc), name_(name) {}

  Result<IonexData> Read() {
    if (auto st = readHeader(); !st) return Fail(st.error());
    if (auto st = checkHeader(); !st) return Fail(st.error());
    readMaps();
    if (d_.Maps.empty()) {
      if (!endOfHeader_) return Failf("%s: no END OF HEADER found, so no TEC map", name_);
      return Failf("%s: no TEC map found", name_);
    }
    return std::move(d_);
  }

 private:
  Status bad(std::string_view record, const Error& why) {
    return Failf("%s:%d: %s makes no sense: %v: '%s'", name_, in_.No(), record, why,
                 TrimRight(Field(in_.Line(), 0, 60)));
  }

  Status readHeader() {
    while (in_.Next()) {
      const std::string_view line = in_.Line();
      const std::string_view lab = HeaderLabel(line);
      if (lab.starts_with("IONEX VERSION / TYPE")) {
        d_.Version = TrimBlanks(Field(line, 0, 8));
        d_.FileType = Field(line, 20, 1);
        d_.SatSys = Field(line, 40, 1);
      } else if (lab.starts_with("PGM / RUN BY / DATE")) {
        d_.Pgm = TrimBlanks(Field(line, 0, 20));
        d_.RunBy = TrimBlanks(Field(line, 20, 20));
        d_.Date = TrimBlanks(Field(line, 40, 20));
      } else if (lab.starts_with("EPOCH OF FIRST MAP") || lab.starts_with("EPOCH OF LAST MAP")) {
        auto t = ParseIonexEpoch(Field(line, 0, 36));
        if (!t) return Failf("%s:%d: invalid time tag string: %s", name_, in_.No(), Field(line, 0, 36));
        (lab.starts_with("EPOCH OF FIRST MAP") ? d_.EpochFirstMap : d_.EpochLastMap) = *t;
      } else if (lab.starts_with("INTERVAL")) {
        // Written as I6 by the format, as "1800.0" by some producers.
        const std::string_view f = Field(line, 0, 6);
        if (auto i = utils::Str2int(f)) {
          d_.Interval = headerInt(f);
        } else if (auto v = utils::Str2float(f); v && std::isfinite(*v) && std::abs(*v) < 1e9) {
          d_.Interval = static_cast<int>(std::lround(*v));
        } else {
          d_.Interval = 0;
        }
      } else if (lab.starts_with("MAPPING FUNCTION")) {
        d_.MappingFunction = Field(line, 2, 4);
      } else if (lab.starts_with("ELEVATION CUTOFF")) {
        d_.ElevationCutoff = headerFloat(Field(line, 0, 8));
      } else if (lab.starts_with("OBSERVABLE")) {
        d_.Observables = Field(line, 0, 60);
      } else if (lab.starts_with("BASE RADIUS")) {
        d_.BaseRadius = headerFloat(Field(line, 0, 8));
        if (!(d_.BaseRadius > 0) || !std::isfinite(d_.BaseRadius)) {
          return bad("BASE RADIUS", Error("the radius must be a positive number of km"));
        }
        haveRadius_ = true;
      } else if (lab.starts_with("MAP DIMENSION")) {
        d_.MapDimension = headerInt(Field(line, 0, 6));
        mapDimensionLine_ = in_.No();
      } else if (lab.starts_with("HGT1 / HGT2 / DHGT")) {
        d_.Hgt1 = headerFloat(Field(line, 2, 6));
        d_.Hgt2 = headerFloat(Field(line, 8, 6));
        d_.DHgt = headerFloat(Field(line, 14, 6));
        if (!(d_.Hgt1 > 0) || !std::isfinite(d_.Hgt1)) {
          return bad("HGT1 / HGT2 / DHGT", Error("the shell height must be a positive number of km"));
        }
        haveHeight_ = true;
      } else if (lab.starts_with("LAT1 / LAT2 / DLAT")) {
        d_.Lat1 = headerFloat(Field(line, 2, 6));
        d_.Lat2 = headerFloat(Field(line, 8, 6));
        d_.DLat = headerFloat(Field(line, 14, 6));
        auto axis = buildAxis(d_.Lat1, d_.Lat2, d_.DLat, 90);
        if (!axis) return bad("LAT1 / LAT2 / DLAT", axis.error());
        d_.Lats = std::move(*axis);
      } else if (lab.starts_with("LON1 / LON2 / DLON")) {
        d_.Lon1 = headerFloat(Field(line, 2, 6));
        d_.Lon2 = headerFloat(Field(line, 8, 6));
        d_.DLon = headerFloat(Field(line, 14, 6));
        auto axis = buildAxis(d_.Lon1, d_.Lon2, d_.DLon, 360);
        if (!axis) return bad("LON1 / LON2 / DLON", axis.error());
        if (axis->back() - axis->front() > 360 + 1e-9) {
          return bad("LON1 / LON2 / DLON", Error("the grid spans more than 360 degrees"));
        }
        d_.Lons = std::move(*axis);
      } else if (lab.starts_with("EXPONENT")) {
        // Every TEC value is scaled by it: a field read as anything but the integer written
        // (blank, "-1.0", "nan") would make every correction a power of ten wrong.
        auto e = utils::Str2int(Field(line, 0, 6));
        if (!e) return bad("EXPONENT", Error("the exponent must be an integer (I6)"));
        if (*e < -kMaxExponent || *e > kMaxExponent) {
          return bad("EXPONENT", Error("not a power of ten TEC is written in"));
        }
        d_.Exponent = static_cast<int>(*e);
      } else if (lab.starts_with("PRN / BIAS / RMS")) {
        continue;
      } else if (lab.starts_with("END OF HEADER")) {
        endOfHeader_ = true;
        return {};
      }
    }
    if (const Error* e = in_.Err()) return Failf("%s:%d: %w", name_, in_.No() + 1, *e);
    return {};
  }

  Status checkHeader() {
    if (!endOfHeader_) return {};  // no maps follow; Read says so
    const char* missing = !haveRadius_      ? "BASE RADIUS"
                          : !haveHeight_    ? "HGT1 / HGT2 / DHGT"
                          : d_.Lats.empty() ? "LAT1 / LAT2 / DLAT"
                          : d_.Lons.empty() ? "LON1 / LON2 / DLON"
                                            : nullptr;
    if (missing) return Failf("%s: the header has no '%s' record", name_, missing);
    if (d_.Lats.size() * d_.Lons.size() > kMaxMapValues) {
      return Failf("%s: a TEC map of %d × %d values makes no sense", name_, d_.Lats.size(), d_.Lons.size());
    }
    if (d_.MapDimension > 2) {
      // One message for the file: the rows of the other heights are skipped without a word.
      logger::Warnf("%s:%d: Three dimensional TEC maps are not supported: only the layer at HGT1 = %.1f km is read",
                    name_, mapDimensionLine_, d_.Hgt1);
    }
    if (d_.DLat < 0) logger::Infof("lats are reversed. Rearranged lats in ascending order.\n");
    if (d_.DLon < 0) logger::Infof("lons are reversed. Rearranged lons in ascending order.\n");
    fileLons_ = d_.Lons.size();
    // A global map written without its closing meridian (0 ... 355, -180 ... 175) gets it as a
    // copy of the first column, so that every longitude has a cell.
    if (const size_t n = d_.Lons.size(); n >= 2) {
      const double step = d_.Lons[1] - d_.Lons[0];
      if (std::abs(d_.Lons[n - 1] + step - (d_.Lons[0] + 360)) < 1e-6) d_.Lons.push_back(d_.Lons[0] + 360);
    }
    return {};
  }

  void readMaps() {
    if (!endOfHeader_) return;
    while (in_.Next()) {
      const std::string_view line = in_.Line();
      const std::string_view lab = HeaderLabel(line);
      if (lab.starts_with("START OF TEC MAP")) {
        if ((d_.Maps.size() + 1) * d_.Lats.size() * d_.Lons.size() > kMaxTotalValues) {
          logger::Warnf("%s:%d: reading stopped: the TEC maps would exceed %d values; the %d maps before are used",
                        name_, in_.No(), kMaxTotalValues, d_.Maps.size());
          return;
        }
        readBlock();
      } else if (endsTecMaps(lab)) {
        return;
      } else if (!IsBlank(line)) {
        logger::Warnf("%s:%d: line outside a TEC map skipped: '%s'", name_, in_.No(), line);
      }
    }
    if (const Error* e = in_.Err()) {
      logger::Warnf("%s:%d: reading stopped, the TEC maps before are used: %v", name_, in_.No() + 1, *e);
    }
  }

  // One map, from its START OF TEC MAP line (the current line) to its END OF TEC MAP.
  void readBlock() {
    const size_t startLine = in_.No();
    {
      const std::string_view f = Field(in_.Line(), 0, 6);
      if (auto idx = utils::Str2int(f); !idx) {
        logger::Warnf("%s:%d: failed to parse index at 'START OF TEC MAP': str=%s, err=%v\n", name_, in_.No(), f,
                      idx.error());
      }
    }
    const size_t nLat = d_.Lats.size(), nLon = d_.Lons.size();
    TecGrid grid(nLat, std::vector<double>(nLon, kNaN));
    std::vector<bool> rowRead(nLat, false);
    std::optional<Time> epoch;
    int exponent = d_.Exponent;
    // The first EXPONENT record of the map that cannot be read: its line, why, and its text.
    struct BadExponent {
      size_t line;
      const char* why;
      std::string text;
    };
    std::optional<BadExponent> badExponent;
    bool ended = false;
    negatives_ = 0;
    while (in_.Next()) {
      const std::string_view line = in_.Line();
      const std::string_view lab = HeaderLabel(line);
      if (lab.starts_with("END OF TEC MAP")) {
        ended = true;
        break;
      }
      if (lab.starts_with("EPOCH OF CURRENT MAP")) {
        auto t = ParseIonexEpoch(Field(line, 0, 36));
        if (!t) {
          logger::Warnf("%s:%d: failed to parse timetag: str=%s, err=%v\n", name_, in_.No(), Field(line, 0, 36),
                        t.error());
        } else {
          epoch = *t;
        }
      } else if (lab.starts_with("EXPONENT")) {
        // The map's values are written for its own exponent: scaled by the header's instead,
        // every TEC of the map would be a power of ten wrong. A map whose exponent cannot be
        // read has no TEC.
        auto e = utils::Str2int(Field(line, 0, 6));
        if (!e || std::abs(*e) > kMaxExponent) {
          if (!badExponent) {
            badExponent = BadExponent{
                in_.No(), !e ? "the exponent must be an integer (I6)" : "not a power of ten TEC is written in",
                std::string(TrimRight(Field(line, 0, 60)))};
          }
        } else {
          exponent = static_cast<int>(*e);
        }
      } else if (lab.starts_with("LAT/LON1/LON2/DLON/H")) {
        readRow(grid, rowRead);
      } else if (isSectionRecord(lab)) {
        in_.Unread();  // the next part begins: this map was cut short
        break;
      } else if (!IsBlank(line)) {
        logger::Warnf("%s:%d: line in a TEC map skipped: '%s'", name_, in_.No(), line);
      }
    }
    if (!ended) logger::Warnf("%s:%d: invalid end of TEC map found\n", name_, in_.No());

    if (!epoch) {
      logger::Warnf("%s:%d: TEC map left out: it has no readable epoch", name_, startLine);
      return;
    }
    if (!d_.Epochs.empty() && !(d_.Epochs.back() < *epoch)) {
      logger::Warnf("%s:%d: TEC map of %s left out: it is not later than the map before (%s)", name_, startLine,
                    common::DateTimeText(*epoch, '-'), common::DateTimeText(d_.Epochs.back(), '-'));
      return;
    }
    if (badExponent) {
      logger::Warnf("%s:%d: TEC map of %s left out: its EXPONENT makes no sense: %s: '%s'", name_, badExponent->line,
                    common::DateTimeText(*epoch, '-'), badExponent->why, badExponent->text);
      return;
    }
    const size_t missing = static_cast<size_t>(std::count(rowRead.begin(), rowRead.end(), false));
    if (missing == nLat) {
      logger::Warnf("%s:%d: TEC map of %s left out: none of its rows could be read", name_, startLine,
                    common::DateTimeText(*epoch, '-'));
      return;
    }
    if (missing > 0) {
      logger::Warnf("%s:%d: TEC map of %s lacks %d of its %d latitude rows: no TEC there", name_, startLine,
                    common::DateTimeText(*epoch, '-'), missing, nLat);
    }
    if (negatives_ > 0) {
      logger::Warnf("%s:%d: TEC map of %s holds %d negative values (the first '%s' at line %d): no TEC there", name_,
                    startLine, common::DateTimeText(*epoch, '-'), negatives_, firstNegative_, firstNegativeLine_);
    }
    d_.Epochs.push_back(*epoch);
    d_.Exponents.push_back(exponent);
    d_.Maps.push_back(std::move(grid));
  }

  // One row, from its LAT/LON1/LON2/DLON/H line (the current line), into its place in grid.
  void readRow(TecGrid& grid, std::vector<bool>& rowRead) {
    const std::string_view head = in_.Line();
    const size_t headLine = in_.No();
    // IONEX 1.0: 2X,5F6.1 — latitude, first and last longitude, longitude step, height.
    const auto lat = utils::Str2float(Field(head, 2, 6));
    const auto lon1 = utils::Str2float(Field(head, 8, 6));
    const auto lon2 = utils::Str2float(Field(head, 14, 6));
    const auto dlon = utils::Str2float(Field(head, 20, 6));
    std::optional<size_t> row = lat ? rowIndex(d_.Lats, d_.DLat, *lat) : std::nullopt;
    std::string why;
    if (d_.MapDimension > 2 && !onFirstLayer(head)) {
      row.reset();  // another height of a three-dimensional map: said once for the file
    } else if (!row) {
      why = "its latitude is not on the header's grid";
    } else if (!lon1 || !lon2 || !dlon || std::abs(*lon1 - d_.Lon1) > 0.051 || std::abs(*lon2 - d_.Lon2) > 0.051 ||
               std::abs(*dlon - d_.DLon) > 0.051) {
      why = "its longitudes differ from the header's grid";
      row.reset();
    } else if (rowRead[*row]) {
      logger::Warnf("%s:%d: a second row of latitude %v replaces the first", name_, headLine, d_.Lats[*row]);
    }
    if (!row && !why.empty())
      logger::Warnf("%s:%d: TEC row skipped, %s: '%s'", name_, headLine, why, TrimRight(Field(head, 0, 60)));

    const size_t nLon = fileLons_;
    const size_t nLines = (nLon + kValuesPerLine - 1) / kValuesPerLine;
    std::vector<double> scratch;
    std::vector<double>& out = row ? grid[*row] : (scratch = std::vector<double>(d_.Lons.size(), kNaN));
    if (row) std::fill(out.begin(), out.end(), kNaN);
    size_t k = 0;
    for (size_t ln = 0; ln < nLines; ++ln) {
      if (!in_.Next()) break;
      const std::string_view line = in_.Line();
      if (isSectionRecord(HeaderLabel(line))) {
        in_.Unread();
        break;
      }
      for (size_t c = 0; c < kValuesPerLine && k < nLon; ++c, ++k) {
        const std::string_view f = Field(line, c * kValueWidth, kValueWidth);
        double v = kNaN;
        if (TrimBlanks(f) != "9999") {
          if (auto p = utils::Str2float(f)) {
            v = *p;
          } else {
            logger::Warnf("%s:%d: failed to parse val: str=%s, err=%v\n", name_, in_.No(), f, p.error());
          }
        }
        // No electron content is below zero: such a value (seen: "-9999" for a missing one) is
        // no TEC, and said once per map.
        if (v < 0) {
          if (row && negatives_++ == 0) {
            firstNegative_ = TrimBlanks(f);
            firstNegativeLine_ = in_.No();
          }
          v = kNaN;
        }
        // Values run from LON1 in steps of DLON; the axis ascends.
        out[d_.DLon < 0 ? nLon - 1 - k : k] = v;
      }
    }
    if (k < nLon) {
      logger::Warnf("%s:%d: TEC row cut short: %d of %d values, the rest has no TEC", name_, headLine, k, nLon);
    }
    if (out.size() > nLon) out[nLon] = out[0];  // the closing meridian
    if (row) rowRead[*row] = true;
  }

  // Whether a row of a three-dimensional map belongs to its first layer: its height (2X,5F6.1,
  // the fifth value) is HGT1.
  bool onFirstLayer(std::string_view head) const {
    const auto h = utils::Str2float(Field(head, 26, 6));
    return h && std::abs(*h - d_.Hgt1) <= 0.051;
  }

  IonexLines in_;
  std::string name_;
  IonexData d_;
  bool endOfHeader_ = false, haveRadius_ = false, haveHeight_ = false;
  size_t mapDimensionLine_ = 0;
  size_t fileLons_ = 0;  // values per row in the file; Lons may hold one more, the closing meridian
  size_t negatives_ = 0, firstNegativeLine_ = 0;  // of the map being read
  std::string firstNegative_;
};

}  // namespace

Result<Time> ParseIonexEpoch(std::string_view s) {
  auto bad = [&](std::string_view why) { return Failf("not an IONEX epoch (%s): '%s'", why, s); };
  int v[6] = {};
  int64_t nsec = 0;
  std::string_view rest = s;
  for (int i = 0; i < 6; ++i) {
    size_t b = 0;
    while (b < rest.size() && IsBlankChar(rest[b])) ++b;
    if (b == 0) return bad(rest.empty() ? "six fields wanted" : "fields are separated by blanks");
    rest.remove_prefix(b);
    const int minDigits = i == 0 ? 4 : 1, maxDigits = i == 0 ? 4 : 2;
    if (!ReadDigits(rest, minDigits, maxDigits, v[i])) return bad(i == 0 ? "a four-digit year" : "one or two digits");
    if (i == 5 && !rest.empty() && rest[0] == '.') {
      // Seen in real files: "0.00" seconds; a lone "." is a fraction of nothing.
      if (rest.size() == 1 || IsBlankChar(rest[1])) {
        rest.remove_prefix(1);
      } else if (!ReadFraction(rest, nsec)) {
        return bad("a fraction of a second");
      }
    }
    if (!rest.empty() && !IsBlankChar(rest[0])) return bad("fields hold digits only");
  }
  if (!IsBlank(rest)) return bad("nothing may follow the seconds");
  const auto [year, month, day, hour, minute, second] = v;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year) || hour > 23 || minute > 59 || second > 59) {
    return bad("no such date and time");
  }
  return Time::Date(year, month, day, hour, minute, second, nsec);
}

Result<IonexData> ReadIonex(utils::LineScanner& sc, std::string_view name) { return Reader(sc, name).Read(); }

Result<IonexData> ReadIonexFile(const std::string& path) {
  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("failed to open IONEX file '%s': %w", path, file.error());
  auto sc = utils::NewCompressedFileScanner(**file);
  if (!sc) return Failf("failed to uncompress IONEX file '%s': %w", path, sc.error());
  return ReadIonex(*sc, path);
}

}  // namespace kavro::ionex
