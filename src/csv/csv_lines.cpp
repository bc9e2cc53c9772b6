// The lines of the CSV export: number fields, label lines and the blocks of one satellite.

#include "csv/csv_lines.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "common/number_text.h"
#include "qc/cycle_slip.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/missing_angles.h"
#include "utils/geodesy.h"
#include "utils/obs_missing.h"

namespace kavro::csv {

namespace {

// s right-aligned in width characters; a longer text is not cut.
void appendRight(std::string& out, std::string_view s, size_t width) {
  const size_t n = TextWidth(s);
  if (n < width) out.append(width - n, ' ');
  out.append(s);
}

// s right-aligned in width characters, for the texts every line of a block repeats.
std::string padded(std::string_view s, size_t width) {
  std::string out;
  appendRight(out, s, width);
  return out;
}

// The number fields of the export, by their layout.
enum class Num { Value14, Az7, El6, Value, Angle };

constexpr int widthOf(Num n) { return n == Num::Value14 ? 14 : n == Num::Az7 ? 7 : n == Num::El6 ? 6 : 0; }

// v formatted as its field asks; the export writes tens of millions of them.
void appendFixed(std::string& out, double v, Num n) {
  common::AppendFixed(out, v, n == Num::Value14 || n == Num::Value ? 3 : 2, static_cast<size_t>(widthOf(n)));
}

// A number field of a block and its missing-value text, right-aligned in the field's width
// once for the whole block: most fields of a sparse file are missing.
struct NumField {
  Num num;
  std::string missing;
  NumField(Num n, std::string_view naRepr) : num(n), missing(padded(naRepr, static_cast<size_t>(widthOf(n)))) {}
};

// A value or, when it is missing (NaN), the missing-value text; both right-aligned in the
// field's width.
void appendValue(std::string& out, double v, const NumField& f) {
  if (std::isnan(v)) {
    out.append(f.missing);
  } else {
    appendFixed(out, v, f.num);
  }
}

// The start of a label line: "> PRN", the time (as wide as the times below it in fixed width; a
// layout shorter than the word gets the word alone) and, when asked, azimuth and elevation.
void appendLeadLabels(std::string& out, const csvWriterOpt& opt, size_t timeWidth, bool azel) {
  const bool fixed = opt.fixedWidth;
  out.append(std::string_view("> PRN"));
  out.append(opt.sep);
  if (fixed) {
    for (size_t i = 4; i < timeWidth; ++i) out.push_back(' ');
  }
  out.append(std::string_view("time"));
  if (azel) {
    out.append(opt.sep);
    out.append(fixed ? std::string_view("     az") : std::string_view("az"));
    out.append(opt.sep);
    out.append(fixed ? std::string_view("    el") : std::string_view("el"));
  }
}

// The label of a value column: right-aligned over the 14 columns of the values in fixed width.
void appendValueLabel(std::string& out, const csvWriterOpt& opt, std::string_view name) {
  out.append(opt.sep);
  if (opt.fixedWidth) {
    appendRight(out, name, 14);
  } else {
    out.append(name);
  }
}

}  // namespace

Result<std::pair<double, double>> calcAzEl(const rinex::Ephemeris& eph, const common::PRN& prn, Time t, double x,
                                           double y, double z) {
  auto ae = eph.AzElOf(prn, t, x, y, z, rinex::RecordReach::ForAngles);
  if (!ae) return Fail(ae.error());
  return std::pair(ae->Az, ae->El);
}

// ---- blocks ----

std::string toString(const obslist& sat, const rinex::Ephemeris& eph, double x, double y, double z,
                     const std::vector<common::ObsCode>& codes, const csvWriterOpt& opt,
                     rinex::MissingAngles* missing) {
  const TimeLayout layout = convertTimeFormat(opt.timeFormat);
  const bool fixed = opt.fixedWidth;
  // A NaN coordinate is no 0: the position is taken as known.
  const bool azel = !eph.Data.empty() && x != 0 && y != 0 && z != 0;
  const std::string lead = padded(sat.PRN.String(), fixed ? 5 : 0);
  const size_t nv = std::max<size_t>(codes.size(), sat.SatObss.empty() ? 0 : sat.SatObss.front()->size());
  const NumField azField(fixed ? Num::Az7 : Num::Angle, opt.naRepr);
  const NumField elField(fixed ? Num::El6 : Num::Angle, opt.naRepr);
  const NumField valueField(fixed ? Num::Value14 : Num::Value, opt.naRepr);

  std::string out;
  // Room for the whole block at once: the fixed widths, or about as much in free format.
  out.reserve((sat.T.size() + 1) * (5 + layout.Length() + (azel ? 13 : 0) + 14 * nv + opt.sep.size() * (nv + 4) + 1));
  auto sep = [&out, &opt] { out.append(opt.sep); };
  if (opt.headerLabel) {
    appendLeadLabels(out, opt, layout.Length(), azel);
    for (const common::ObsCode& c : codes) appendValueLabel(out, opt, c.Str.View());
    out.push_back('\n');
  }

  for (size_t i = 0; i < sat.T.size(); ++i) {
    out.append(lead);
    sep();
    layout.Append(out, sat.T[i]);
    if (azel) {
      auto ae = calcAzEl(eph, sat.PRN, sat.T[i], x, y, z);
      if (!ae && missing != nullptr) {
        missing->Add(sat.PRN.Sys, 1, eph.NearestRecord(sat.PRN, sat.T[i]));
      }
      const double az = ae ? ae->first : NAN, el = ae ? ae->second : NAN;
      sep();
      appendValue(out, az, azField);
      sep();
      appendValue(out, el, elField);
    }
    // One field per code of the header line: a value list that ends early (a satellite line
    // cut short in the file) reads as missing values, so no line is narrower than its header.
    const std::span<const double> vals = sat.SatObss[i]->Data();
    for (size_t k = 0, n = std::max(codes.size(), vals.size()); k < n; ++k) {
      sep();
      // A 0.000 is RINEX's "not observed", as a blank is: both are written as missing.
      const double v = k < vals.size() ? vals[k] : NAN;
      appendValue(out, utils::IsMissingObs(v) ? NAN : v, valueField);
    }
    out.push_back('\n');
  }
  return out;
}

std::string toStringQC(const common::PRN& prn, const qc::QcLog& log, const qc::SlipInfo& slips,
                       const csvWriterOpt& opt) {
  // The QC export always writes times in the default layout, whatever the user's format.
  static const TimeLayout layout = convertTimeFormat(kDefaultCsvTimeFormat);
  const bool fixed = opt.fixedWidth;
  const std::string lead = padded(prn.String(), fixed ? 5 : 0);
  const NumField azField(fixed ? Num::Az7 : Num::Angle, opt.naRepr);
  const NumField elField(fixed ? Num::El6 : Num::Angle, opt.naRepr);
  const NumField valueField(fixed ? Num::Value14 : Num::Value, opt.naRepr);
  const std::string slipText = padded(opt.slipMark, fixed ? 2 : 0);
  const std::string noSlipText = padded("", fixed ? 2 : 0);

  static constexpr std::string_view kSeries[] = {"MP1", "MP2", "MP5", "GF", "MW", "IOD1"};
  static constexpr std::string_view kMarks[] = {"s1", "s2", "s5", "sg", "sm", "si"};
  const utils::AverageLogger* series[] = {&log.MP1, &log.MP2, &log.MP5, &log.GF, &log.MW, &log.IOD1};
  const std::vector<qc::CycleSlip>* lists[] = {&slips.MP1, &slips.MP2, &slips.MP5, &slips.GF, &slips.MW, &slips.IOD1};

  std::string out;
  out.reserve((log.MP1.Toc.size() + 1) * (5 + 23 + 13 + 6 * 14 + 6 * 2 + 16 * opt.sep.size() + 1));
  auto sep = [&out, &opt] { out.append(opt.sep); };
  if (opt.headerLabel) {
    appendLeadLabels(out, opt, layout.Length(), true);
    for (std::string_view s : kSeries) appendValueLabel(out, opt, s);
    for (std::string_view s : kMarks) {
      sep();
      out.append(s);
    }
    out.push_back('\n');
  }

  // The epochs of each list's slips, sorted for lookup; an epoch is marked when it is one of
  // them exactly.
  std::vector<Time> slipTimes[6];
  for (size_t k = 0; k < 6; ++k) {
    for (const qc::CycleSlip& s : *lists[k]) slipTimes[k].push_back(s.Toc);
    std::sort(slipTimes[k].begin(), slipTimes[k].end());
  }
  // Every list of the log has one entry per epoch of MP1; a shorter one (never made by the
  // check) reads as missing rather than past its end.
  auto at = [](const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : NAN; };

  const std::vector<Time>& toc = log.MP1.Toc;
  for (size_t i = 0; i < toc.size(); ++i) {
    out.append(lead);
    sep();
    layout.Append(out, toc[i]);
    sep();
    appendValue(out, at(log.Az, i), azField);
    sep();
    appendValue(out, at(log.El, i), elField);
    for (const utils::AverageLogger* s : series) {
      sep();
      appendValue(out, at(s->Val, i), valueField);
    }
    for (size_t k = 0; k < 6; ++k) {
      sep();
      const bool slip = std::binary_search(slipTimes[k].begin(), slipTimes[k].end(), toc[i]);
      out.append(slip ? slipText : noSlipText);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace kavro::csv
