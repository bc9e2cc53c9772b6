// End-to-end checks of the rnxcsv command on fixtures and real files: the observation and QC
// exports, their options, per-satellite files, and outputs that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "common/types.h"
#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;

// Paths below the data folder, read through DataFile; each test that uses them checks them with
// KAVRO_REQUIRE_DATA before reading.
constexpr const char* kMixed = "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx";  // C E G R, 25 epochs
constexpr const char* kArl = "obs-rinex2/arlm200a.15o";
constexpr const char* kArlNav = "nav-rinex2/arlm200a.15n";

// Splits at every occurrence of sep, keeping empty fields, so the result always has at least one
// element: split("a, , b", ", ") finds ", " at 1 and at 3 and gives {"a", "", "b"}.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
    out.push_back(s.substr(from, at - from));
  out.push_back(s.substr(from));
  return out;
}

// Strips blanks only, not tabs; an empty or all-blank string gives "" because find_first_not_of
// returns npos. For example, "  R05" becomes "R05".
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The blocks of a CSV text: satellite → its lines (header line first, when there is one).
std::vector<std::pair<std::string, std::vector<std::string>>> blocks(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& l : Lines(text)) {
    // A header line opens a block with no name yet; the first data line after it supplies the
    // name.
    if (l.starts_with("> PRN")) {
      out.push_back({"", {l}});
      continue;
    }
    // Works for both layouts: fixed-width lines ("  R05, …") and --no-space lines ("R05;…") both
    // start with the satellite once blanks are trimmed.
    const std::string sat = trim(l).substr(0, 3);
    // A new block starts only when the satellite changes after a named block. With --no-header,
    // consecutive lines of one satellite stay together, and the first line of a different
    // satellite begins a new block.
    if (out.empty() || (!out.back().first.empty() && out.back().first != sat)) out.push_back({"", {}});
    out.back().first = sat;
    out.back().second.push_back(l);
  }
  return out;
}

class RnxCsvTest : public MergeTest {
 protected:
  /// Runs rnxcsv with args and "-o out"; the output text, "" when none was written.
  std::string Csv(std::vector<std::string> args, RunResult* res = nullptr) {
    // Removes the file first, so a file left by an earlier case or run cannot pass for this run's
    // output. That matters to NothingToExport, which expects "".
    const auto out = work_ / "out.csv";
    fs::remove(out);
    args.insert(args.begin(), "rnxcsv");
    // "-o out" goes after the caller's arguments, so every case writes the same file.
    args.insert(args.end(), {"-o", out.string()});
    RunResult r = Run(args);
    if (res) *res = r;
    // Output goes to the file, so any text on standard output counts as a failure in every test
    // that calls this helper.
    EXPECT_EQ(r.out, "");
    return fs::exists(out) ? ReadFileText(out) : std::string();
  }
};

TEST_F(RnxCsvTest, ObservationLayoutsAgainstGoldenFiles) {
  const std::string in = FixtureFile("rinex/obs_mixed_304.rnx").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* golden;
  };
  const Case cases[] = {
      {"fixed width", {in}, "cmd/obs_mixed_304.csv"},
      {"free format, missing values named", {"--no-space", "--narepr", "NaN", in}, "cmd/obs_mixed_304_nospace.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    // Csv fills r, so the status is checked only after the output text has been compared.
    EXPECT_EQ(Csv(c.args, &r), ReadFileText(FixtureFile(c.golden)));
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST_F(RnxCsvTest, OptionsOfTheLines) {
  const std::string in = FixtureFile("rinex/obs_mixed_304.rnx").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> want;  // the R05 block
    std::string stderrHas;
  };
  // The fixed-width layout right-aligns each header in its column. The default time "2024-01-02
  // 03:04:05.500" is 23 characters wide, so "time" gets 19 blanks. A value such as "
  // 19000000.000" is 14 wide, so "C1C" gets 11 blanks. The format "yy-m-d h:M:SS" gives 22
  // characters, hence 18 blanks.
  const std::string pad19(19, ' '), pad18(18, ' '), pad11(11, ' ');
  const Case cases[] = {
      {"--no-space trims the separator",
       {"--no-space", "--sep", " ; ", in},
       {"> PRN;time;C1C;L1C", "R05;2024-01-02 03:04:05.500;19000000.000;99000000.000"},
       ""},
      {"a separator keeps the widths",
       {"--sep", "|", in},
       {"> PRN|" + pad19 + "time|" + pad11 + "C1C|" + pad11 + "L1C",
        "  R05|2024-01-02 03:04:05.500|  19000000.000|  99000000.000"},
       ""},

      {"a time format",
       {"--timefmt", "yy-m-d h:M:SS", in},
       {"> PRN, " + pad18 + "time, " + pad11 + "C1C, " + pad11 + "L1C",
        // clang-format off
        "  R05, 24-1-2 03:4:05.5000000,   19000000.000,   99000000.000"}, ""},
      {"a code mask and no header lines", {"-t", "C1C", "--no-header", in},
       {"  R05, 2024-01-02 03:04:05.500,   19000000.000"}, ""},
      {"an invalid code mask is warned about and not applied", {"-t", "C1C,X9Y", in},
       // clang-format on
       {"> PRN, " + pad19 + "time, " + pad11 + "C1C, " + pad11 + "L1C",
        "  R05, 2024-01-02 03:04:05.500,   19000000.000,   99000000.000"},
       "[warning] ignore invalid obstypesOpt 'C1C,X9Y', w='failed to parse obscode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const std::string out = Csv(c.args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    // r05 stays empty when no R05 block is found, and the comparison below then fails.
    std::vector<std::string> r05;
    for (const auto& [sat, lines] : blocks(out)) {
      if (sat == "R05") r05 = lines;
    }
    EXPECT_EQ(r05, c.want);
    // An empty stderrHas means the case makes no check of standard error.
    if (!c.stderrHas.empty()) {
      EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
  }
}

TEST_F(RnxCsvTest, ValuesEqualTheRinexText) {
  const auto in = DataFile(kMixed);
  KAVRO_REQUIRE_DATA(in);
  RunResult r;
  const std::string out = Csv({in.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;

  // The RINEX text: codes per system, and per satellite and epoch the 14-column value fields.
  const std::string text = ReadFileText(in);
  std::map<char, std::vector<std::string>> codes;
  char lastSys = 0;
  // A continuation line starts with a blank and keeps the system letter of the line before it.
  for (const auto& l : HeaderLines(text, "SYS / # / OBS TYPES")) {
    if (l[0] != ' ') lastSys = l[0];
    // Code fields are 3 characters on a 4-column stride from column 7, up to column 58: positions
    // 7, 11, …, 55, which is 13 codes per line. Blank slots are skipped.
    for (size_t at = 7; at + 3 <= 58 && at + 3 <= l.size(); at += 4) {
      if (l.substr(at, 3) != "   ") codes[lastSys].push_back(l.substr(at, 3));
    }
  }
  std::map<std::string, std::vector<std::string>> want;  // satellite → expected lines
  std::string time;
  for (const auto& l : DataLines(text)) {
    if (l.starts_with(">")) {
      // "> 2021 12 21 00 04 30.0000000": the time to a millisecond, fields zero-padded.
      time = Sprintf("%s-%02d-%02d %02d:%02d:%06.3f", l.substr(2, 4), std::stoi(l.substr(7, 2)),
                     std::stoi(l.substr(10, 2)), std::stoi(l.substr(13, 2)), std::stoi(l.substr(16, 2)),
                     std::stod(l.substr(19, 10)));
      continue;
    }
    // Each value field is 16 columns from column 3 (for code k, columns 3+16k on). Only its first
    // 14 characters, the value, are kept. A line that ends early gives blanks, so a missing last
    // value becomes 14 spaces.
    const std::string sat = l.substr(0, 3);
    std::string line = "  " + sat + ", " + time;
    for (size_t k = 0; k < codes[sat[0]].size(); ++k) {
      std::string field = 3 + 16 * k < l.size() ? l.substr(3 + 16 * k, 14) : "";
      field.resize(14, ' ');
      line += ", " + field;
    }
    want[sat].push_back(line);
  }

  const auto got = blocks(out);
  // One block per satellite found in the RINEX data lines.
  ASSERT_EQ(got.size(), want.size());
  int prevOrder = -1;
  for (const auto& [sat, lines] : got) {
    SCOPED_TRACE(sat);
    // Satellites in the system order G R E J C S I, then by number.
    const int order = static_cast<int>(std::string("GREJCSI").find(sat[0])) * 100 + std::stoi(sat.substr(1));
    EXPECT_GT(order, prevOrder);
    prevOrder = order;
    std::string head = "> PRN,                    time";
    // Each code is right-aligned in the same 14-wide field as the values, after ", ".
    for (const auto& c : codes[sat[0]]) head += ",            " + c;
    EXPECT_EQ(lines.at(0), head);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want[sat]);
  }
}

TEST_F(RnxCsvTest, PerSatelliteFiles) {
  const auto in = DataFile(kMixed);
  KAVRO_REQUIRE_DATA(in);
  RunResult r;
  const std::string single = Csv({in.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;

  // The directory and its parents are made; --outfile is neither created nor written.
  const fs::path dir = work_ / "a" / "b";
  const fs::path never = work_ / "never.csv";
  r = Run({"rnxcsv", "--outdir", dir.string(), "-o", never.string(), in.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(never));
  const auto want = blocks(single);
  size_t files = 0;
  // Counts only .csv entries, so anything else in the directory does not change the count.
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".csv";
  EXPECT_EQ(files, want.size());
  for (const auto& [sat, lines] : want) {
    SCOPED_TRACE(sat);
    std::string block;
    for (const auto& l : lines) block += l + "\n";
    // Each satellite's file is exactly its block from the single-file export, header line
    // included.
    EXPECT_EQ(ReadFileText(dir / (sat + ".csv")), block);
    // Only the permission bits are compared, and they must be exactly rw-r--r--.
    EXPECT_EQ(fs::status(dir / (sat + ".csv")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
}

// RTKLIB's azimuths and elevations of ARL1 (header position), one decimal: time text → sat → (az, el).
std::map<std::string, std::map<std::string, std::pair<double, double>>> rtklibAzEl() {
  std::map<std::string, std::map<std::string, std::pair<double, double>>> out;
  std::ifstream in(FixtureFile("rinex/nav_rtklib_azel.csv"));
  for (std::string line; std::getline(in, line);) {
    // The fixture holds rows for several files; only rows of kArl are kept.
    if (!line.starts_with(std::string(kArl) + ",")) continue;
    const auto f = split(line, ",");
    // f[2] counts weeks and f[3] seconds from 1980-01-06. The sum is keyed by its millisecond text
    // with '-' separators, the same form as the CSV time field, so lookups match text to text.
    const Time t = Time::Date(1980, 1, 6, 0, 0, 0, 0)
                       .Add(kHour * (24 * 7 * std::stoll(f[2])))
                       .Add(DurationFromSeconds(std::stod(f[3])));
    out[common::DateTimeMsText(t, '-')][f[4]] = {std::stod(f[5]), std::stod(f[6])};
  }
  return out;
}

TEST_F(RnxCsvTest, AzimuthAndElevationFromTheNavigationFile) {
  const auto obs = DataFile(kArl), nav = DataFile(kArlNav);
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  const auto ref = rtklibAzEl();
  ASSERT_GT(ref.size(), 2u);

  // The header position; then a copy of the file without one, whose position is estimated from
  // the pseudoranges and also serves the elevation mask.
  std::string text = ReadFileText(obs);
  // The header line must be present verbatim; the replacement zeroes the position and leaves the
  // line's layout unchanged.
  const std::string posLine = "  -740289.9180 -5457071.7340  3207245.5420                  APPROX POSITION XYZ";
  ASSERT_NE(text.find(posLine), std::string::npos);
  text.replace(text.find(posLine), posLine.size(),
               "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ");
  const fs::path noPos = work_ / "arlm200a.15o";
  WriteFileText(noPos, text);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    double tol;  // degrees: RTKLIB's one decimal, and a position estimated without corrections
    bool estimated;
  };
  const Case cases[] = {
      {"header position", {obs.string(), nav.string()}, 0.15, false},
      {"estimated position and an elevation mask", {"--elmaskf", "15", noPos.string(), nav.string()}, 0.3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const std::string out = Csv(c.args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    // The message must appear in the estimated case and be absent in the header-position case.
    EXPECT_EQ(r.err.find("updated the approx position") != std::string::npos, c.estimated) << r.err;
    int checked = 0;
    for (const auto& [sat, lines] : blocks(out)) {
      // With a navigation file, az and el columns follow the time column.
      EXPECT_TRUE(lines.at(0).starts_with("> PRN,                    time,      az,     el,")) << lines[0];
      for (size_t i = 1; i < lines.size(); ++i) {
        // Fields are satellite, time, az and el, then the observation values.
        const auto f = split(lines[i], ", ");
        if (trim(f.at(3)).empty()) {  // no orbit for the satellite: both fields missing
          EXPECT_EQ(trim(f[2]), "") << lines[i];
          continue;
        }
        const double el = std::stod(f[3]);
        // With --elmaskf 15, every line that still has an elevation must stand at or above the
        // mask; the bound sits just below 15.
        if (c.estimated) {
          EXPECT_GE(el, 14.99) << lines[i];
        }
        auto t = ref.find(f[1]);
        // Only times and satellites present in the reference are compared; the rest are checked
        // only for the mask.
        if (t == ref.end() || !t->second.contains(sat)) continue;
        EXPECT_NEAR(std::stod(f[2]), t->second.at(sat).first, c.tol) << lines[i];
        EXPECT_NEAR(el, t->second.at(sat).second, c.tol) << lines[i];
        ++checked;
      }
    }
    // At least 11 comparisons per case, so a reference that fails to line up with the output
    // cannot pass unnoticed.
    EXPECT_GT(checked, 10);
  }
}

TEST_F(RnxCsvTest, QcResultsEqualTheQcLogs) {
  const auto obs = DataFile(kArl), nav = DataFile(kArlNav);
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  RunResult r;
  const std::string out = Csv({"--qcmode", obs.string(), nav.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path qclog = work_ / "qc.log", sliplog = work_ / "slip.log";
  // The qc command runs on the same files and gives the reference logs; its -o summary goes to a
  // file that is not read.
  r = Run({"qc", "--qclog", qclog.string(), "--sliplog", sliplog.string(), "-o", (work_ / "sum").string(), obs.string(),
           nav.string()});
  ASSERT_EQ(r.status, 0) << r.err;

  // The qc log: per satellite and time, az, el and (value, mean, std) of the six series.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> logs;
  std::string sat;
  for (const auto& l : Lines(ReadFileText(qclog))) {
    if (l.starts_with("> ")) {
      sat = l.substr(2, 3);
      continue;
    }
    auto f = split(l, ", ");
    std::string t = f[0];
    // The log writes dates with '/', and the CSV writes them with '-'.
    std::replace(t.begin(), t.end(), '/', '-');
    logs[sat][t] = f;
  }
  // The slip log: per satellite the (time, combination) of each slip.
  std::map<std::string, std::set<std::pair<std::string, std::string>>> slips;
  for (const auto& l : Lines(ReadFileText(sliplog))) {
    if (l.starts_with("> ")) {
      sat = l.substr(2, 3);
      continue;
    }
    // f[0] is the time and f[1] the combination that slipped, matched against the names below.
    auto f = split(l, ", ");
    std::replace(f[0].begin(), f[0].end(), '/', '-');
    slips[sat].insert({f[0], f[1]});
  }

  // Same order as the six value columns and the six slip-flag columns of the QC export.
  const char* names[] = {"MP1", "MP2", "MP5", "GF", "MW", "IOD1"};
  size_t marks = 0, lines = 0;
  const auto got = blocks(out);
  // The CSV must have exactly one block for each satellite in the qc log.
  ASSERT_EQ(got.size(), logs.size());
  for (const auto& [s, block] : got) {
    SCOPED_TRACE(s);
    EXPECT_EQ(block.at(0),
              "> PRN,                    time,      az,     el,            MP1,            MP2,            MP5,"
              "             GF,             MW,           IOD1, s1, s2, s5, sg, sm, si");
    // One CSV line for each qc log line of the satellite.
    ASSERT_EQ(block.size() - 1, logs[s].size());
    for (size_t i = 1; i < block.size(); ++i) {
      const auto f = split(block[i], ", ");
      // Satellite, time, az, el, six values and six slip flags.
      ASSERT_EQ(f.size(), 16u) << block[i];
      // at() throws when the CSV time has no qc log line, and the test then fails.
      const auto& q = logs[s].at(f[1]);
      auto same = [](const std::string& csv, const std::string& log, double tol) {
        // NaN in the log must be an empty field in the CSV; otherwise the values must agree within
        // tol.
        if (trim(log) == "NaN") return trim(csv).empty();
        return !trim(csv).empty() && std::fabs(std::stod(csv) - std::stod(log)) <= tol;
      };
      EXPECT_TRUE(same(f[2], q[1], 0.006)) << block[i];
      EXPECT_TRUE(same(f[3], q[2], 0.006)) << block[i];
      // The log gives value, mean and std for each series, so series k's value sits at q[3+3k].
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(same(f[4 + k], q[3 + 3 * k], 0.0006)) << names[k] << ": " << block[i];
      for (int k = 0; k < 6; ++k) {
        const bool slip = slips[s].contains({f[1], names[k]});
        // A slip flag is " *" and no slip is two blanks, so every flag field keeps its width.
        EXPECT_EQ(f[10 + k], slip ? " *" : "  ") << names[k] << ": " << block[i];
        marks += slip;
      }
      ++lines;
    }
  }
  // At least one slip and more than 1000 lines, so an export with no flags or only a few lines
  // cannot pass.
  EXPECT_GT(marks, 0u);
  EXPECT_GT(lines, 1000u);
}

TEST_F(RnxCsvTest, QcModeWithoutNavigationData) {
  const auto obs = DataFile(kArl);
  KAVRO_REQUIRE_DATA(obs);
  RunResult r;
  // The QC export has azimuth and elevation columns always, keeps its own time layout, and
  // has no use for a code mask (an invalid one is still warned about).
  const std::string out = Csv({"--qcmode", "--no-space", "--timefmt", "HH:MM", "-t", "Q9", obs.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[warning] ignore invalid obstypesOpt 'Q9', w='"), std::string::npos) << r.err;
  const auto got = blocks(out);
  ASSERT_FALSE(got.empty());
  // --no-space still applies in QC mode, but az and el stay as columns even without navigation
  // data.
  EXPECT_EQ(got[0].second.at(0), "> PRN,time,az,el,MP1,MP2,MP5,GF,MW,IOD1,s1,s2,s5,sg,sm,si");
  // The time keeps its default layout despite --timefmt, and az and el are empty for want of a
  // navigation record.
  EXPECT_TRUE(got[0].second.at(1).starts_with("G02,2015-07-19 00:00:00.000,,,")) << got[0].second[1];
}

TEST_F(RnxCsvTest, SingleEpochAndGapsOfHours) {
  // One epoch a millisecond past the second, then (in the second file) two more five hours
  // later: every epoch is exported as it stands; the QC export, with no combination to form
  // from one code and one phase, gives the header line.
  const std::string head =
      "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
      "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
      "  2020     6    25     0     0    0.0010000     GPS         TIME OF FIRST OBS\n"
      "                                                            END OF HEADER\n"
      "> 2020 06 25 00 00  0.0010000  0  1\n"
      "G05  21000000.000   110000000.000  \n";
  // The 05:00:30 epoch has no L1C value, which --narepr turns into "NA" in the gap case.
  const std::string later =
      "> 2020 06 25 05 00  0.0000000  0  1\n"
      "G05  21000100.000   110000500.000  \n"
      "> 2020 06 25 05 00 30.0000000  0  1\n"
      "G05  21000200.000                  \n";
  WriteFileText(work_ / "one.rnx", head);
  WriteFileText(work_ / "gap.rnx", head + later);
  const std::string csvHead = "> PRN,time,C1C,L1C";
  const std::string qcHead = "> PRN,time,az,el,MP1,MP2,MP5,GF,MW,IOD1,s1,s2,s5,sg,sm,si";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"single epoch",
       {"--no-space", (work_ / "one.rnx").string()},
       {csvHead, "G05,2020-06-25 00:00:00.001,21000000.000,110000000.000"}},
      {"gap of hours",
       {"--no-space", "--narepr", "NA", (work_ / "gap.rnx").string()},
       {csvHead, "G05,2020-06-25 00:00:00.001,21000000.000,110000000.000",
        "G05,2020-06-25 05:00:00.000,21000100.000,110000500.000", "G05,2020-06-25 05:00:30.000,21000200.000,NA"}},
      {"single epoch, QC", {"--qcmode", "--no-space", (work_ / "one.rnx").string()}, {qcHead}},
      {"gap of hours, QC", {"--qcmode", "--no-space", (work_ / "gap.rnx").string()}, {qcHead}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const std::string out = Csv(c.args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(out), c.want);
  }
}

TEST_F(RnxCsvTest, NothingToExport) {
  const auto obs = DataFile(kArl), nav = DataFile(kArlNav);
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no argument", {}, "no input file"},
      {"a navigation file only", {nav.string()}, "[error] failed to output csv, w='no obsfile'\n"},
      {"a pattern that matches nothing",
       {(work_ / "*.obs").string()},
       "[error] failed to output csv, w='no obsfile'\n"},
      {"every satellite filtered out",
       {"--inclSat", "J", obs.string()},
       "[error] failed to output csv, w='no observation left to export'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    // Each case exits 1, writes no output file, and its error text comes last on standard error
    // once log prefixes are stripped.
    EXPECT_EQ(Csv(c.args, &r), "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(StripLogPrefixes(r.err).ends_with(c.err)) << r.err;
    EXPECT_FALSE(fs::exists(work_ / "out.csv"));
  }
}

TEST_F(RnxCsvTest, OutputsThatCannotBeWritten) {
  const std::string in = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const fs::path file = work_ / "plain";
  // A plain file, so a directory under it cannot be made.
  WriteFileText(file, "x");

  // A directory that cannot be made: the error names it, nothing is written.
  RunResult r = Run({"rnxcsv", "--outdir", (file / "sub").string(), in});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Sprintf("[error] failed to output csv, w='mkdir %s: not a directory'\n", file.string()));
  EXPECT_EQ(r.out, "");

  // An output file in a missing directory.
  const fs::path lost = work_ / "missing" / "out.csv";
  r = Run({"rnxcsv", "-o", lost.string(), in});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[error] failed to output csv, w='failed to create '" + lost.string()), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(work_ / "missing"));

  // One satellite's file is in the way (a directory of its name): the run fails naming it, and
  // leaves none of the others.
  const fs::path dir = work_ / "out";
  // A directory named G12.csv blocks that satellite's file. The fixture has three satellites,
  // hence "1 of 3".
  fs::create_directories(dir / "G12.csv");
  r = Run({"rnxcsv", "--outdir", dir.string(), in});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(StripLogPrefixes(r.err).find("[warning] could not create file: '" + (dir / "G12.csv").string() + "'\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[error] failed to output csv, w='could not write 1 of 3 satellite files: "), std::string::npos)
      << r.err;
  // The failure leaves none of the other satellites' files behind.
  EXPECT_FALSE(fs::exists(dir / "G03.csv"));
  EXPECT_FALSE(fs::exists(dir / "R05.csv"));
  // No leftover whose name contains ".tmp" may remain.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);

  // Standard output that cannot be written.
  r = RunKavro({"rnxcsv", in}, {{"HOME", home_.Path().string()}}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[error] failed to output csv, w='failed to write '/dev/stdout'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kavro::testing
