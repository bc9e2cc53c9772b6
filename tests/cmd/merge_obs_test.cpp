// End-to-end checks of the merge command's observation path, by running the built binary on the
// shared real data.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeObsTest = MergeTest;

// A RINEX 2 data section in the writer's layout: epoch fields zero-padded to two digits and
// satellite numbers written with two digits ("G 2" becomes "G02").
std::vector<std::string> normaliseRinex2(std::vector<std::string> lines) {
  // Matches a RINEX 2 epoch line: a two-digit year, then month, day, hour and minute that may have
  // a blank tens digit, the seconds, the flag and the satellite count, ending in column 31.
  static const std::regex epoch(R"(^ \d\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  \d[ \d]{3})");
  // A continuation line of satellites starts with 32 blanks, then a satellite such as "G 2" or
  // "G12".
  static const std::regex cont(R"(^ {32}[A-Z ][ \d]\d)");
  for (auto& l : lines) {
    const bool isEpoch = std::regex_search(l, epoch);
    // Lines that match neither pattern, such as the observation values, stay as read.
    if (!isEpoch && !std::regex_search(l, cont)) continue;
    if (isEpoch) {
      // Columns 4, 7, 10 and 13 are the tens digits of month, day, hour and minute, so a month
      // written " 7" becomes "07".
      for (size_t c : {4, 7, 10, 13}) {
        if (l[c] == ' ') l[c] = '0';
      }
      // For the seconds it goes the other way: "05.0000000" becomes " 5.0000000".
      if (l[16] == '0') l[16] = ' ';  // seconds are F11.7
    }
    std::string head = l.substr(0, 32), sats = l.substr(32);
    // Satellite texts are three characters from column 33; only those are rewritten.
    for (size_t i = 0; i + 2 < sats.size() && i < 36; i += 3) {
      if (sats[i + 1] == ' ' && std::isdigit(static_cast<unsigned char>(sats[i + 2]))) sats[i + 1] = '0';
    }
    l = head + sats;
  }
  return lines;
}

// Epoch records of any version: "> " lines of RINEX 3 and 4, epoch lines of RINEX 2.
size_t countEpochs(const std::string& text) {
  // The same epoch pattern as in normaliseRinex2, except that the last character of the satellite
  // count must be a digit.
  static const std::regex epoch2(R"(^ \d\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  \d[ \d]{2}\d)");
  size_t n3 = 0, n2 = 0;
  for (const auto& l : DataLines(text)) {
    n3 += l.starts_with("> ");
    n2 += std::regex_search(l, epoch2);
  }
  // The "> " lines of RINEX 3 and 4 win whenever there are any; otherwise the RINEX 2 epoch lines
  // are counted. One function therefore serves outputs of either layout.
  return n3 > 0 ? n3 : n2;
}

// Rewriting a RINEX 3 file on its own must give its data section back line for line and keep its
// version field.
TEST_F(MergeObsTest, Rinex3RewriteKeepsEveryObservation) {
  const char* files[] = {"obs-rinex3/flrs0010.12o",
                         "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx",
                         "obs-rinex3/test_input_rinex3_76193040.14o",
                         "obs-rinex3/FAA100PYF_R_20161700100_15M_01S_MO",
                         "obs-rinex3/DUTH0630.22O",
                         "obs-rinex3/nrmg0150.16o"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const auto in = DataFile(f);
    KAVRO_REQUIRE_DATA(in);
    const std::string out = MergeOk({in.string()});
    EXPECT_EQ(DataLines(out), DataLines(ReadFileText(in)));
    EXPECT_EQ(HeaderLines(out, "RINEX VERSION / TYPE").at(0).substr(0, 9),
              HeaderLines(ReadFileText(in), "RINEX VERSION / TYPE").at(0).substr(0, 9));
  }
}

TEST_F(MergeObsTest, Rinex2RewriteUsesTheEpochLineLayout) {
  // Files without event records (those are read and skipped).
  const char* files[] = {"obs-rinex2/arlm200a.15o", "obs-rinex2/npaz3550.21o", "obs-rinex2/delf0010.21o",
                         "obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx"};
  // This is the writer's RINEX 2 epoch line: month, day, hour and minute in two digits, and
  // satellites such as "G02" up to the end of the line. At least one line must match it.
  static const std::regex layout(R"(^ \d\d \d\d \d\d \d\d \d\d [ \d]\d\.\d{7}  \d[ \d]{2}\d([A-Z]\d\d)+$)");
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const auto in = DataFile(f);
    KAVRO_REQUIRE_DATA(in);
    const std::string out = MergeOk({in.string()});
    const auto got = DataLines(out);
    EXPECT_EQ(got, normaliseRinex2(DataLines(ReadFileText(in))));
    size_t epochs = 0;
    for (const auto& l : got) epochs += std::regex_search(l, layout);
    EXPECT_GT(epochs, 0u);
  }
}

// A 0.000 ("not observed" in RINEX, as a blank is) is written back as it was read, with its
// flags, in RINEX 2 and 3: only what is shown (the viewer's charts, the CSV export) treats it as
// missing.
TEST_F(MergeObsTest, ZeroValuesAreWrittenBackAsRead) {
  for (const char* f : {"rinex/obs_zeros_211.rnx", "rinex/obs_zeros_304.rnx"}) {
    SCOPED_TRACE(f);
    const auto in = FixtureFile(f);
    const std::string out = MergeOk({in.string()});
    // Equal data sections mean each zero value and its flags come back unchanged, in both
    // versions.
    EXPECT_EQ(DataLines(out), DataLines(ReadFileText(in)));
  }
}

// Each conversion must carry the new version, the obs-types header record of that version, and as
// many epochs as a rewrite at the input's own version.
TEST_F(MergeObsTest, VersionConversion) {
  struct Case {
    const char* name;
    const char* file;
    const char* outver;
    const char* typesLabel;
  };
  const Case cases[] = {
      {"RINEX 2 to 3.04", "obs-rinex2/arlm200a.15o", "3.04", "SYS / # / OBS TYPES"},
      {"RINEX 2 mixed to 3.04", "obs-rinex2/delf0010.21o", "3.04", "SYS / # / OBS TYPES"},
      {"RINEX 3 to 2.11", "obs-rinex3/flrs0010.12o", "2.11", "# / TYPES OF OBSERV"},
      {"RINEX 3 to 4.02", "obs-rinex3/flrs0010.12o", "4.02", "SYS / # / OBS TYPES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = DataFile(c.file);
    KAVRO_REQUIRE_DATA(in);
    const std::string out = MergeOk({in.string(), "--outver", c.outver});
    ASSERT_FALSE(out.empty());
    // %9s right-aligns "3.04" to the nine-column version field, giving five blanks and then
    // "3.04".
    EXPECT_EQ(HeaderLines(out, "RINEX VERSION / TYPE").at(0).substr(0, 9), Sprintf("%9s", c.outver));
    EXPECT_FALSE(HeaderLines(out, c.typesLabel).empty());
    // Same epochs as a rewrite at the input's own version.
    const std::string same = MergeOk({in.string()});
    // countEpochs handles both layouts, so a 2.11 output can be compared with a RINEX 3 rewrite.
    EXPECT_EQ(countEpochs(out), countEpochs(same));
    EXPECT_GT(countEpochs(out), 0u);
  }
}

TEST_F(MergeObsTest, WindowIntervalAndSelections) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");  // 00:00:00 to 00:34:00 every 30 s
  KAVRO_REQUIRE_DATA(in);
  {
    SCOPED_TRACE("time window, inclusive bounds");
    // Both bounds are kept: 00:10 to 00:20 in 30 s steps is 20 steps, so 21 epochs.
    const std::string out = MergeOk({in.string(), "-s", "2021/01/01 00:10:00", "-e", "2021/01/01 00:20:00"});
    const auto eps = EpochLines3(out);
    ASSERT_EQ(eps.size(), 21u);
    EXPECT_TRUE(eps.front().starts_with("> 2021 01 01 00 10  0.0000000")) << eps.front();
    EXPECT_TRUE(eps.back().starts_with("> 2021 01 01 00 20  0.0000000")) << eps.back();
    const auto first = HeaderLines(out, "TIME OF FIRST OBS");
    ASSERT_EQ(first.size(), 1u);
    // TIME OF FIRST OBS follows the window, not the first epoch of the input.
    EXPECT_TRUE(first[0].starts_with("  2021     1     1     0    10    0.0000000")) << first[0];
  }
  {
    SCOPED_TRACE("interval");
    // A 120 s interval from 00:00 to 00:34 keeps 00:00, 00:02 and so on up to 00:34: 17 steps, so
    // 18 epochs.
    const auto eps = EpochLines3(MergeOk({in.string(), "--interval", "120"}));
    ASSERT_EQ(eps.size(), 18u);
    EXPECT_TRUE(eps[1].starts_with("> 2021 01 01 00 02  0.0000000")) << eps[1];
  }
  {
    SCOPED_TRACE("systems and satellites");
    // --inclSat G keeps GPS only, and --exclPRN then drops G01 from what is left.
    const std::string out = MergeOk({in.string(), "--inclSat", "G", "--exclPRN", "G01"});
    const auto types = HeaderLines(out, "SYS / # / OBS TYPES");
    // A single types line starting with 'G' shows that the other systems left the header too.
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0][0], 'G');
    for (const auto& l : DataLines(out)) {
      // Epoch lines start with '>' and are skipped, so every line checked is a satellite line.
      if (l.empty() || l[0] == '>') continue;
      EXPECT_EQ(l[0], 'G') << l;
      EXPECT_FALSE(l.starts_with("G01")) << l;
    }
  }
}

TEST_F(MergeObsTest, ConsecutiveFilesInAnyOrder) {
  struct Case {
    const char* a;
    const char* b;
    size_t epochs;
  };
  // The counts are for both files together: 480 = 2 × 3600 / 15, 360 = 2 × 900 / 5, and 240 is
  // twice 120.
  const Case cases[] = {
      {"obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx", "obs-rinex2/MOZR01CAL_R_20250010100_01H_15S_AA.rnx", 480},
      {"obs-rinex2/arlm200a.15o", "obs-rinex2/arlm200b.15o", 240},
      {"obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "obs-rinex3/ROSR01TUW_R_20250010015_15M_05S_AA.rnx", 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    const auto a = DataFile(c.a), b = DataFile(c.b);
    KAVRO_REQUIRE_DATA(a);
    KAVRO_REQUIRE_DATA(b);
    // Compare in RINEX 3 layout so that epoch lines are easy to find.
    const std::string ab = MergeOk({a.string(), b.string(), "--outver", "3.04"});
    const std::string ba = MergeOk({b.string(), a.string(), "--outver", "3.04"});
    const auto eps = EpochLines3(ab);
    EXPECT_EQ(eps.size(), c.epochs);
    // Epoch lines have fixed-width fields, so sorting them as strings sorts them in time, and
    // is_sorted checks the time order.
    EXPECT_TRUE(std::is_sorted(eps.begin(), eps.end()));
    // No two neighbouring epoch lines are equal, so no time is written twice.
    EXPECT_EQ(std::adjacent_find(eps.begin(), eps.end()), eps.end());
    // The data section must not depend on the order of the inputs.
    EXPECT_EQ(DataLines(ab), DataLines(ba));
  }
}

TEST_F(MergeObsTest, OverlappingFilesGiveOneEpochPerTime) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  const std::string whole = MergeOk({in.string()});
  const auto p1 = work_ / "part1.rnx", p2 = work_ / "part2.rnx";
  // Part one ends at 00:20 and part two starts at 00:10, so the 21 epochs from 00:10 to 00:20 are
  // in both parts.
  WriteFileText(p1, MergeOk({in.string(), "-e", "2021/01/01 00:20:00"}));
  WriteFileText(p2, MergeOk({in.string(), "-s", "2021/01/01 00:10:00"}));
  // Both orders must give exactly the data section of the whole file.
  for (const auto& args : {std::vector<std::string>{p1.string(), p2.string()}, {p2.string(), p1.string()}}) {
    const std::string merged = MergeOk(args);
    EXPECT_EQ(DataLines(merged), DataLines(whole));
  }
}

TEST_F(MergeObsTest, ElevationMask) {
  const auto obs = DataFile("obs-rinex2/arlm200a.15o"), nav = DataFile("nav-rinex2/arlm200a.15n");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  // Counts satellite lines: every data line except the "> " epoch lines.
  auto satRecords = [](const std::string& text) {
    size_t n = 0;
    for (const auto& l : DataLines(text)) n += !l.empty() && l[0] != '>';
    return n;
  };
  const size_t none = satRecords(MergeOk({obs.string(), nav.string(), "--outver", "3.04"}));
  const size_t low = satRecords(MergeOk({obs.string(), nav.string(), "--outver", "3.04", "--elmaskf", "10"}));
  // Three runs, with no mask, with 10° and with 45°. Each higher mask must drop more satellite
  // lines, and 45° must still leave some.
  const size_t high = satRecords(MergeOk({obs.string(), nav.string(), "--outver", "3.04", "--elmaskf", "45"}));
  EXPECT_LT(low, none);
  EXPECT_LT(high, low);
  EXPECT_GT(high, 0u);
  // An azimuth-dependent mask: 45° towards the north-east quarter, 10° elsewhere, lies between.
  const auto maskFile = work_ / "elmask.txt";
  WriteFileText(maskFile, "% az el\n0 45\n90 10\n");
  const size_t sector =
      satRecords(MergeOk({obs.string(), nav.string(), "--outver", "3.04", "--elmaskf", maskFile.string()}));
  // The sector mask must fall strictly between the 10° and 45° counts.
  EXPECT_LT(sector, low);
  EXPECT_GT(sector, high);

  // No navigation file: one warning, the data go out unmasked.
  RunResult r;
  const size_t unmasked = satRecords(MergeOk({obs.string(), "--outver", "3.04", "--elmaskf", "10"}, &r));
  // Without navigation data the mask cannot be applied, so the count must equal the unmasked one.
  EXPECT_EQ(unmasked, none);
  const std::string err = StripLogPrefixes(r.err);
  EXPECT_NE(err.find("[warning] elevation mask not applied"), std::string::npos) << err;
}

// The header position of a file is set to zero; the merge with its navigation data and an
// elevation mask estimates it again.
TEST_F(MergeObsTest, ApproximatePositionForAHeaderWithout) {
  struct Case {
    const char* name;
    const char* obs;
    const char* nav;
    const char* systems;  // navigation records kept, to choose the systems of the solution
  };
  const Case cases[] = {
      {"GPS only", "obs-rinex2/arlm200a.15o", "nav-rinex2/arlm200a.15n", "G"},
      {"GPS and BeiDou", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "nav-rinex3/rref001a00.25p", "GC"},
      {"BeiDou only", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "nav-rinex3/rref001a00.25p", "C"},
  };
  // Matches the whole APPROX POSITION XYZ line with its line feed. format_first_only replaces only
  // the first match, with three zero coordinates: 3 × 14 columns plus 18 blanks make the 60-column
  // field.
  static const std::regex approxLine(R"([^\n]*APPROX POSITION XYZ[^\n]*\n)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto obs = DataFile(c.obs), nav = DataFile(c.nav);
    KAVRO_REQUIRE_DATA(obs);
    KAVRO_REQUIRE_DATA(nav);
    const std::string text = ReadFileText(obs);
    // The estimate is judged against the position in the original header.
    const auto truth = ApproxPosition(text);
    const auto noPos = work_ / "nopos.rnx";
    WriteFileText(
        noPos, std::regex_replace(text, approxLine,
                                  "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ\n",
                                  std::regex_constants::format_first_only));
    const auto navSel = work_ / "sel.nav";
    // Merging the navigation file alone with --inclSat keeps only the chosen systems' records, so
    // the solution can use those systems only.
    WriteFileText(navSel, MergeOk({nav.string(), "--inclSat", c.systems}));
    RunResult r;
    const std::string out = MergeOk({noPos.string(), navSel.string(), "--elmaskf", "5"}, &r);
    // The estimate must lie within 150 m of the original header position, and an info line must
    // report the update.
    EXPECT_LT(Distance(ApproxPosition(out), truth), 150.0);
    EXPECT_NE(StripLogPrefixes(r.err).find("[info] updated the approx position: x, y, z="), std::string::npos);
  }
}

TEST_F(MergeObsTest, NavigationFilesAreReadForTheElevationMaskOnly) {
  const auto obs = DataFile("obs-rinex2/arlm200a.15o"), nav = DataFile("nav-rinex2/arlm200a.15n");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  // A navigation file whose second record is cut short: reading it costs a warning.
  std::string text = ReadFileText(nav);
  const size_t body = text.find("END OF HEADER");
  ASSERT_NE(body, std::string::npos);
  // Starting after the END OF HEADER line, 8 × 81 bytes step over the first record when its lines
  // are 80 columns plus a line feed. The next two line feeds end the second record's first two
  // lines, and the text is cut there.
  const size_t cut = text.find('\n', text.find('\n', text.find('\n', body) + 1 + 8 * 81) + 1);
  const auto broken = work_ / "broken.15n";
  // The added line opens yet another record but stops after its first values.
  WriteFileText(broken, text.substr(0, cut) + "\n 5 15  7 19  0  0  0.0 1.0D-04\n");
  RunResult r;
  const std::string out = MergeOk({obs.string(), broken.string()}, &r);
  // Without a mask the navigation records are not needed, so the broken file draws no message.
  EXPECT_EQ(r.err.find("broken.15n"), std::string::npos) << r.err;
  // The broken file is still listed as an input, padded to 52 columns after "  file: ".
  EXPECT_TRUE(Contains(HeaderLines(out, "COMMENT"), Sprintf("  file: %-52s", broken.string())));
  // The observation data are exactly those of the observation file rewritten alone.
  EXPECT_EQ(DataLines(out), normaliseRinex2(DataLines(ReadFileText(obs))));
  RunResult m;
  // With a mask the navigation file is read, and its damage is then reported by name.
  MergeOk({obs.string(), broken.string(), "--elmaskf", "10"}, &m);
  EXPECT_NE(m.err.find("broken.15n"), std::string::npos);
}

TEST_F(MergeObsTest, ApproximatePositionWhenOnlyZIsZero) {
  const auto obs = DataFile("obs-rinex2/arlm200a.15o"), nav = DataFile("nav-rinex2/arlm200a.15n");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  std::string text = ReadFileText(obs);
  const auto truth = ApproxPosition(text);
  const size_t at = text.find("APPROX POSITION XYZ");
  ASSERT_NE(at, std::string::npos);
  // The 60 columns before the label are three F14.4 coordinates and 18 blanks. X and Y keep their
  // true values, and only Z becomes zero.
  text.replace(at - 60, 60, Sprintf("%14.4f%14.4f%14.4f%18s", truth[0], truth[1], 0.0, ""));
  const auto onlyZ = work_ / "onlyz.15o";
  WriteFileText(onlyZ, text);
  RunResult r;
  const std::string out = MergeOk({onlyZ.string(), nav.string(), "--elmaskf", "10"}, &r);
  // A zero Z alone is enough to start an estimate, and the estimate must come within 150 m.
  EXPECT_NE(StripLogPrefixes(r.err).find("[info] updated the approx position"), std::string::npos);
  EXPECT_LT(Distance(ApproxPosition(out), truth), 150.0);
  // A complete header position is kept as it is.
  RunResult k;
  const std::string kept = MergeOk({obs.string(), nav.string(), "--elmaskf", "10"}, &k);
  // A header with all three coordinates non-zero gives no update message and comes back exactly.
  EXPECT_EQ(StripLogPrefixes(k.err).find("updated the approx position"), std::string::npos);
  EXPECT_EQ(ApproxPosition(kept), truth);
}

TEST_F(MergeObsTest, ApproximatePositionCannotBeHad) {
  // GPS observations with GLONASS navigation data only: no satellite has an orbit.
  const auto obs = DataFile("obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx");
  const auto glo = DataFile("nav-rinex2/brdc0910.09g");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(glo);
  RunResult r;
  const std::string out = MergeOk({obs.string(), glo.string(), "--elmaskf", "10"}, &r);
  const std::string err = StripLogPrefixes(r.err);
  // Without any orbit the estimate fails and the mask is not applied. The zero header position of
  // this file is kept, and the data are still written.
  EXPECT_NE(err.find("[warning] approx position not estimated, the header keeps its values: failed to estimate pos"),
            std::string::npos)
      << err.substr(0, 2000);
  EXPECT_NE(err.find("[warning] elevation mask not applied"), std::string::npos);
  EXPECT_EQ(ApproxPosition(out), (std::array<double, 3>{0, 0, 0}));
  EXPECT_FALSE(DataLines(out).empty());
}

TEST_F(MergeObsTest, CodeMaskComments) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  // The mask heading is padded to 60 columns so that it can be found among the COMMENT lines by
  // exact match.
  const std::string head = Sprintf("%-60s", "The obstypes are masked by:");
  {
    SCOPED_TRACE("55 bytes: one text line");
    const std::string mask = "C1C,L1C,D1C,S1C,C2W,L2W,D2W,S2W,C1C,L1C,D1C,S1C,C2P,L2P";
    // 55 bytes fill a text line exactly: five leading blanks plus 55 make the 60-column field.
    ASSERT_EQ(mask.size(), 55u);
    const std::string out = MergeOk({in.string(), "-t", mask});
    const auto com = HeaderLines(out, "COMMENT");
    const auto it = std::find(com.begin(), com.end(), head);
    ASSERT_NE(it, com.end());
    // The heading and its single text line must be the last two COMMENT lines.
    ASSERT_EQ(com.end() - it, 2);
    EXPECT_EQ(*(it + 1), "     " + mask);
  }
  {
    SCOPED_TRACE("a 56-byte mask file path: two text lines, the second of one character");
    const std::string dir = work_.Path().string() + "/";
    // The path is built one byte longer than a text line holds: the directory, a filler of 'm's
    // and ".txt" make 56 bytes.
    const std::string path = dir + std::string(56 - dir.size() - 4, 'm') + ".txt";
    ASSERT_EQ(path.size(), 56u);
    WriteFileText(path, "C1C,L1C\n");
    const std::string out = MergeOk({in.string(), "-t", path});
    const auto com = HeaderLines(out, "COMMENT");
    const auto it = std::find(com.begin(), com.end(), head);
    ASSERT_NE(it, com.end());
    ASSERT_EQ(com.end() - it, 3);
    EXPECT_EQ(*(it + 1), "     " + path.substr(0, 55));
    // The second line holds only the 56th byte, after five blanks, padded to 60.
    EXPECT_EQ(*(it + 2), Sprintf("%-60s", "     " + path.substr(55)));
    const auto types = HeaderLines(out, "SYS / # / OBS TYPES");
    ASSERT_FALSE(types.empty());
    // The mask read from the file leaves GPS with exactly the two codes it names.
    EXPECT_TRUE(types[0].starts_with("G    2 C1C L1C")) << types[0];
  }
  {
    SCOPED_TRACE("invalid mask: warning, no mask");
    RunResult r;
    const std::string out = MergeOk({in.string(), "-t", "C1C,QQQ"}, &r);
    // QQQ is not an observation code, so the whole mask is refused with a warning. No heading is
    // written, and the data come out as read.
    EXPECT_NE(r.err.find("cmd.mergeObs: warning: ignore invalid obstypesOpt 'C1C,QQQ', w='"), std::string::npos)
        << r.err;
    EXPECT_FALSE(Contains(HeaderLines(out, "COMMENT"), head));
    EXPECT_EQ(DataLines(out), DataLines(ReadFileText(in)));
  }
}

TEST_F(MergeObsTest, ObservationCommentLinesAndSwitches) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  const std::string dir = work_.Path().string() + "/";
  const std::string p52 = dir + std::string(52 - dir.size() - 2, 'a') + ".o";
  const std::string p53 = dir + std::string(53 - dir.size() - 2, 'b') + ".o";
  fs::copy_file(in, p52);
  fs::copy_file(in, p53);
  RunResult r;
  // Two copies of one file are merged with --deepMerge, which only earns an info line, and with
  // --h.add-new-record.
  const std::string out = MergeOk({p52, p53, "--deepMerge", "--h.add-new-record"}, &r);
  const auto com = HeaderLines(out, "COMMENT");
  ASSERT_GE(com.size(), 3u);
  const size_t n = com.size();
  static const std::regex tool(R"(^merged by kavro software v\.0\.9\.6      \d{4}/\d\d/\d\d \d\d:\d\d:\d\dUTC$)");
  // The tool line ends with a UTC time stamp of the run, so it is matched by pattern rather than
  // compared.
  EXPECT_TRUE(std::regex_match(com[n - 3], tool)) << com[n - 3];
  EXPECT_EQ(com[n - 2], "  file: " + p52);
  // Here the 53-byte path keeps its last 52 bytes, dropping the first one.
  EXPECT_EQ(com[n - 1], "  file: " + p53.substr(1));
  EXPECT_NE(
      StripLogPrefixes(r.err).find(
          "[info] '--deepMerge' option has been the default since v0.9.4 and will be removed in future version.\n"),
      std::string::npos);
  // These two records are expected in the output of a run with --h.add-new-record.
  EXPECT_FALSE(HeaderLines(out, "# OF SATELLITES").empty());
  EXPECT_FALSE(HeaderLines(out, "PRN / # OF OBS").empty());

  // A line feed in a file name must not break the header: it is written as a blank.
  const std::string odd = dir + "line\nfeed.o";
  fs::copy_file(in, odd);
  const std::string withOdd = MergeOk({odd});
  EXPECT_TRUE(Contains(HeaderLines(withOdd, "COMMENT"), Sprintf("  file: %-52s", dir + "line feed.o")));
  // Only the comment line carries the blank in place of the line feed; the data section is
  // unchanged.
  EXPECT_EQ(DataLines(withOdd), DataLines(ReadFileText(in)));

  const std::string quiet = MergeOk({p52, "--h.no-inpfiles"});
  // --h.no-inpfiles drops every per-input comment line.
  for (const auto& c : HeaderLines(quiet, "COMMENT")) EXPECT_FALSE(c.starts_with("  file: ")) << c;
}

TEST_F(MergeObsTest, PhaseShifts) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  RunResult r;
  const std::string out = MergeOk({in.string(), "--phaseshift", "G:L1C 0.25"}, &r);
  bool found = false;
  // The header records the applied shift in a comment line.
  for (const auto& c : HeaderLines(out, "COMMENT")) found = found || c.starts_with("phase shifts applied: G:L1C 0.25");
  EXPECT_TRUE(found);
  // G01's L1C in the first epoch: 121837947.124 cycles in the input.
  for (const auto& l : DataLines(out)) {
    if (!l.starts_with("G01")) continue;
    // 121837947.124 + 0.25 = 121837947.374. Columns 19 to 32 are the second value field: 3 columns
    // for the satellite, then 16 for the first value and its two flag columns. Only the first G01
    // line is checked.
    EXPECT_EQ(l.substr(19, 14), " 121837947.374") << l;
    break;
  }

  // The configured table applies when the option is not given.
  const auto table = work_ / "pstbl.txt";
  WriteFileText(table, "G:L1C 0.25\n");
  // The configuration in the test's home directory names the table. The option is not given, so
  // the table must be applied.
  WriteFileText(home_ / ".kavro.yml", "commonOpt:\n  phaseshift: " + table.string() + "\n");
  const std::string configured = MergeOk({in.string()});
  // The file is removed at once so that later runs in this test read no configuration.
  fs::remove(home_ / ".kavro.yml");
  for (const auto& l : DataLines(configured)) {
    if (!l.starts_with("G01")) continue;
    EXPECT_EQ(l.substr(19, 14), " 121837947.374") << l;
    break;
  }

  RunResult bad;
  // A table file beyond the 1 MiB that a table may have cannot be read.
  const auto big = work_ / "big.tbl";
  // 11 bytes of table plus 1100 KiB of filler go past the 1024 KiB limit.
  WriteFileText(big, "G:L1C 0.25\n" + std::string(1100 * 1024, '#'));
  const std::string unchanged = MergeOk({in.string(), "--phaseshift", big.string()}, &bad);
  // A table that cannot be read leaves the data as read and costs a warning.
  EXPECT_EQ(DataLines(unchanged), DataLines(ReadFileText(in)));
  EXPECT_NE(StripLogPrefixes(bad.err).find("[warning] phase shifts not applied: "), std::string::npos) << bad.err;
}

TEST_F(MergeObsTest, HeaderOptions) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  // clang-format off
  const std::vector<std::string> opts{
      "--h.mname", "MNAME", "--h.mtype", "GEODETIC", "--h.observer", "OBSERVER", "--h.agency", "AGENCY",
      "--h.recnum", "RNUM", "--h.rectype", "RTYPE", "--h.recver", "RVER", "--h.antnum", "ANUM",
      "--h.anttype", "ATYPE           NONE", "--h.aprx", "1.5", "--h.apry", "-2.25", "--h.aprz", "3",
      "--h.anth", "0.1", "--h.ante", "0", "--h.antn", "0.3", "--h.doi", "10.1234/abc", "--h.license", "first;;third",
      "--h.stainfo", "s1;s2"};
  // clang-format on
  struct Want {
    const char* label;
    std::vector<std::string> lines;
  };
  const std::vector<Want> common = {
      {"MARKER NAME", {Sprintf("%-60s", "MNAME")}},
      {"MARKER TYPE", {Sprintf("%-60s", "GEODETIC")}},
      {"OBSERVER / AGENCY", {Sprintf("%-20s%-40s", "OBSERVER", "AGENCY")}},
      {"REC # / TYPE / VERS", {Sprintf("%-20s%-20s%-20s", "RNUM", "RTYPE", "RVER")}},
      {"ANT # / TYPE", {Sprintf("%-20s%-40s", "ANUM", "ATYPE           NONE")}},
      {"APPROX POSITION XYZ", {Sprintf("%14.4f%14.4f%14.4f%18s", 1.5, -2.25, 3.0, "")}},
      {"ANTENNA: DELTA H/E/N", {Sprintf("%14.4f%14.4f%14.4f%18s", 0.1, 0.0, 0.3, "")}},
  };
  for (const char* ver : {"3.04", "4.02"}) {
    SCOPED_TRACE(ver);
    std::vector<std::string> args{in.string(), "--outver", ver};
    args.insert(args.end(), opts.begin(), opts.end());
    const std::string out = MergeOk(args);
    for (const auto& w : common) EXPECT_EQ(HeaderLines(out, w.label), w.lines) << w.label;
    // The string comparison is true for "4.02" and false for "3.04", so the DOI, licence and
    // station records are checked at 4.02 only.
    if (std::string_view(ver) >= "4") {
      EXPECT_EQ(HeaderLines(out, "DOI"), std::vector<std::string>{Sprintf("%-60s", "10.1234/abc")});
      EXPECT_EQ(HeaderLines(out, "LICENSE OF USE"),
                (std::vector<std::string>{Sprintf("%-60s", "first"), std::string(60, ' '), Sprintf("%-60s", "third")}));
      EXPECT_EQ(HeaderLines(out, "STATION INFORMATION"),
                (std::vector<std::string>{Sprintf("%-60s", "s1"), Sprintf("%-60s", "s2")}));
    }
    // Header options change no data: the data line count equals that of a run without them.
    EXPECT_EQ(DataLines(out).size(), DataLines(MergeOk({in.string(), "--outver", ver})).size());
  }

  // Configured values first, then the options: the option wins, the rest of the configuration stays.
  WriteFileText(
      home_ / ".kavro.yml",
      "obsheader:\n  marker:\n    name: CONFNAME\n  observer: CONFOBS\n  Comments:\n    - configured comment\n");
  const std::string layered = MergeOk({in.string(), "--h.mname", "OPTNAME"});
  // The marker name comes from the option, the observer field from the configuration, and the
  // configured comment is kept.
  EXPECT_EQ(HeaderLines(layered, "MARKER NAME"), std::vector<std::string>{Sprintf("%-60s", "OPTNAME")});
  EXPECT_EQ(HeaderLines(layered, "OBSERVER / AGENCY").at(0).substr(0, 20), Sprintf("%-20s", "CONFOBS"));
  EXPECT_TRUE(Contains(HeaderLines(layered, "COMMENT"), Sprintf("%-60s", "configured comment")));
}

TEST_F(MergeObsTest, StandardOutputWhenNoOutputFileIsGiven) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  // Without -o the merged file goes to standard output.
  auto r = Run({"merge", in.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DataLines(r.out), DataLines(ReadFileText(in)));
  // The output keeps the input's version, 3.02, in its first line.
  EXPECT_TRUE(r.out.starts_with("     3.02           OBSERVATION DATA")) << r.out.substr(0, 80);
}

// Selections that leave nothing: a warning says what removed everything, no file is written and
// the status is 1 (written while read or after reading all).
TEST_F(MergeObsTest, NothingLeftWritesNoFile) {
  const auto acor = DataFile("obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx");
  const auto nav = DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(acor);
  KAVRO_REQUIRE_DATA(nav);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string warning;
  };
  const Case cases[] = {
      {"three-character codes asked of RINEX 2",
       {acor.string(), "--outver", "2.11", "-t", "C1C,L1C"},
       "no data left after the code mask (the code mask names three-character codes (C1C L1C), which cannot "
       "match the two-character codes of RINEX 2.11)"},
      {"a time window beside the data, written while read",
       {acor.string(), "-s", "2021/12/22 00:00:00", "-e", "2021/12/22 01:00:00"},
       "no data left after the time window"},
      {"navigation records",
       {nav.string(), "--inclSat", "I"},
       "no data left after the time window and the system "
       "and satellite selection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "out.rnx";
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out.string()});
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    // Each warning must be a whole line ending in '\n'.
    EXPECT_NE(StripLogPrefixes(r.err).find("[warning] " + c.warning + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // The work directory must be empty: neither the output nor a temporary file may be left behind
    // by the failed run.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_.Path()), fs::directory_iterator()), 0)
        << "a temporary file stayed";
  }
}

// A file that gives an epoch time twice: one epoch, the satellites of both, and one warning,
// whether the file would be written while read or not.
TEST_F(MergeObsTest, RepeatedEpochTimeIsMergedWithAWarning) {
  const auto in = DataFile("edge-cases/duplicate_epochs.25o");
  KAVRO_REQUIRE_DATA(in);
  // The same input is run twice, once writing to a file and once to standard output.
  for (bool toStdout : {false, true}) {
    SCOPED_TRACE(toStdout ? "standard output" : "file");
    const auto out = work_ / "dup.rnx";
    std::vector<std::string> args = {"merge", in.string()};
    if (!toStdout) args.insert(args.end(), {"-o", out.string()});
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = toStdout ? r.out : ReadFileText(out);
    // The two records of one time must come out as a single epoch.
    EXPECT_EQ(countEpochs(text), 1u);
    const std::string warn = in.string() + ": epoch 2025-01-01 00:00:00 is given more than once";
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_NE(err.find(warn), std::string::npos) << r.err;
    // find and rfind agree only when the warning appears exactly once.
    EXPECT_EQ(err.find(warn), err.rfind(warn)) << "said twice";
  }
}

// An archive of observation files among the inputs: said once, and the other inputs merged.
TEST_F(MergeObsTest, ObservationArchiveIsLeftOutWithOneWarning) {
  const auto tar = DataFile("archives/arl1-hours.tar");
  const auto obs = DataFile("obs-rinex2/arlm200a.15o");
  KAVRO_REQUIRE_DATA(tar);
  KAVRO_REQUIRE_DATA(obs);
  RunResult r;
  const std::string text = MergeOk({tar.string(), obs.string()}, &r);
  // The 120 epochs come from the observation file alone; the archive adds none.
  EXPECT_EQ(countEpochs(text), 120u);
  // Standard error must be exactly the one warning line.
  EXPECT_EQ(StripLogPrefixes(r.err),
            "[warning] tar archives are read for navigation files only: " + tar.string() + "\n");
}

TEST_F(MergeObsTest, Failures) {
  const auto in = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(in);
  {
    SCOPED_TRACE("unsupported version");
    std::string text = ReadFileText(in);
    // The first nine columns hold the version. A file of version 5.00 is refused, and no output
    // file is made.
    text.replace(0, 9, "     5.00");
    const auto v5 = work_ / "v5.rnx";
    WriteFileText(v5, text);
    auto r = Run({"merge", v5.string(), "-o", (work_ / "x.rnx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cmd.mergeObs: failed to read rinex obs file\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work_ / "x.rnx"));
  }
  {
    SCOPED_TRACE("output cannot be written");
    auto r = Run({"merge", in.string(), "-o", (work_ / "no/such/dir/x.rnx").string()});
    EXPECT_EQ(r.status, 1);
    // The error must name the path that could not be written.
    EXPECT_NE(r.err.find("no/such/dir/x.rnx"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kavro::testing
