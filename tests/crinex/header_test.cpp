/*
 * Tests of Compact RINEX header reading: the two CRINEX lines that open a file, collection of the
 * RINEX header text with positioned warnings and errors, and the building of observation code
 * lists for RINEX 3 (per system) and RINEX 2 (one list shared by all systems). Inputs are built
 * with HeaderText so labels land at column 60.
 */
#include "crinex/header.h"

#include <gtest/gtest.h>

#include "crinex/records.h"
#include "crinex_test_util.h"
#include "utils/byte_source.h"

namespace kavro::crinex::detail {
namespace {

// A header line: body padded to 60 columns, then the label.
using testutil::HeaderText;

// Each line gets '\n', the last one included; an empty list gives "".
std::string lines(std::initializer_list<std::string> ls) {
  std::string s;
  for (const auto& l : ls) s += l + "\n";
  return s;
}

// The version comes from the first 20 columns and the magic text from columns 20 to 39. n counts
// the lines consumed, which is 1 whenever the first line fails, even on empty input. A line too
// short for the magic field leaves the version empty. Wrong magic still records the version, and
// version 2.0 is refused after one line.
TEST(SetupTest, ChecksTheCompactRinexLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string err;
    std::string version;
    int64_t lines;
  };
  const std::string prog = HeaderText("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE");
  const Case cases[] = {
      {"3.0", lines({HeaderText("3.0", "CRINEX VERS   / TYPE").replace(20, 20, "COMPACT RINEX FORMAT"), prog}), "",
       "3.0", 2},
      {"1.0", lines({HeaderText("1.0", "").replace(20, 20, "COMPACT RINEX FORMAT"), prog}), "", "1.0", 2},
      {"39 characters", lines({std::string("1.0                 COMPACT RINEX FORMA")}), "crinex: Bad magic value", "",
       1},
      {"wrong magic", lines({HeaderText("1.0", "CRINEX VERS   / TYPE").replace(20, 20, "COMPACT RINEX FORMAX")}),
       "crinex: Bad magic value", "1.0", 1},
      {"version 2.0", lines({HeaderText("2.0", "").replace(20, 20, "COMPACT RINEX FORMAT"), prog}),
       "crinex: Not supported version", "2.0", 1},
      {"empty input", "", "crinex: Bad magic value", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    utils::MemorySource src(c.text);
    utils::LineScanner sc(src);
    int64_t n = 0;
    std::string ver;
    auto r = setup(sc, n, ver);
    // An empty expected error means setup must succeed.
    EXPECT_EQ(r ? "" : r.error().What(), c.err);
    EXPECT_EQ(ver, c.version);
    EXPECT_EQ(n, c.lines);
  }
}

// A 60-character line with no label is kept with "COMMENT" appended and warned at its line number.
// A missing version or END OF HEADER is an error, but the text read so far is still returned.
// Failed obs-type parsing is only a warning.
TEST(ScanHeaderTest, HeaderTextWarningsAndErrors) {
  const std::string ver3 = HeaderText("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  const std::string ver2 = HeaderText("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  const std::string ver1 = HeaderText("     1.00           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  const std::string end = HeaderText("", "END OF HEADER");
  const std::string g = HeaderText("G    2 C1C L1C", "SYS / # / OBS TYPES");
  struct Case {
    const char* name;
    std::string text;
    std::string header;
    std::vector<std::string> warnings;  // "pos|msg"
    std::string err;
    size_t lines;
  };
  // Exactly 60 characters, so the line fills the body and leaves the label columns empty.
  const std::string comment60(60, 'x');
  const Case cases[] = {
      {"plain header", lines({ver3, g, end}), lines({ver3, g, end}), {}, "", 3},
      // clang-format off
      {"line of 60 characters becomes a comment", lines({ver3, comment60, g, end}),
       lines({ver3, comment60 + "COMMENT", g, end}), {"2|no header label found: s='" + comment60 + "'"}, "", 4},
      {"no version", lines({g, end}), lines({g, end}), {}, "crinex: Invalid Header: RINEX version not found", 2},
      {"blank version", lines({HeaderText("", "RINEX VERSION / TYPE"), end}), lines({HeaderText("", "RINEX VERSION / TYPE"), end}),
       {}, "crinex: Invalid Header: RINEX version not found", 2},
      // clang-format on
      {"no end", lines({ver3, g}), lines({ver3, g}), {}, "crinex: Invalid Header: END OF HEADER not found", 2},
      {"RINEX 1", lines({ver1, end}), lines({ver1, end}), {}, "crinex: Not supported version", 2},
      {"bad code list is a warning",
       lines({ver3, HeaderText("G  -5 C1C", "SYS / # / OBS TYPES"), end}),
       lines({ver3, HeaderText("G  -5 C1C", "SYS / # / OBS TYPES"), end}),
       // clang-format off
       {"3|failed to parse obstypes: failed to parse numCodes, err=negative count '-5'"}, "", 3},
      {"RINEX 2 without type lines", lines({ver2, end}), lines({ver2, end}),
       {"2|failed to parse obstypes: failed to parse obsTypes, no data found"}, "", 2},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    utils::MemorySource src(c.text);
    utils::LineScanner sc(src);
    auto r = scanHeader(sc);
    EXPECT_EQ(r.header, c.header);
    std::vector<std::string> ws;
    for (const auto& w : r.warnings) ws.push_back(std::to_string(w.Pos) + "|" + w.Msg);
    EXPECT_EQ(ws, c.warnings);
    EXPECT_EQ(r.err ? r.err->What() : "", c.err);
    // hasObsTypes is expected true exactly when there is no error, including cases where the code
    // lists only raised a warning.
    EXPECT_EQ(r.hasObsTypes, c.err.empty());
    EXPECT_EQ(r.linesRead, static_cast<int64_t>(c.lines));
  }
}

// A count line holds up to 13 codes, and lines starting with blanks continue the previous system,
// so 27 = 13 + 13 + 1. A later line for the same system replaces its list. When the text is short,
// the list is still sized to the count.
TEST(ParseObsTypesTest, Rinex3Lists) {
  const std::string codes13 = "C1C L1C D1C S1C C1W L1W D1W S1W C2W L2W D2W S2W C2L";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::map<std::string, size_t> sizes;
    std::string err;
  };
  const Case cases[] = {
      {"27 codes over three lines",
       {HeaderText("G   27 " + codes13, "SYS / # / OBS TYPES"), HeaderText("       " + codes13, "SYS / # / OBS TYPES"),
        HeaderText("       C5Q", "SYS / # / OBS TYPES"), HeaderText("R    2 C1C L1C", "SYS / # / OBS TYPES")},
       {{"G", 27}, {"R", 2}},
       ""},
      {"no lines", {}, {}, ""},
      {"zero codes", {HeaderText("E    0", "SYS / # / OBS TYPES")}, {{"E", 0}}, ""},
      {"later line replaces the list",
       {HeaderText("G    2 C1C L1C", "x"), HeaderText("G    1 C2W", "x")},
       {{"G", 1}},
       ""},
      {"negative count refused before allocation",
       {HeaderText("G   -1 C1C", "x")},
       {},
       "failed to parse numCodes, err=negative count '-1'"},
      {"count not a number",
       {HeaderText("G   1x C1C", "x")},
       {},
       "failed to parse numCodes, err=not a whole number: \"1x\""},
      {"continuation missing: list so far",
       {HeaderText("G   14 " + codes13, "x")},
       {{"G", 14}},
       "obstypes header is missing"},
      {"line too short", {"G  "}, {}, "too short obstypes, s='G  '"},
      {"code beyond the line", {"G    2 C1C L"}, {{"G", 2}}, "too short obstypes, s='G    2 C1C L'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsTypes ot;
    auto st = parseObsTypes(c.lines, ot);
    EXPECT_EQ(st ? "" : st.error().What(), c.err);
    std::map<std::string, size_t> sizes;
    for (const auto& [k, v] : ot) sizes[k] = v.size();
    EXPECT_EQ(sizes, c.sizes);
  }
  // Order check: index 13 must be the first code of the continuation line, and index 26 the one on
  // the third line.
  ObsTypes ot;
  ASSERT_TRUE(parseObsTypes(cases[0].lines, ot).has_value());
  EXPECT_EQ(ot["G"][13], "C1C");
  EXPECT_EQ(ot["G"][26], "C5Q");
  EXPECT_EQ(ot["R"], (std::vector<std::string>{"C1C", "L1C"}));
}

// One list is parsed from 6-column fields, nine codes per line, and copied to every system. On
// error the list keeps its counted size, with unread entries left empty.
TEST(ParseObsTypesTest, Rinex2Lists) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
    std::string err;
  };
  const Case cases[] = {
      {"12 codes over two lines",
       {HeaderText("    12    L1    L2    C1    P1    P2    S1    S2    C2    L5", "# / TYPES OF OBSERV"),
        HeaderText("          C5    S5    D1", "# / TYPES OF OBSERV")},
       {"L1", "L2", "C1", "P1", "P2", "S1", "S2", "C2", "L5", "C5", "S5", "D1"},
       ""},
      {"surplus lines ignored",
       {HeaderText("     2    L1    L2", "# / TYPES OF OBSERV"),
        HeaderText("          C5    S5", "# / TYPES OF OBSERV")},
       // clang-format off
       {"L1", "L2"}, ""},
      {"continuation missing", {HeaderText("    10    L1    L2    C1    P1    P2    S1    S2    C2    L5", "# / TYPES OF OBSERV")},
       {"L1", "L2", "C1", "P1", "P2", "S1", "S2", "C2", "L5", ""}, "obstypes header is missing"},
      {"not enough codes", {HeaderText("     3    L1    L2", "# / TYPES OF OBSERV")}, {"", "", ""},
       // clang-format on
       "not enough obsCodes, numCodes='3', s='[L1 L2]'"},
      {"code of one character",
       {HeaderText("     2    L1     L", "# / TYPES OF OBSERV")},
       {"L1", ""},
       "failed to parse obsCode, s='L'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsTypes ot;
    auto st = parseObsTypesV2(c.lines, ot);
    EXPECT_EQ(st ? "" : st.error().What(), c.err);
    // All eight systems, the blank one included, are present whatever the outcome.
    ASSERT_EQ(ot.size(), 8u);
    for (const char* sys : {" ", "G", "R", "E", "J", "C", "I", "S"}) EXPECT_EQ(ot[sys], c.want) << sys;
  }
}

// A blank count or one above 999 is refused and leaves ot empty; no lines at all reports that no
// data was found.
TEST(ParseObsTypesTest, Rinex2UnreadableCounts) {
  struct Case {
    const char* name;
    std::string line;
    std::string err;
  };
  const Case cases[] = {
      {"blank count", HeaderText("          L1", "# / TYPES OF OBSERV"),
       "failed to parse numCodes, s='      ', err=not a whole number: \"\""},
      // Six columns could ask for a million codes; refused before anything is allocated.
      {"count above any real list", HeaderText("999999    L1", "# / TYPES OF OBSERV"),
       "failed to parse numCodes, s='999999', err=count 999999 above 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsTypes ot;
    auto st = parseObsTypesV2({c.line}, ot);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.err);
    EXPECT_TRUE(ot.empty());
  }
  ObsTypes ot;
  EXPECT_EQ(parseObsTypesV2({}, ot).error().What(), "failed to parse obsTypes, no data found");
}

}  // namespace
}  // namespace kavro::crinex::detail
