// The observation header: parsing records, formatting them, and assembling whole headers.

#include "rinex/obs/obs_header.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testdata.h"

#include "common/message_format.h"
#include "common/text.h"
#include "logger/logger.h"
#include "support/log_capture.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {
namespace {

using common::SatSys;

using testing::LogCapture;

using testing::HeaderLine;

// Parses text held in memory through a line scanner, passing no HeaderSource, as the tests below
// that need no file name do.
Result<RinexObsHeader> parse(const std::string& text) {
  utils::MemorySource src(text);
  utils::LineScanner sc(src);
  return ParseObsHeader(sc);
}

// A mixed-system 3.04 version record; most headers below start with it.
const std::string kVer304 = HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
const std::string kEnd = HeaderLine("", "END OF HEADER");

// Ends each line with a newline, so a search can match a whole record, line end included, or span
// consecutive records.
std::string join(const std::vector<std::string>& v) {
  std::string o;
  for (const auto& s : v) o += s + "\n";
  return o;
}

TEST(ParseObsHeaderTest, Records) {
  LogCapture log;
  // The G record announces 15 codes but its line holds 13. The next line has another label, so the
  // list is cut short.
  auto h = parse(kVer304 + HeaderLine("R    2 C1C L1C", "SYS / # / OBS TYPES") +
                 HeaderLine("G   15 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1L", "SYS / # / OBS TYPES") +
                 // LEAP SECONDS interrupts the G list and is read as its own record.
                 HeaderLine("    18", "LEAP SECONDS") + HeaderLine("  3 R01  1 R02 -4 X03  2", "GLONASS SLOT / FRQ #") +
                 HeaderLine("    30,000", "INTERVAL") +
                 HeaderLine("  2020     1     2     3     4    5.0000000     GLO", "TIME OF FIRST OBS") +
                 HeaderLine("some text", "CORR TO SYSTEM TIME") + HeaderLine("exactly sixty", "") +
                 "SIXTY CHARACTERS LONG LINE IS IGNORED" + std::string(23, ' ') + "\n" +
                 HeaderLine("lic 1", "LICENSE OF USE") + HeaderLine("lic 2", "LICENSE OF USE") + kEnd);
  ASSERT_TRUE(h.has_value()) << h.error().What();
  EXPECT_EQ(h->Version, "3.04");
  EXPECT_EQ(h->SatSys, common::kSysMixed);
  const auto& g = h->ObsTypes.at(common::kSysGPS);
  ASSERT_EQ(g.size(), 15u);
  EXPECT_EQ(g[12].Str.View(), "C1L");
  EXPECT_EQ(g[13], common::UnknownObsCode);  // never read: the next line carried another label
  EXPECT_EQ(g[14], common::UnknownObsCode);
  EXPECT_EQ(h->ObsTypes.at(common::kSysGLO).size(), 2u);
  EXPECT_NE(log.All().find("obstypes header is interrupted"), std::string::npos);
  EXPECT_EQ(h->LeapSeconds.LeapSec, 18);
  // A one-field LEAP SECONDS record leaves the future-leap field at -1.
  EXPECT_EQ(h->LeapSeconds.LeapSecF, -1);
  EXPECT_TRUE(h->LeapSeconds.Sys.empty());
  EXPECT_TRUE(h->ExistsLeapSec);
  EXPECT_EQ(h->Gfn.size(), 2u);  // X03 skipped with a warning
  EXPECT_NE(log.All().find("skipped invalid GloFreqNum: s='X03  2'"), std::string::npos);
  // "30,000" cannot be read: Interval stays 0 and the warning quotes the raw field.
  EXPECT_EQ(h->Interval, 0);
  EXPECT_NE(log.All().find("invalid 'INTERVAL' record, val='    30,000'"), std::string::npos);
  EXPECT_EQ(h->TimeFirstObs.Sys, common::kSysGLO);
  EXPECT_EQ(h->TimeFirstObs.Time, Time::Date(2020, 1, 2, 3, 4, 5, 0));
  // The time system follows the system of TIME OF FIRST OBS, here GLO.
  EXPECT_EQ(h->TimeSystem(), common::kSysGLO);
  // An unrecognized label is kept in Unknowns under that label.
  EXPECT_EQ(h->Unknowns.at("CORR TO SYSTEM TIME").size(), 1u);
  EXPECT_EQ(h->License.size(), 2u);
  EXPECT_EQ(h->OrgHeaderLabels.back(), "END OF HEADER");
  EXPECT_EQ(h->HeaderStrings.size(), 13u);  // the two 60-character lines included
}

// The slot count announces 10 but the line lists 8. The parser must not take the next line as a
// continuation.
TEST(ParseObsHeaderTest, GlonassSlotsStopAtAnotherLabel) {
  LogCapture log;
  auto h =
      parse(kVer304 +
            HeaderLine(" 10 R01  1 R02 -4 R03  5 R04  6 R05  1 R06 -4 R07  5 R08  6", "GLONASS SLOT / FRQ #") + kEnd);
  ASSERT_TRUE(h.has_value()) << h.error().What();  // END OF HEADER is not swallowed
  EXPECT_EQ(h->Gfn.size(), 8u);
  EXPECT_NE(log.All().find("announces 10 satellites but lists 8"), std::string::npos) << log.All();
  EXPECT_EQ(h->OrgHeaderLabels.back(), "END OF HEADER");
}

// A RINEX 2 header has one list of types. The loop checks that GPS, GLO, SBS and GAL each receive
// that same list.
TEST(ParseObsHeaderTest, Rinex2Types) {
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> want;
  };
  // Covers three layouts: codes in their 6-column slots, codes shifted one column left that are
  // read as blank-separated tokens, and a count of 10 whose tenth code sits on a second line with
  // blank count columns.
  const Case cases[] = {
      // clang-format off
      {"fixed columns", HeaderLine("     5    L1    L2    C1    P2    S1", "# / TYPES OF OBSERV"), {"L1", "L2", "C1", "P2", "S1"}},
      {"shifted one column left, read by tokens", HeaderLine("     3   L1    L2    C1", "# / TYPES OF OBSERV"), {"L1", "L2", "C1"}},
      // clang-format on
      {"continued",
       HeaderLine("    10    L1    L2    C1    P1    P2    D1    D2    S1    S2", "# / TYPES OF OBSERV") +
           HeaderLine("          C5", "# / TYPES OF OBSERV"),
       {"L1", "L2", "C1", "P1", "P2", "D1", "D2", "S1", "S2", "C5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = parse(HeaderLine("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE") + c.record + kEnd);
    ASSERT_TRUE(h.has_value()) << h.error().What();
    for (SatSys s : {common::kSysGPS, common::kSysGLO, common::kSysSBS, common::kSysGAL}) {
      ASSERT_TRUE(h->ObsTypes.count(s));
      std::vector<std::string> got;
      for (const auto& code : h->ObsTypes.at(s)) got.push_back(code.Str.String());
      EXPECT_EQ(got, c.want);
    }
  }
}

// Each case makes the whole header fail. Only a stable part of the error text is matched.
TEST(ParseObsHeaderTest, Failures) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"no END OF HEADER", kVer304, "error in header: not found 'END OF HEADER'"},
      {"RINEX 2 code count out of range",
       HeaderLine("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
           HeaderLine("999999    L1", "# / TYPES OF OBSERV") + kEnd,
       "invalid number of codes"},
      {"observation-type count unreadable", kVer304 + HeaderLine("G  abc C1C", "SYS / # / OBS TYPES") + kEnd,
       "error in header: 'SYS / # / OBS TYPE', err="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto h = parse(c.text);
    ASSERT_FALSE(h.has_value());
    EXPECT_NE(h.error().What().find(c.want), std::string::npos) << h.error().What();
  }
}

// A record that cannot be read and that reading the epochs does not need costs that record, not
// the file: a warning names file and line, and the records after it are read. APPROX POSITION
// XYZ is mandatory and keeps its place with the position unknown (zeros); the optional records
// go as if the file had none, so that no blank record is written back.
TEST(ParseObsHeaderTest, UnreadableRecordsAreLeftOut) {
  struct Case {
    const char* name;
    std::string record;
    HeaderSource from;
    std::vector<std::string> warnings;  // a last character '*' matches any rest of the message
    std::string written;                // the record as the header is written again; "" = none
  };
  // The zero position as a mandatory APPROX POSITION XYZ is written back: three 14.4 fields of
  // zeros.
  const std::string zeros = HeaderLine(Sprintf("%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0), "APPROX POSITION XYZ");
  const Case cases[] = {
      {"blank position (as some writers leave it)",
       HeaderLine("", "APPROX POSITION XYZ"),
       {"site.15o", 1},
       {"error in header: 'APPROX POSITION XYZ', err=*", "try to read 'APPROX POSITION XYZ' loosely.\n",
        "site.15o:2: header record 'APPROX POSITION XYZ' cannot be read, left out: ''\n"},
       zeros},
      {"position of letters, in a Compact RINEX file (two lines before the header)",
       HeaderLine("  abc", "APPROX POSITION XYZ"),
       {"site.15d", 3},
       {"error in header: 'APPROX POSITION XYZ', err=*", "try to read 'APPROX POSITION XYZ' loosely.\n",
        "site.15d:4: header record 'APPROX POSITION XYZ' cannot be read, left out: '  abc'\n"},
       zeros},
      {"two of three coordinates",
       HeaderLine("  4027881.3000   306998.7000", "APPROX POSITION XYZ"),
       {"site.15o", 1},
       {"error in header: 'APPROX POSITION XYZ', err=*", "try to read 'APPROX POSITION XYZ' loosely.\n",
        "site.15o:2: header record 'APPROX POSITION XYZ' cannot be read, left out: '  4027881.3000   306998.7000'\n"},
       zeros},
      {"blank number of satellites",
       HeaderLine("", "# OF SATELLITES"),
       {"site.15o", 1},
       {"site.15o:2: header record '# OF SATELLITES' cannot be read, left out: ''\n"},
       ""},
      {"receiver clock flag of letters, no file named",
       HeaderLine("     x", "RCV CLOCK OFFS APPL"),
       {},
       {"line 2: header record 'RCV CLOCK OFFS APPL' cannot be read, left out: '     x'\n"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // MARKER NAME follows the bad record, so reading it proves the parser went on.
    const std::string text = kVer304 + c.record + HeaderLine("KAVR", "MARKER NAME") + kEnd;
    utils::MemorySource src(text);
    utils::LineScanner sc(src);
    auto h = ParseObsHeader(sc, c.from);
    ASSERT_TRUE(h.has_value()) << h.error().What();
    const auto got = log.Messages();
    // Counts every captured message, so any extra warning fails the case.
    ASSERT_EQ(got.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string& w = c.warnings[i];
      // The strict error's detail after "err=" is not fixed, so only the prefix is compared.
      if (w.ends_with('*')) {
        EXPECT_TRUE(got[i].starts_with(w.substr(0, w.size() - 1))) << got[i];
      } else {
        EXPECT_EQ(got[i], w);
      }
    }
    // Every message, the strict error included, is logged as a warning.
    EXPECT_EQ(log.Warnings().size(), got.size());
    EXPECT_EQ(h->Marker.Name.substr(0, 4), "KAVR");  // the records after it are read
    // Whether the record gave zeros or was dropped, no position is known.
    EXPECT_FALSE(h->Marker.Position().has_value());
    EXPECT_FALSE(h->ExistsNumSat);
    EXPECT_FALSE(h->ExistsRcvClkOffs);
    const std::string label = std::string(TrimSpace(HeaderLabel(c.record)));
    h->NumSat = 5;  // what a writer that counts would hold: still not written
    const std::string out = join(h->ToStringRinex());
    // Optional records must not appear at all; the label is searched anywhere in the output.
    if (c.written.empty()) {
      EXPECT_EQ(out.find(label), std::string::npos) << out;
    } else {
      // Drops HeaderLine's trailing newline, since written label fields end at the label.
      EXPECT_NE(out.find(c.written.substr(0, c.written.size() - 1)), std::string::npos) << out;
    }
  }
}

// Files write zeros for an unknown approximate position; the estimate and the elevation mask
// both go by this one rule.
TEST(MarkerTest, PositionKnownOnlyWithEveryCoordinate) {
  // By these cases a single zero, NaN or infinite coordinate makes the position unknown. Only all
  // three finite and non-zero give a value.
  struct Case {
    const char* name;
    double x, y, z;
    bool known;
  };
  const Case cases[] = {
      {"station", 3899225.3, 396731.8, 5015078.3, true},  {"all zero", 0, 0, 0, false},
      {"one zero", 3899225.3, 0, 5015078.3, false},       {"not a number", 3899225.3, NAN, 5015078.3, false},
      {"infinite", INFINITY, 396731.8, 5015078.3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Marker m;
    m.X = c.x;
    m.Y = c.y;
    m.Z = c.z;
    const auto p = m.Position();
    ASSERT_EQ(p.has_value(), c.known);
    if (c.known) {
      EXPECT_EQ(p->X, c.x);
      EXPECT_EQ(p->Z, c.z);
    }
  }
}

// A one-field record leaves the future-leap, week and day fields at -1 and the system empty. A
// full record fills them, system letters included.
TEST(ParseLeapsecTest, Fields) {
  struct Case {
    const char* name;
    std::string_view text;
    int leap, leapF, week, day;
    SatSys sys;
  };
  const Case cases[] = {
      {"one field", "    18", 18, -1, -1, -1, SatSys()},
      {"all fields GPS", "    18    18  2185     7GPS", 18, 18, 2185, 7, common::kSysGPS},
      {"BDS", "     4     4  1000     1BDS", 4, 4, 1000, 1, common::kSysBDS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = ParseLeapsec(c.text);
    ASSERT_TRUE(l.has_value()) << l.error().What();
    EXPECT_EQ(l->LeapSec, c.leap);
    EXPECT_EQ(l->LeapSecF, c.leapF);
    EXPECT_EQ(l->WeekF, c.week);
    EXPECT_EQ(l->DayNumF, c.day);
    EXPECT_EQ(l->Sys, c.sys);
  }
  // Letters are refused by both the strict and the loose reader.
  EXPECT_FALSE(ParseLeapsec("  ab  ").has_value());
  EXPECT_FALSE(ParseLeapsecLoosely("  ab  ").has_value());
}

// The RINEX 3 form has seconds to 7 decimals. The 2.00 form shifts the year one column right and
// uses 6 decimals.
TEST(RecordFormatTest, Bodies) {
  TimeGNSS t{common::kSysGPS, Time::Date(2024, 1, 2, 3, 4, 5, 500000000)};
  EXPECT_EQ(t.ToHeaderRinex(), "  2024     1     2     3     4    5.5000000     GPS         ");
  EXPECT_EQ(t.ToHeaderRinex200(), "   2024     1     2     3     4    5.500000     GPS         ");
  t.Sys = SatSys();
  // An empty system leaves its three columns, 48 to 50, blank.
  EXPECT_EQ(t.ToHeaderRinex().substr(48, 3), "   ");
  LeapSeconds ls;
  ls.LeapSec = 18;
  ls.Sys = common::kSysBDS;
  // Blank optional fields put the system in columns 24 to 26, padded to 60.
  EXPECT_EQ(ls.ToHeaderRinex3(), "    18                  BDS" + std::string(33, ' '));
  ls.Sys = common::kSysSBS;
  EXPECT_EQ(ls.ToHeaderRinex3().substr(24, 3), "SBS");
}

TEST(RecordFormatTest, ListRecords) {
  common::ObsTypes t;
  // Fourteen codes need two lines; 547 shows that thirteen fit on one.
  for (int i = 0; i < 14; ++i) t[common::kSysGPS].push_back(common::MakeObsCode("C1C"));
  auto r3 = ObsTypesToHeaderRinex3(t);
  ASSERT_EQ(r3.size(), 2u);
  // The continuation line leaves the system and count columns blank. Written lines end at the
  // label, so HeaderLine's padding and newline (80 characters for this 19-character label) are cut
  // to 79.
  EXPECT_EQ(r3[1], HeaderLine("       C1C", "SYS / # / OBS TYPES").substr(0, 79));
  t[common::kSysGPS].resize(13);
  EXPECT_EQ(ObsTypesToHeaderRinex3(t).size(), 1u);

  common::ObsTypes t2;
  // Nine codes fit one RINEX 2 line; a tenth starts a second line.
  for (int i = 0; i < 9; ++i) t2[common::kSysGPS].push_back(common::ObsCode{"L", 1, "C", "L1"});
  auto r2 = ObsTypesToHeaderRinex2(t2);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(r2[0].size(), 60u + 19u);
  t2[common::kSysGPS].push_back(common::ObsCode{"L", 2, "P", "L2"});
  EXPECT_EQ(ObsTypesToHeaderRinex2(t2).size(), 2u);

  common::GloFreqNumber g;
  // Inserted from R09 down to R01 with channel i-5, so R01 has -4. The output is ordered by slot:
  // 8 pairs on the first line, with the count, and R09 alone on the second.
  for (int i = 9; i >= 1; --i) g[common::MakePRN(common::kSysGLO, i)] = i - 5;
  auto gl = GloFreqNumberToHeaderRinex3(g);
  ASSERT_EQ(gl.size(), 2u);
  EXPECT_EQ(gl[0].substr(0, 18), "  9 R01 -4 R02 -3 ");
  EXPECT_EQ(gl[1].substr(0, 11), "    R09  4 ");

  common::ObsCounts c;
  common::ObsTypes tc;
  for (int i = 0; i < 10; ++i)
    tc[common::kSysGPS].push_back(common::ObsCode{"C", i, "C", "C" + std::to_string(i) + "C"});
  auto prn = common::MakePRN(common::kSysGPS, 1);
  // 123456 is wider than its field and comes out as 99999.
  c[prn][tc[common::kSysGPS][0]] = 123456;
  c[prn][tc[common::kSysGPS][9]] = 7;
  auto bodies = ObsCountsToHeaderRinex3(c, tc);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].substr(0, 12), "   G01 99999");
  // The count of the tenth code opens a continuation line: six blank PRN columns, then "     7" in
  // its 6-column field, padded to 60.
  EXPECT_EQ(bodies[1], "           7" + std::string(48, ' '));
}

TEST(PrintHeaderTest, Records) {
  RinexObsHeader h;
  h.Version = "2.00";
  h.Interval = 0.5;
  // Version 2.00 writes the interval as an integer in 6 columns, so 0.5 becomes 1.
  EXPECT_EQ(h.PrintHeader("INTERVAL"), "     1" + std::string(54, ' ') + "INTERVAL");
  h.Version = "2.11";
  h.Interval = 30;
  // Version 2.11 writes it with three decimals in 10 columns.
  EXPECT_EQ(h.PrintHeader("INTERVAL"), "    30.000" + std::string(50, ' ') + "INTERVAL");
  h.Version = "3.04";
  h.SatSys = common::kSysMixed;
  h.SatSysOrgStr = "M (MIXED)";
  h.FileTypeOrgStr = "OBSERVATION DATA";
  EXPECT_EQ(h.PrintHeader("RINEX VERSION / TYPE"),
            "     3.04           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE");
  h.SatSys = common::kSysGPS;
  // Once SatSys is GPS, the kept "M (MIXED)" text is not used; the field holds "G".
  EXPECT_EQ(h.PrintHeader("RINEX VERSION / TYPE").substr(40, 20), "G                   ");
  h.Antenna.DH = std::nan("");
  h.Antenna.OrgStrdhen = "        1.2x";
  // A NaN height leaves the record as its original text, which is written unchanged.
  EXPECT_EQ(h.PrintHeader("ANTENNA: DELTA H/E/N"), "        1.2x" + std::string(48, ' ') + "ANTENNA: DELTA H/E/N");
  h.Version = "3.01";
  // For 3.01 the singular label is written as "SYS / PHASE SHIFTS", empty fields blank.
  EXPECT_EQ(h.PrintHeader("SYS / PHASE SHIFT"), std::string(60, ' ') + "SYS / PHASE SHIFTS");
  h.Unknowns["MY LABEL"] = {"payload"};
  // An unknown label is written as COMMENT lines that announce it and then carry its content.
  EXPECT_EQ(h.PrintHeader("MY LABEL"), HeaderLine("Ignored unknown header label: 'MY LABEL'", "COMMENT") +
                                           HeaderLine("The ignored header content is as follows:", "COMMENT") +
                                           HeaderLine("payload", "COMMENT").substr(0, 67));
  h.Comments = {"from an option\twith a tab"};
  // A tab in a comment is written as a blank.
  EXPECT_EQ(h.PrintHeader("COMMENT").substr(0, 26), "from an option with a tab ");
}

// Whether a label is Mandatory, Optional or Not supported depends on the version string. An
// unknown label is Not supported.
TEST(HeaderParamAttributeTest, Table) {
  struct Case {
    const char* label;
    const char* version;
    std::string_view want;
  };
  const Case cases[] = {
      {"GLONASS SLOT / FRQ #", "3.01", "Optional"},      {"GLONASS SLOT / FRQ #", "3.02", "Mandatory"},
      {"GLONASS SLOT / FRQ #", "3.00", "Not supported"}, {"SYS / PHASE SHIFT", "2.12", "Mandatory"},
      {"SYS / PHASE SHIFT", "4.00", "Optional"},         {"SYS / PHASE SHIFTS", "3.01", "Mandatory"},
      {"WAVELENGTH FACT L1/2", "2", "Mandatory"},        {"WAVELENGTH FACT L1/2", "2.11", "Optional"},
      {"MARKER TYPE", "2.11", "Not supported"},          {"DOI", "4.02", "Optional"},
      {"RCV CLOCK OFFS APPL", "2.00", "Not supported"},  {"GLONASS COD/PHS/BIS", "4.01", "Optional"},
      {"NO SUCH LABEL", "3.04", "Not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.version);
    EXPECT_EQ(HeaderParamAttribute(c.label, c.version), c.want);
  }
}

TEST(ToStringRinexTest, Rinex3WrittenAsRinex2) {
  auto h = parse(kVer304 + HeaderLine("PGM", "PGM / RUN BY / DATE") + HeaderLine("GEODETIC", "MARKER TYPE") +
                 HeaderLine("G    2 C1C L1C", "SYS / # / OBS TYPES") + HeaderLine("STATION", "STATION INFORMATION") +
                 HeaderLine("  2020     1     2     3     4    5.0000000     GPS", "TIME OF FIRST OBS") + kEnd);
  ASSERT_TRUE(h.has_value());
  // Setting Version to 2.11 writes RINEX 2 records, such as the single types list.
  h->Version = "2.11";
  std::string text = join(h->ToStringRinex());
  // MARKER TYPE is not supported in 2.11. It is written as COMMENT lines: a notice, a starred
  // banner naming the label, its content and a line of stars.
  EXPECT_NE(
      text.find(HeaderLine("not supported parameter: 'MARKER TYPE         '", "COMMENT") +
                "*******************[MARKER TYPE         ]*******************COMMENT             \n" +
                HeaderLine("GEODETIC", "COMMENT") + std::string(60, '*') + "COMMENT" + std::string(13, ' ') + "\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("SYS / # / OBS TYPES"), std::string::npos);
  EXPECT_NE(text.find("# / TYPES OF OBSERV"), std::string::npos);
  EXPECT_LT(text.find("STATION INFORMATION"), text.find("# / TYPES OF OBSERV"));
  // The last line is END OF HEADER: 60 blanks plus 13 label characters plus a newline make 74.
  EXPECT_EQ(text.substr(text.size() - 74), std::string(60, ' ') + "END OF HEADER\n");
}

// A header with only a types list still gets the records the version calls for, blank where no
// value is held.
TEST(ToStringRinexTest, AddedRecordsByVersion) {
  RinexObsHeader h;
  h.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C")};
  h.Version = "3.04";
  std::string v3 = join(h.ToStringRinex());
  for (const char* label : {"MARKER TYPE", "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS", "SYS / PHASE SHIFT"})
    EXPECT_NE(v3.find(label), std::string::npos) << label;
  // The 3.04 output holds only the singular label.
  EXPECT_EQ(v3.find("SYS / PHASE SHIFTS"), std::string::npos);
  h.Version = "4.00";
  std::string v4 = join(h.ToStringRinex());
  EXPECT_NE(v4.find("GLONASS SLOT / FRQ #"), std::string::npos);
  EXPECT_EQ(v4.find("GLONASS COD/PHS/BIS"), std::string::npos);
  EXPECT_EQ(v4.find("SYS / PHASE SHIFT"), std::string::npos);
  // Table order: version and program first, END OF HEADER last.
  EXPECT_EQ(v4.find("RINEX VERSION / TYPE"), 60u);
  EXPECT_LT(v4.find("PGM / RUN BY / DATE"), v4.find("MARKER NAME"));
}

TEST(ToStringRinexTest, BlankGlonassBiasDroppedInRinex4) {
  auto h = parse(HeaderLine("     4.00           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                 HeaderLine("", "GLONASS COD/PHS/BIS") + kEnd);
  ASSERT_TRUE(h.has_value());
  // A blank GLONASS COD/PHS/BIS record read from a 4.00 file is not written back.
  EXPECT_EQ(join(h->ToStringRinex()).find("GLONASS COD/PHS/BIS"), std::string::npos);
}

// A number that cannot be written in its field (too wide, NaN, infinite) would shift or break
// the line: the record is left out when optional, written with blank fields when mandatory,
// and a warning names it. Every line keeps its 60 columns and its label.
TEST(ToStringRinexTest, NumbersThatDoNotFitAreLeftOut) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string version;
    std::function<void(RinexObsHeader&)> set;
    std::string label;
    std::string want;  // the record's line; "" = left out
    const char* warning;
  };
  const std::string blank60(60, ' ');
  const Case cases[] = {
      {"interval 1e308", "3.04", [](RinexObsHeader& h) { h.Interval = 1e308; }, "INTERVAL", "",
       "header record 'INTERVAL' left out: 1e+308 does not fit its field"},
      {"interval 1e308 in 2.00", "2.00", [](RinexObsHeader& h) { h.Interval = 1e308; }, "INTERVAL", "",
       "header record 'INTERVAL' left out: 1e+308 does not fit its field"},
      {"interval infinite", "3.04", [inf](RinexObsHeader& h) { h.Interval = inf; }, "INTERVAL", "",
       "header record 'INTERVAL' left out: +Inf does not fit its field"},
      {"interval that fits", "3.04", [](RinexObsHeader& h) { h.Interval = 999999.999; }, "INTERVAL",
       "999999.999" + std::string(50, ' ') + "INTERVAL", nullptr},
      {"position NaN and -Inf", "3.04",
       [inf](RinexObsHeader& h) {
         h.Marker.X = std::nan("");
         h.Marker.Y = -inf;
       },
       "APPROX POSITION XYZ", blank60 + "APPROX POSITION XYZ",
       "header record 'APPROX POSITION XYZ' left out: NaN, -Inf, 0 does not fit its field"},
      {"position too wide", "3.04", [](RinexObsHeader& h) { h.Marker.Z = 1e12; }, "APPROX POSITION XYZ",
       blank60 + "APPROX POSITION XYZ", "header record 'APPROX POSITION XYZ' left out"},
      {"antenna delta infinite", "3.04", [inf](RinexObsHeader& h) { h.Antenna.DH = inf; }, "ANTENNA: DELTA H/E/N",
       blank60 + "ANTENNA: DELTA H/E/N", "header record 'ANTENNA: DELTA H/E/N' left out"},
      {"zero direction NaN from an option", "3.04",
       [](RinexObsHeader& h) {
         h.Antenna.ZdAzi = std::nan("");
         h.Antenna.ExistsZdAzi = true;
       },
       "ANTENNA: ZERODIR AZI", blank60 + "ANTENNA: ZERODIR AZI", "header record 'ANTENNA: ZERODIR AZI' left out"},
      {"GLONASS channel of three digits", "3.04",
       [](RinexObsHeader& h) {
         h.Gfn[common::MakePRN(common::kSysGLO, 1)] = 1;
         // A channel of -123 cannot be written in its field. Only R02 is dropped, and the count
         // becomes 1.
         h.Gfn[common::MakePRN(common::kSysGLO, 2)] = -123;
       },
       "GLONASS SLOT / FRQ #", HeaderLine("  1 R01  1", "GLONASS SLOT / FRQ #").substr(0, 80),
       "header record 'GLONASS SLOT / FRQ #' left out: R02 -123 does not fit its field"},
      {"receiver clock flag of seven digits", "3.04",
       [](RinexObsHeader& h) {
         // Seven digits do not fit the flag's field. The record is optional, so it is dropped
         // entirely.
         h.RcvClkOffsAppl = 1234567;
         h.ExistsRcvClkOffs = true;
       },
       "RCV CLOCK OFFS APPL", "", "header record 'RCV CLOCK OFFS APPL' left out: 1234567 does not fit its field"},
      {"leap seconds of ten digits", "3.04",
       [](RinexObsHeader& h) {
         // The leap count field is blanked, but the record is still written with its GPS system
         // field.
         h.LeapSeconds.LeapSec = 1234567890;
         h.LeapSeconds.Sys = common::kSysGPS;
         h.ExistsLeapSec = true;
       },
       "LEAP SECONDS", std::string(24, ' ') + "GPS" + std::string(33, ' ') + "LEAP SECONDS",
       "header record 'LEAP SECONDS' left out: 1234567890 does not fit its field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RinexObsHeader h;
    h.Version = c.version;
    h.ObsTypes[common::kSysGPS] = {common::MakeObsCode("C1C")};
    c.set(h);
    LogCapture log;
    const std::vector<std::string> lines = h.ToStringRinex();
    std::vector<std::string> found;
    for (const auto& l : lines) {
      // Each line is 60 data columns plus a label of 1 to 20 characters.
      EXPECT_LE(l.size(), 80u) << l;
      EXPECT_GE(l.size(), 61u) << l;
      // Labels are not padded, so an exact match on columns 60 onward selects this record only.
      if (l.size() > 60 && l.substr(60) == c.label) found.push_back(l);
    }
    if (c.want.empty()) {
      EXPECT_TRUE(found.empty()) << found.front();
    } else {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0], c.want);
    }
    if (c.warning) {
      // Exactly one warning per record, whatever fields it holds.
      EXPECT_EQ(log.Count(c.warning), 1u) << log.All();
    } else {
      // A value that fits must produce no "left out" message at all.
      EXPECT_EQ(log.Count("left out"), 0u) << log.All();
    }
  }
}

}  // namespace
}  // namespace kavro::rinex
