// Reading and writing whole navigation files: damaged records, GLONASS layouts, version
// conversions, record selection and write failures.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "nav_test_util.h"
#include "rinex/nav/nav_header.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/numconv.h"

namespace kavro::rinex {
namespace {

using testutil::DiffRecords;
using testutil::KeepAll;
using testutil::ParseText;

using testing::LogCapture;

using testing::HeaderLine;

// The shared version 3 GPS record; its first line is the epoch line of G01 and seven orbit lines
// follow.
const std::string& kGPS3 = testing::kOneGpsRecord3;

// A Wednesday: 2006-10-04.
const std::string kGLO3 =
    "R05 2006 10 04 00 15 00 0.100000000000E-03 0.100000000000E-11 0.360000000000E+04\n"
    "     0.191005000000E+05 0.100000000000E+01 0.000000000000E+00 0.000000000000E+00\n"
    "    -0.100000000000E+05-0.200000000000E+01 0.000000000000E+00 0.100000000000E+01\n"
    "     0.100000000000E+05 0.250000000000E+01 0.000000000000E+00 0.000000000000E+00\n";

std::string header3(const std::string& version, const std::string& sys) {
  return HeaderLine("     " + version + "           N: GNSS NAV DATA    " + sys, "RINEX VERSION / TYPE") +
         HeaderLine("test", "PGM / RUN BY / DATE") + HeaderLine("", "END OF HEADER");
}

TEST(NavFile, RecordCutOffByTheEndOfTheFileIsDroppedWithAWarning) {
  LogCapture log;
  // The second copy stops before its orbit line beginning "     0.989", so the end of the file
  // cuts it off.
  const std::string text = header3("3.04", "G: GPS") + kGPS3 + kGPS3.substr(0, kGPS3.find("     0.989"));
  Ephemeris eph;
  ASSERT_TRUE(ParseText(text, eph));
  EXPECT_EQ(eph.Data.size(), 1u);
  EXPECT_EQ(log.Count("incomplete navigation record dropped"), 1u) << log.All();
}

TEST(NavFile, RecordCutShortByTheNextHeadIsDroppedAndTheNextRead) {
  LogCapture log;
  std::string g2 = kGPS3;
  g2.replace(0, 3, "G02");
  // Cutting before the line beginning "     0.828" leaves the epoch line and five orbit lines, and
  // G02's head comes where the sixth should be.
  const size_t cut = kGPS3.find("     0.828");  // five orbit lines only
  const std::string text = header3("3.04", "G: GPS") + kGPS3.substr(0, cut) + g2;
  Ephemeris eph;
  ASSERT_TRUE(ParseText(text, eph));
  ASSERT_EQ(eph.Data.size(), 1u);
  EXPECT_EQ(eph.Data[0]->GetPRN().String(), "G02");
  // The cut record costs one warning; the complete G02 after it is the only record kept.
  EXPECT_EQ(log.Count("invalid NavData"), 1u);
}

// A GLONASS or SBAS record cut short by the next record's head is dropped as a Keplerian one is,
// with a warning naming file and line, and every later record is read.
TEST(NavFile, GlonassAndSbasRecordsCutShortAreDroppedAndTheNextRead) {
  const std::string sbs =
      "S23 2020 06 25 00 00 16 0.000000000000e+00 0.000000000000e+00 3.456300000000e+05\n"
      "     3.594460000000e+04 0.000000000000e+00 0.000000000000e+00 6.300000000000e+01\n"
      "     2.204414000000e+04 0.000000000000e+00 0.000000000000e+00 3.276700000000e+04\n"
      "     0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 9.200000000000e+01\n";
  // The same GLONASS record in the version 2 layout: satellite number in two columns, two-digit
  // year and D exponents.
  const std::string glo2 =
      " 5 06 10  4  0 15  0.0 1.000000000000D-04 1.000000000000D-12 3.600000000000D+03\n"
      "    1.910050000000D+04 1.000000000000D+00 0.000000000000D+00 0.000000000000D+00\n"
      "   -1.000000000000D+04-2.000000000000D+00 0.000000000000D+00 1.000000000000D+00\n"
      "    1.000000000000D+04 2.500000000000D+00 0.000000000000D+00 0.000000000000D+00\n";
  // Replaces the first from.size() characters, the satellite field of the record's first line.
  auto renamed = [](std::string rec, const std::string& from, const std::string& to) {
    return rec.replace(0, from.size(), to);
  };
  // The first n lines of rec, each with its newline.
  auto firstLines = [](const std::string& rec, int n) {
    size_t p = 0;
    for (int i = 0; i < n; ++i) p = rec.find('\n', p) + 1;
    return rec.substr(0, p);
  };
  const std::string glo2Header =
      HeaderLine("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE") + HeaderLine("", "END OF HEADER");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> kept;
    std::string warning;  // the start of the one warning
  };
  const Case cases[] = {
      // clang-format off
      {"GLONASS 3.04, two orbit lines", header3("3.04", "R: GLONASS") + firstLines(kGLO3, 3) + renamed(kGLO3, "R05", "R06"),
       {"R06"}, "nav.rnx:7: invalid GNavData, record dropped: s='R06 2006 10 04"},
      {"GLONASS 2.11, one orbit line", glo2Header + firstLines(glo2, 2) + renamed(glo2, " 5", " 6") + glo2,
       {"R06", "R05"}, "nav.rnx:5: invalid GNavData, record dropped: s=' 6 06 10  4"},
      {"SBAS 3.04, two orbit lines", header3("3.04", "S: SBAS PAYLOAD") + firstLines(sbs, 3) + renamed(sbs, "S23", "S24"),
       {"S24"}, "nav.rnx:7: invalid SNavData, record dropped: s='S24 2020 06 25"},
      // clang-format on
      {"Keplerian 3.04, five orbit lines",
       header3("3.04", "G: GPS") + firstLines(kGPS3, 6) + renamed(kGPS3, "G01", "G02"),
       {"G02"},
       "nav.rnx:10: invalid NavData, record dropped: s='G02 2006 10 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir / "nav.rnx";
    testing::WriteFileText(path, c.text);
    LogCapture log;
    Ephemeris eph;
    ASSERT_TRUE(ReadNavFile(path.string(), eph));
    std::vector<std::string> kept;
    for (const auto& d : eph.Data) kept.push_back(d->GetPRN().String());
    EXPECT_EQ(kept, c.kept);
    const auto msgs = log.Messages();
    ASSERT_EQ(msgs.size(), 1u) << log.All();
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the file path and the expected warning.
    EXPECT_EQ(msgs[0].rfind(path.parent_path().string() + "/" + c.warning, 0), 0u) << msgs[0];
  }
}

TEST(NavFile, BrokenOrbitFieldCostsItsRecordOnly) {
  LogCapture log;
  std::string bad = kGPS3;
  bad.replace(0, 3, "G02");
  // E is replaced by "abc" padded to the same 18 characters, so the other fields of the line keep
  // their columns.
  bad.replace(bad.find("0.640150101390E-02"), 18, "abc               ");
  std::string g3 = kGPS3;
  g3.replace(0, 3, "G03");
  const std::string text = header3("3.04", "G: GPS") + kGPS3 + bad + g3;
  Ephemeris eph;
  ASSERT_TRUE(ParseText(text, eph));
  ASSERT_EQ(eph.Data.size(), 2u);
  EXPECT_EQ(eph.Data[1]->GetPRN().String(), "G03");
  const auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), 1u) << log.All();
  EXPECT_TRUE(msgs[0].starts_with(
      "line 14: invalid NavData, record dropped: unreadable field E: s='    -0.411644577980E-06 abc"))
      << msgs[0];
  // The message also lists every field the damaged line was meant to give.
  EXPECT_NE(msgs[0].find("failed to read Cuc, E, Cus, SqrtA"), std::string::npos) << msgs[0];
}

TEST(NavFile, Glonass305WithThreeOrbitLines) {
  LogCapture log;
  std::string r06 = kGLO3;
  r06.replace(0, 3, "R06");
  // Version 3.05 GLONASS records have a fourth orbit line; both records here have three.
  const std::string text = header3("3.05", "R: GLONASS") + kGLO3 + r06;  // ends after line 3
  Ephemeris eph;
  ASSERT_TRUE(ParseText(text, eph));
  ASSERT_EQ(eph.Data.size(), 2u);
  // Both records are kept, with one warning; the missing fourth line leaves TGD and URAI at the
  // presets below and both flag fields NaN.
  EXPECT_EQ(log.Count("invalid GNavData"), 1u);
  auto g = std::dynamic_pointer_cast<const GNavData>(eph.Data[0]);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->TGD, 999999999.999);
  EXPECT_EQ(g->URAI, 15);
  EXPECT_TRUE(std::isnan(g->StatusFlags) && std::isnan(g->HealthFlags));
  EXPECT_EQ(g->X, 19100500.0);  // km in the file, metres in memory

  // Written as 3.05 the record gains the fourth line with the presets; as 3.04 it has none.
  const std::string l4 = g->ToString("3.05").substr(g->ToString("3.04").size());
  // The fourth line: four blanks, a blank StatusFlags field, TGD and URAI with their presets, and
  // a blank HealthFlags field.
  EXPECT_EQ(l4, "    " + std::string(19, ' ') + " 9.999999999990D+08 1.500000000000D+01" + std::string(19, ' ') + "\n");
  EXPECT_NE(g->ToString("3.04").find(" 1.910050000000D+04"), std::string::npos);
}

// 2006-10-04 is a Wednesday, day 3 of its GPS week.
TEST(NavFile, GlonassFrameTimeBetweenVersions) {
  // Version 2 files give tk in seconds of the day; memory holds seconds of the week.
  const std::string v2 = HeaderLine("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE") +
                         HeaderLine("", "END OF HEADER") +
                         " 5 06 10  4  0 15  0.0 1.000000000000D-04 1.000000000000D-12 3.600000000000D+03\n"
                         "    1.910050000000D+04 1.000000000000D+00 0.000000000000D+00 0.000000000000D+00\n"
                         "   -1.000000000000D+04-2.000000000000D+00 0.000000000000D+00 1.000000000000D+00\n"
                         "    1.000000000000D+04 2.500000000000D+00 0.000000000000D+00 0.000000000000D+00\n";
  Ephemeris eph;
  ASSERT_TRUE(ParseText(v2, eph));
  ASSERT_EQ(eph.Data.size(), 1u);
  auto g = std::dynamic_pointer_cast<const GNavData>(eph.Data[0]);
  // 3 × 86400 + 3600 = 262800: the 3600 seconds of the day in the file plus the start of day 3.
  EXPECT_EQ(g->Tk, 262800);
  // Written as 2.11 the value goes back to seconds of the day; as 3.04 it stays seconds of the
  // week.
  EXPECT_NE(g->ToString("2.11").find("D-12 3.600000000000D+03"), std::string::npos);
  EXPECT_NE(g->ToString("3.04").find("D-12 2.628000000000D+05"), std::string::npos);
}

// A blank (or absent) channel number is unknown: the record keeps NaN, the channel table has no
// entry, and the record written back leaves the field blank; a written 0 stays channel 0.
TEST(NavFile, BlankGlonassChannelIsUnknown) {
  const std::string blank(19, ' ');
  const std::string v2Head = HeaderLine("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE") +
                             HeaderLine("", "END OF HEADER") +
                             " 5 06 10  4  0 15  0.0 1.000000000000D-04 1.000000000000D-12 3.600000000000D+03\n"
                             "    1.910050000000D+04 1.000000000000D+00 0.000000000000D+00 0.000000000000D+00\n";
  // The Y line of version 2 up to its third value; each case appends a channel field, nothing, or
  // 0.
  const std::string v2Y = "   -1.000000000000D+04-2.000000000000D+00 0.000000000000D+00";
  const std::string v2Z = "    1.000000000000D+04 2.500000000000D+00 0.000000000000D+00 0.000000000000D+00\n";
  std::string v3 = kGLO3;
  // Only the third orbit line ends in this value followed by a newline, so the replaced field is
  // the channel number.
  v3.replace(v3.find(" 0.100000000000E+01\n"), 19, blank);
  // In version 4 the Y line ends after its third value, and the status line begins with a blank
  // field.
  const std::string v4 = HeaderLine("     4.00           NAVIGATION DATA     M", "RINEX VERSION / TYPE") +
                         HeaderLine("", "END OF HEADER") +
                         "> EPH R05 FDMA\n"
                         "R05 2024 03 07 00 15 00 1.000000000000e-04 1.000000000000e-12 3.456000000000e+05\n"
                         "     1.910050000000e+04 1.000000000000e+00 0.000000000000e+00 0.000000000000e+00\n"
                         "    -1.000000000000e+04-2.000000000000e+00 0.000000000000e+00\n"
                         "     1.000000000000e+04 2.500000000000e+00 0.000000000000e+00 0.000000000000e+00\n"
                         "    " +
                         blank + " 1.000000000000e-09 2.000000000000e+00\n";
  struct Case {
    const char* name;
    std::string text;
    double fcn;            // NaN: unknown
    std::string writtenY;  // the Y line written back in the file's own version
  };
  const double nan = common::NaNValue();
  // The Y line written back ends with 19 blanks in versions 2 and 3 and stops after the third
  // value in version 4.
  const Case cases[] = {
      {"2.11, blank field", v2Head + v2Y + blank + "\n" + v2Z, nan, v2Y + blank + "\n"},
      {"2.11, trailing blanks dropped", v2Head + v2Y + "\n" + v2Z, nan, v2Y + blank + "\n"},
      {"2.11, channel 0 written", v2Head + v2Y + " 0.000000000000D+00\n" + v2Z, 0, v2Y + " 0.000000000000D+00\n"},
      {"3.04, blank field", header3("3.04", "R: GLONASS") + v3, nan,
       "    -1.000000000000D+04-2.000000000000D+00 0.000000000000D+00" + blank + "\n"},
      {"3.05, blank field",
       header3("3.05", "R: GLONASS") + v3 + "    " + blank + " 1.000000000000D-09" + blank + blank + "\n", nan,
       "    -1.000000000000D+04-2.000000000000D+00 0.000000000000D+00" + blank + "\n"},
      {"4.00, blank field", v4, nan, "    -1.000000000000e+04-2.000000000000e+00 0.000000000000e+00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Ephemeris eph;
    ASSERT_TRUE(ParseText(c.text, eph));
    ASSERT_EQ(eph.Data.size(), 1u) << log.All();
    EXPECT_TRUE(log.Warnings().empty()) << log.All();
    auto g = std::dynamic_pointer_cast<const GNavData>(eph.Data[0]);
    ASSERT_TRUE(g);
    if (std::isnan(c.fcn)) {
      EXPECT_TRUE(std::isnan(g->FCN)) << g->FCN;
      // An unknown channel adds nothing to the channel table.
      EXPECT_TRUE(eph.GloFreqNumber.empty());
    } else {
      EXPECT_EQ(g->FCN, c.fcn);
      // A channel of 0 is a real value and gets its entry under the record's PRN.
      EXPECT_EQ(eph.GloFreqNumber.at(g->Prn), c.fcn);
    }
    // The output is written in the version read, so each case expects its own layout.
    const std::string out = FormatNavRinex(eph, KeepAll());
    EXPECT_NE(out.find("\n" + c.writtenY), std::string::npos) << out;
  }
}

TEST(NavFile, GalileoDataSourceDecidesTheMessage) {
  LogCapture log;
  struct Case {
    const char* src;
    const char* msg;
    size_t warnings;
  };
  // The value written into the field before the week decides the Galileo message type; 512 is read
  // as FNAV with two warnings.
  for (const Case& c : {Case{"0.513000000000E+03", "INAV", 0}, Case{"0.258000000000E+03", "FNAV", 0},
                        Case{"0.512000000000E+03", "FNAV", 2}}) {
    SCOPED_TRACE(c.src);
    std::string e = kGPS3;
    e.replace(0, 3, "E11");
    // The field before the week, which for a Galileo record is the data source.
    e.replace(e.find("0.000000000000E+00 0.139500000000E+04"), 18, c.src);
    Ephemeris eph;
    // The log is shared across the cases, so each case counts only the messages logged since it
    // began; Count("") counts every message.
    const size_t before = log.Count("");
    ASSERT_TRUE(ParseText(header3("3.04", "E: GALILEO") + e, eph));
    ASSERT_EQ(eph.Data.size(), 1u);
    EXPECT_EQ(eph.Data[0]->GetNavDataType().MsgType.View(), c.msg);
    EXPECT_EQ(log.Count("") - before, c.warnings);
  }
}

TEST(NavFile, ToeFromWeekAndSeconds) {
  std::string g = kGPS3;
  // Toe seconds become 86400.5 and the week 2086, which starts on 2019-12-29, so Toe falls on its
  // second day.
  g.replace(g.find("0.000000000000E+00 0.782310962677E-07"), 18, "0.864005000000E+05");
  g.replace(g.find("0.139500000000E+04"), 18, "0.208600000000E+04");
  std::string c = kGPS3;
  c.replace(0, 3, "C11");
  // The BeiDou record keeps Toe seconds 0 with week 730; BeiDou weeks count from 2006-01-01, so
  // this week also starts on 2019-12-29.
  c.replace(c.find("0.139500000000E+04"), 18, "0.730000000000E+03");
  Ephemeris eph;
  ASSERT_TRUE(ParseText(header3("3.04", "M: MIXED") + g + c, eph));
  ASSERT_EQ(eph.Data.size(), 2u);
  EXPECT_EQ(eph.Data[0]->GetToe(), Time::Date(2019, 12, 30, 0, 0, 0, 0));
  EXPECT_EQ(eph.Data[1]->GetToe(), Time::Date(2019, 12, 29, 0, 0, 0, 0));
}

TEST(NavFile, LineSevenByFitInterval) {
  auto n = std::make_shared<NavData>();
  n->Prn = common::MakePRN(common::kSysBDS, 11);
  n->Satsys = n->Prn.Sys;
  n->Ttm = 100;
  n->Iodc = 12;
  // Searching back from s.size() − 2 skips the final newline and finds the one before the last
  // line, which is returned with its newline.
  const auto lastLine = [](const std::string& s) {
    const auto e = s.rfind('\n', s.size() - 2);
    return s.substr(e + 1);
  };
  EXPECT_EQ(lastLine(n->toStringNav("3.04")),
            "     1.000000000000D+02 1.200000000000D+01" + std::string(38, ' ') + "\n");
  n->Prn = common::MakePRN(common::kSysGPS, 1);
  n->Satsys = n->Prn.Sys;
  // The same values for GPS give Ttm alone and three blank fields.
  EXPECT_EQ(lastLine(n->toStringNav("3.04")), "     1.000000000000D+02" + std::string(57, ' ') + "\n");
  n->Prn = common::MakePRN(common::kSysQZS, 1);
  n->Satsys = n->Prn.Sys;
  // QZSS writes a second field of 0 where BeiDou writes Iodc.
  EXPECT_EQ(lastLine(n->toStringNav("3.04")),
            "     1.000000000000D+02 0.000000000000D+00" + std::string(38, ' ') + "\n");
}

// ---- version conversions ----

TEST(NavFile, GPSVersion2To3AndBack) {
  // A version 2 GPS file whose header has ION ALPHA and DELTA-UTC records.
  const auto path = kavro::testing::DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris v2;
  ASSERT_TRUE(ReadNavFile(path.string(), v2));
  ASSERT_FALSE(v2.HeaderData.IonAlpha.empty());
  ASSERT_FALSE(v2.HeaderData.DUTCGPS.empty());

  Ephemeris out = v2;
  out.HeaderData.Version = "3.04";
  const std::string text3 = FormatNavRinex(out, KeepAll());
  // In version 3 the ionospheric and UTC records become IONOSPHERIC CORR GPSA and GPSB and TIME
  // SYSTEM CORR GPUT, and no ION ALPHA remains.
  EXPECT_NE(text3.find("GPSA "), std::string::npos);
  EXPECT_NE(text3.find("GPSB "), std::string::npos);
  EXPECT_NE(text3.find("GPUT "), std::string::npos);
  EXPECT_EQ(text3.find("ION ALPHA"), std::string::npos);
  Ephemeris v3;
  ASSERT_TRUE(ParseText(text3, v3));
  ASSERT_EQ(v3.Data.size(), v2.Data.size());
  for (size_t i = 0; i < v2.Data.size(); ++i) ASSERT_EQ(DiffRecords(*v2.Data[i], *v3.Data[i]), "");

  Ephemeris back = v3;
  back.HeaderData.Version = "2.10";
  // The version 2 records are cleared, so the 2.10 header must be rebuilt from the version 3
  // corrections read back.
  back.HeaderData.IonAlpha.clear();
  back.HeaderData.IonBeta.clear();
  back.HeaderData.DUTCGPS.clear();
  const std::string text2 = FormatNavRinex(back, KeepAll());
  Ephemeris again;
  ASSERT_TRUE(ParseText(text2, again));
  ASSERT_EQ(again.Data.size(), v2.Data.size());
  for (size_t i = 0; i < v2.Data.size(); ++i) ASSERT_EQ(DiffRecords(*v2.Data[i], *again.Data[i]), "");
  // The coefficients survive both conversions (written with 4 decimals like the original).
  auto nums = [](const std::string& s) {
    std::vector<double> v;
    for (size_t i = 2; i + 12 <= 50; i += 12)
      v.push_back(std::stod([&] {
        std::string f = s.substr(i, 12);
        for (char& c : f) {
          if (c == 'D') c = 'E';
        }
        return f;
      }()));
    return v;
  };
  EXPECT_EQ(nums(again.HeaderData.IonAlpha), nums(v2.HeaderData.IonAlpha));
  EXPECT_EQ(nums(again.HeaderData.IonBeta), nums(v2.HeaderData.IonBeta));
  // The 9-column integer field at column 41 of DELTA-UTC, compared as a number.
  EXPECT_EQ(std::stod(again.HeaderData.DUTCGPS.substr(41, 9)), std::stod(v2.HeaderData.DUTCGPS.substr(41, 9)));
}

TEST(NavFile, GlonassVersion2To3AndBack) {
  const auto path = kavro::testing::DataFile("nav-rinex2/amel0010.21g");
  KAVRO_REQUIRE_DATA(path);
  LogCapture log;
  Ephemeris v2;
  ASSERT_TRUE(ReadNavFile(path.string(), v2));
  const size_t n = v2.Data.size();
  ASSERT_GT(n, 0u);
  // Both GLONASS layouts of version 3 are tried: 3.04 without the status line and 3.05 with it.
  for (const char* version : {"3.04", "3.05"}) {
    SCOPED_TRACE(version);
    Ephemeris out = v2;
    out.HeaderData.Version = version;
    const std::string text = FormatNavRinex(out, KeepAll());
    Ephemeris v3;
    ASSERT_TRUE(ParseText(text, v3));
    ASSERT_EQ(v3.Data.size(), n);
    for (size_t i = 0; i < n; ++i) {
      auto a = std::dynamic_pointer_cast<const GNavData>(v2.Data[i]);
      auto b = std::dynamic_pointer_cast<const GNavData>(v3.Data[i]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->Tk, b->Tk);  // seconds of the week in both
      EXPECT_EQ(a->X, b->X);
      EXPECT_EQ(a->Zv, b->Zv);
      EXPECT_EQ(a->TauN, b->TauN);
    }
    // No record lost a line on the way to version 3.
    EXPECT_EQ(log.Count("invalid GNavData"), 0u);
    // Back to 2.11: seconds of the day, three orbit lines.
    Ephemeris back = v3;
    back.HeaderData.Version = "2.11";
    const std::string text2 = FormatNavRinex(back, KeepAll());
    Ephemeris again;
    ASSERT_TRUE(ParseText(text2, again));
    // After the round trip every record matches the one first read, field by field.
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(DiffRecords(*v2.Data[i], *again.Data[i]), "");
  }
}

TEST(NavFile, GlonassSystemTimeCorrectionBetweenVersions) {
  RinexNavHeader h;
  h.Version = "3.04";
  // A version 2 CORR TO SYSTEM TIME: year, month, day and the correction.
  h.DUTCGLO = "  2021     1     1   -1.862645149231D-09                    ";
  ConvertNavHeaderCorrections(h);
  ASSERT_EQ(h.TimeSystemCorr.size(), 1u);
  // 2021-01-01 is day 5 of GPS week 2138.
  EXPECT_TRUE(h.TimeSystemCorr[0].starts_with("GLUT -1.8626451492D-09 0.000000000D+00 432000 2138"))
      << h.TimeSystemCorr[0];
  RinexNavHeader back;
  back.Version = "2.11";
  back.TimeSystemCorr = h.TimeSystemCorr;
  ConvertNavHeaderCorrections(back);
  // The date columns of the record read back match the record converted.
  EXPECT_EQ(back.DUTCGLO.substr(0, 21), h.DUTCGLO.substr(0, 21));
  // Version 3 keeps 10 decimals, so −1.8626451492e−09 differs from the original by 3.1e−19, within
  // the 1e−18 allowed.
  EXPECT_NEAR(*utils::Str2float(back.DUTCGLO.substr(21, 19)), -1.862645149231e-09, 1e-18);
}

TEST(NavFile, DroppedHeaderCorrectionsAreNamed) {
  LogCapture log;
  RinexNavHeader h;
  h.Version = "2.11";
  h.IonCorr = {"GAL    1.0000D+02  0.0000D+00  0.0000D+00  0.0000D+00       "};
  ConvertNavHeaderCorrections(h);
  // A Galileo ionospheric record has no version 2 form, and the warning names its label with the
  // system.
  EXPECT_EQ(log.Count("'IONOSPHERIC CORR GAL' cannot be written in RINEX version 2.11"), 1u) << log.All();
}

// Which correction a version 2 record holds depends on the system of the file: the Galileo
// ION ALPHA is the NeQuick-G set (no ION BETA), the CORR TO SYSTEM TIME of an SBAS file no
// GLONASS offset. What a version holds is converted, what it cannot hold is named.
TEST(NavFile, HeaderCorrectionsByTheSystemOfTheFile) {
  // The GLUT record that the corr line below becomes at version 3 in a file that can hold it.
  const std::string glut = "GLUT -1.8626451492D-09 0.000000000D+00 432000 2138          ";
  const std::string corr = "  2021     1     1   -1.862645149231D-09                    ";
  struct Case {
    const char* name;
    SatSys sys;
    const char* version;
    std::function<void(RinexNavHeader&)> set;
    std::vector<std::string> ionCorr, timeSystemCorr;
    std::string dutcGlo;
    std::vector<std::string> warnings;
  };
  // Version 3 Galileo ION ALPHA becomes GAL with a fourth coefficient of 0 and ION BETA is
  // dropped; an SBAS CORR TO SYSTEM TIME is kept but not converted; a GLONASS file turns GLUT into
  // a version 2 record padded with zeros after its 10 decimals.
  const Case cases[] = {
      {"Galileo ION ALPHA and ION BETA at 3.04",
       common::kSysGAL,
       "3.04",
       [](RinexNavHeader& h) {
         h.IonAlpha = "    4.9250D+01  2.0703D-01  4.0283D-03                      ";
         h.IonBeta = "    0.1000D+00  0.0000D+00  0.0000D+00  0.0000D+00          ";
       },
       {"GAL    4.9250D+01  2.0703D-01  4.0283D-03  0.0000D+00       "},
       {},
       "",
       {"header record 'ION BETA' cannot be written in RINEX version 3.04 and is dropped\n"}},
      {"SBAS CORR TO SYSTEM TIME at 3.04",
       common::kSysSBS,
       "3.04",
       [&](RinexNavHeader& h) { h.DUTCGLO = corr; },
       {},
       {},
       corr,
       {"header record 'CORR TO SYSTEM TIME' cannot be written in RINEX version 3.04 and is dropped\n"}},
      {"SBAS CORR TO SYSTEM TIME at 2.11",
       common::kSysSBS,
       "2.11",
       [&](RinexNavHeader& h) { h.DUTCGLO = corr; },
       {},
       {},
       corr,
       {}},
      {"GLUT in an SBAS file at 2.11",
       common::kSysSBS,
       "2.11",
       [&](RinexNavHeader& h) { h.TimeSystemCorr = {glut}; },
       {},
       {glut},
       "",
       {"header record 'TIME SYSTEM CORR GLUT' cannot be written in RINEX version 2.11 and is dropped\n"}},
      {"GLUT in a GLONASS file at 2.11",
       common::kSysGLO,
       "2.11",
       [&](RinexNavHeader& h) { h.TimeSystemCorr = {glut}; },
       {},
       {glut},
       "  2021     1     1   -1.862645149200D-09                    ",
       {}},
      {"CORR TO SYSTEM TIME in a mixed file at 3.04",
       common::kSysMixed,
       "3.04",
       [&](RinexNavHeader& h) { h.DUTCGLO = corr; },
       {},
       {glut},
       corr,
       {}},
      {"D-UTC at 3.04",
       common::kSysSBS,
       "3.04",
       [](RinexNavHeader& h) { h.DUTCGEO = "    0.133179128170D-06 0.107469588780D-12  552960 1345 EGNOS  0"; },
       {},
       {},
       "",
       {"header record 'D-UTC A0,A1,T,W,S,U' cannot be written in RINEX version 3.04 and is dropped\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RinexNavHeader h;
    h.Version = c.version;
    h.SatSys = c.sys;
    // The case's header records are set after the version and system, then converted once.
    c.set(h);
    ConvertNavHeaderCorrections(h);
    // Records already in the target version's form stay as they are, even when the record made
    // from them is dropped.
    EXPECT_EQ(h.IonCorr, c.ionCorr);
    EXPECT_EQ(h.TimeSystemCorr, c.timeSystemCorr);
    EXPECT_EQ(h.DUTCGLO, c.dutcGlo);
    EXPECT_EQ(log.Messages(), c.warnings);
  }
}

// Numbers no broadcast orbit has (found by fuzzing with UBSan): the time arithmetic and the
// integer conversions they would go through are never reached; the record is dropped with a
// warning naming the file, and the records around it stay.
TEST(NavFile, ImplausibleRecordsAreDroppedWithAWarning) {
  std::string week = kGPS3;
  week.replace(0, 3, "G02");
  // A week of 1e80 cannot become a time, so G02 is dropped.
  week.replace(week.find(" 0.139500000000E+04"), 19, " 0.100000000000E+81");
  std::string fcn = kGLO3;
  fcn.replace(0, 3, "R06");
  // The channel number, replaced by −2e80, is out of range, so R06 is dropped.
  fcn.replace(fcn.find(" 0.100000000000E+01\n     0.100000000000E+05"), 19, "-0.200000000000E+81");
  // Seen in real files (brdc0910.09g): negative channels written as unsigned bytes. Kept.
  std::string wrapped = kGLO3;
  wrapped.replace(0, 3, "R07");
  wrapped.replace(wrapped.find(" 0.100000000000E+01\n     0.100000000000E+05"), 19, " 0.253000000000E+03");
  std::string src = kGPS3;
  src.replace(0, 3, "E11");
  // The Galileo data source becomes 1e80.
  src.replace(src.find(" 0.000000000000E+00 0.139500000000E+04"), 19, " 0.100000000000E+81");
  kavro::testing::TempDir dir;
  const auto path = (dir / "absurd.rnx").string();
  kavro::testing::WriteFileText(path, header3("3.04", "M: MIXED") + kGPS3 + week + kGLO3 + fcn + wrapped + src);
  LogCapture log;
  Ephemeris eph;
  ASSERT_TRUE(ReadNavFile(path, eph));
  std::vector<std::string> kept;
  for (const auto& r : eph.Data) kept.push_back(r->GetPRN().String());
  // Each absurd record is dropped on its own; the records around them are kept in order.
  EXPECT_EQ(kept, (std::vector<std::string>{"G01", "R05", "R07"}));
  EXPECT_EQ(log.Count(path + ": navigation record dropped: PRN='G02'"), 1u) << log.All();
  EXPECT_EQ(log.Count("week 1e+80 and seconds of week 0 out of range"), 1u) << log.All();
  EXPECT_EQ(log.Count(path + ": navigation record dropped: PRN='R06'"), 1u) << log.All();
  EXPECT_EQ(log.Count("frequency channel number -2e+80 out of range"), 1u) << log.All();
  EXPECT_EQ(log.Count(path + ": navigation record dropped: PRN='E11'"), 1u) << log.All();
  EXPECT_EQ(log.Count("data source 1e+80 out of range"), 1u) << log.All();
  // The two GLONASS records kept give one channel table entry.
  EXPECT_EQ(eph.GloFreqNumber.size(), 1u);
}

// Header time corrections between the version 2 and 3 layouts go through integer fields: a
// blank, unreadable or absurd value drops the correction with a warning.
TEST(NavFile, HeaderCorrectionsWithValuesNoFieldHolds) {
  struct Case {
    const char* name;
    std::string version;
    std::function<void(RinexNavHeader&)> set;
    const char* warning;
  };
  const Case cases[] = {
      {"GPUT week 1e80", "2.11",
       [](RinexNavHeader& h) { h.TimeSystemCorr = {"GPUT  0.1000000000D-08 0.100000000D-12 61440 1e80            "}; },
       "header record 'TIME SYSTEM CORR' holds a value that cannot be converted and is dropped"},
      {"GLUT seconds NaN", "2.11",
       [](RinexNavHeader& h) { h.TimeSystemCorr = {"GLUT  0.1000000000D-08 0.000000000D+00   nan 2138            "}; },
       "header record 'TIME SYSTEM CORR' holds a value that cannot be converted and is dropped"},
      {"DELTA-UTC reference time 1e80", "3.04",
       [](RinexNavHeader& h) { h.DUTCGPS = "    0.100000000000D-08 0.100000000000D-12     1e80     2138           "; },
       "header record 'DELTA-UTC: A0,A1,T,W' holds a value that cannot be converted and is dropped"},
      {"CORR TO SYSTEM TIME in year 1e80", "3.04",
       [](RinexNavHeader& h) { h.DUTCGLO = "  1e80     1     1   -1.862645149231D-09                    "; },
       "header record 'CORR TO SYSTEM TIME' holds a value that cannot be converted and is dropped"},
      {"ION ALPHA infinite", "3.04",
       [](RinexNavHeader& h) { h.IonAlpha = "    0.1118D-07       inf   -0.5960D-07 -0.5960D-07          "; },
       "header record 'ION ALPHA' holds a value that cannot be converted and is dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RinexNavHeader h;
    h.Version = c.version;
    c.set(h);
    ConvertNavHeaderCorrections(h);
    EXPECT_EQ(log.Count(c.warning), 1u) << log.All();
    // Converting to 2.11 must leave no version 2 record built from the dropped value, and
    // converting to 3.04 no version 3 record.
    if (c.version == "2.11") {
      EXPECT_TRUE(h.DUTCGPS.empty());
      EXPECT_TRUE(h.DUTCGLO.empty());
    } else {
      EXPECT_TRUE(h.TimeSystemCorr.empty());
      EXPECT_TRUE(h.IonCorr.empty());
    }
  }
}

// ---- writer ----

Ephemeris mixedSet(const std::string& version) {
  // One GPS and one GLONASS record with the same epoch: enough to make a mixed file.
  const auto g = std::make_shared<NavData>();
  g->Prn = common::MakePRN(common::kSysGPS, 5);
  g->Satsys = g->Prn.Sys;
  g->Toc = Time::Date(2020, 1, 1, 0, 0, 0, 0);
  g->NavDataType_ = common::kEphGPSLNAV;
  const auto r = std::make_shared<GNavData>();
  r->Prn = common::MakePRN(common::kSysGLO, 1);
  r->Satsys = r->Prn.Sys;
  r->Toc = g->Toc;
  r->NavDataType_ = common::kEphGLOFDMA;
  Ephemeris e;
  e.HeaderData.Version = version;
  e.HeaderData.FileType = "N";
  e.Data = {g, r};
  return e;
}

TEST(NavWriter, MixedVersion2IsRaisedTo304) {
  struct Case {
    const char* version;
    std::vector<common::SatSys> incl;
    std::string wantVersion;
    char wantSys;
    size_t warnings;
  };
  // A mixed set cannot be written as version 2, so the version becomes 3.04 with two warnings;
  // with only GPS selected 2.11 stays, with system G.
  const Case cases[] = {
      {"2.11", {}, "3.04", 'M', 2},
      {"2.10", {}, "3.04", 'M', 2},
      {"2.12", {}, "3.04", 'M', 2},  // a version 2 layout cannot name the systems either
      {"2.11", {common::kSysGPS}, "2.11", 'G', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    LogCapture log;
    Ephemeris e = mixedSet(c.version);
    auto o = KeepAll();
    o.InclSat = c.incl;
    const std::string text = FormatNavRinex(e, o);
    // FormatNavRinex changes the header of the set it writes.
    EXPECT_EQ(e.HeaderData.Version, c.wantVersion);
    EXPECT_EQ(e.HeaderData.SatSys.Char(), c.wantSys);
    // The two warnings are one of each kind.
    EXPECT_EQ(log.Count("changed RINEX version to v3.04"), c.warnings / 2);
    // The warning names the version asked, 2.12 included.
    EXPECT_EQ(log.Count(Sprintf("Multi-GNSS data found but RINEX v%s does not support multi-GNSS navigation file.",
                                c.version)),
              c.warnings / 2);
    Ephemeris back;
    // Whatever the version chosen, the text must read back with every record written.
    auto st = ParseText(text, back);
    ASSERT_TRUE(st) << st.error().What() << "\n" << text;
    EXPECT_EQ(back.Data.size(), e.Data.size());
  }
}

TEST(NavWriter, SelectionAndLegacyMessageTypes) {
  auto mk = [](SatSys sys, int num, const char* msg, Time toc) {
    auto n = std::make_shared<NavData>();
    n->Prn = common::MakePRN(sys, num);
    n->Satsys = sys;
    n->Toc = toc;
    n->NavDataType_ = EphType(sys, msg);
    return n;
  };
  const Time t0 = Time::Date(2020, 1, 1, 0, 0, 0, 0);
  Ephemeris e;
  e.HeaderData.Version = "3.04";
  // GPS CNAV and BeiDou CNAV-1 have no version 3 form; G07 is one second before the start time;
  // G12 is excluded by PRN.
  e.Data = {mk(common::kSysGPS, 5, "LNAV", t0),  mk(common::kSysGPS, 5, "CNAV", t0),
            mk(common::kSysBDS, 6, "D1", t0),    mk(common::kSysBDS, 1, "D2", t0),
            mk(common::kSysBDS, 20, "CNV1", t0), mk(common::kSysGPS, 7, "LNAV", t0.Add(-kSecond)),
            mk(common::kSysGPS, 12, "LNAV", t0)};
  e.STO.resize(1);
  auto o = KeepAll();
  o.Stime = t0;
  o.ExclPRN = {common::MakePRN(common::kSysGPS, 12)};
  FormatNavRinex(e, o);
  // Writing removes from the set the records it leaves out: only GPS LNAV, BeiDou D1 and BeiDou D2
  // remain, in their order.
  ASSERT_EQ(e.Data.size(), 3u);
  EXPECT_EQ(e.Data[0]->GetNavDataType(), common::kEphGPSLNAV);
  EXPECT_EQ(e.Data[1]->GetNavDataType(), common::kEphBDSD1);
  EXPECT_EQ(e.Data[2]->GetNavDataType(), common::kEphBDSD2);
  // Version 3 has no STO records, so they are cleared.
  EXPECT_TRUE(e.STO.empty());

  Ephemeris none = mixedSet("3.04");
  auto o2 = KeepAll();
  // Both filters apply together: G05 is not a GLONASS satellite and R01 is not in the PRN list, so
  // no record passes.
  o2.InclPRN = {common::MakePRN(common::kSysGPS, 5)};
  o2.InclSat = {common::kSysGLO};
  LogCapture log;
  const std::string text = FormatNavRinex(none, o2);
  EXPECT_TRUE(none.Data.empty());
  EXPECT_EQ(log.Count("no ephemeris data"), 1u);
  // With no records the header is still written, with a blank system.
  EXPECT_NE(text.find("     3.04           N                                       RINEX VERSION / TYPE"),
            std::string::npos)
      << text;
}

TEST(NavWriter, FilesAreWrittenWholeOrNotAtAll) {
  kavro::testing::TempDir dir;
  Ephemeris e = mixedSet("3.04");
  const auto good = dir / "out.rnx";
  ASSERT_TRUE(OutputNavRinex(good.string(), e, KeepAll()));
  EXPECT_NE(kavro::testing::ReadFileText(good).find("END OF HEADER"), std::string::npos);
  Ephemeris e2 = mixedSet("3.04");
  // The parent directory does not exist, so the write fails and the error names the path.
  auto st = OutputNavRinex((dir / "missing" / "out.rnx").string(), e2, KeepAll());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().What().find("missing/out.rnx"), std::string::npos);
  // The directory holds only out.rnx: a failed write leaves no file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A device is written in place: the temporary-and-rename route would replace the device node.
TEST(NavWriter, DevicesAreWrittenInPlace) {
  struct Case {
    const char* path;
    const char* wantErr;  // "" = success
  };
  // /dev/null takes everything; /dev/full fails every write, and the error starts with the path.
  for (const Case& c : {Case{"/dev/null", ""}, Case{"/dev/full", "failed to write '/dev/full': "}}) {
    SCOPED_TRACE(c.path);
    // GTEST_SKIP leaves the whole test, so a system without one device runs no case after it.
    if (!std::filesystem::is_character_file(c.path)) GTEST_SKIP() << "no " << c.path;
    Ephemeris e = mixedSet("3.04");
    auto st = OutputNavRinex(c.path, e, KeepAll());
    // An empty wantErr means success is expected.
    if (*c.wantErr == 0) {
      EXPECT_TRUE(st) << st.error().What();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What().rfind(c.wantErr, 0), 0u) << st.error().What();
    }
    // The path is still a device after the write.
    EXPECT_TRUE(std::filesystem::is_character_file(c.path));
  }
}

// ---- files ----

TEST(NavFiles, MergeRulesAndMissingFiles) {
  LogCapture log;
  // An empty list of files gives an empty set.
  EXPECT_EQ(ReadNavFilesParallel({}).Len(), 0u);
  const auto a = kavro::testing::DataFile("nav-rinex2/CGIM0440.16N");  // header only
  const auto b = kavro::testing::DataFile("nav-rinex2/07590920.05n");
  const auto c = kavro::testing::DataFile("nav-rinex2/30400920.05n");
  KAVRO_REQUIRE_DATA(a);
  KAVRO_REQUIRE_DATA(b);
  KAVRO_REQUIRE_DATA(c);
  Ephemeris eb, ec;
  ASSERT_TRUE(ReadNavFile(b.string(), eb));
  ASSERT_TRUE(ReadNavFile(c.string(), ec));
  // A header-only file, a missing file and two files with records: the missing file costs a
  // warning, not the merge.
  const Ephemeris m = ReadNavFilesParallel({a.string(), "/no/such/file.21n", b.string(), c.string()});
  EXPECT_EQ(log.Count("failed to read navfile: file='/no/such/file.21n'"), 1u);
  // The records of both readable files are all kept, b's before c's.
  EXPECT_EQ(m.Data.size(), eb.Data.size() + ec.Data.size());
  EXPECT_EQ(m.Header, eb.Header);  // from the first file that yields a record
  EXPECT_EQ(m.Data.front(), m.Data.front());
  // c's records start right after b's in the merged set.
  EXPECT_EQ(DiffRecords(*m.Data[eb.Data.size()], *ec.Data[0]), "");
  EXPECT_FALSE(m.PRNList.empty());
}

TEST(NavHeader, LabelsAndEdgeCases) {
  LogCapture log;
  // Two duplicate TIME SYSTEM CORR and IONOSPHERIC CORR records, two unknown labels out of order,
  // and a MERGED FILE record that cannot be read.
  const std::string text = HeaderLine("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") +
                           HeaderLine("pgm", "PGM / RUN BY / DATE") +
                           HeaderLine("GPGA  0.1000000000E-08 0.000000000E+00 147456 1395", "TIME SYSTEM CORR") +
                           HeaderLine("GPGA  0.1000000000E-08 0.000000000E+00 147456 1395", "TIME SYSTEM CORR") +
                           HeaderLine("GPSA   0.1025E-07  0.7451E-08 -0.5960E-07 -0.5960E-07", "IONOSPHERIC CORR") +
                           HeaderLine("GPSA   0.1025E-07  0.7451E-08 -0.5960E-07 -0.5960E-07", "IONOSPHERIC CORR") +
                           HeaderLine("zzz", "ZLABEL") + HeaderLine("aaa", "ALABEL") +
                           HeaderLine("       x3", "MERGED FILE") + HeaderLine("    18", "LEAP SECONDS") +
                           HeaderLine("", "END OF HEADER");
  Ephemeris eph;
  ASSERT_TRUE(ParseText(text, eph));
  EXPECT_EQ(log.Count("'MERGED FILE'"), 1u);  // a broken optional record is a warning
  const auto& h = eph.HeaderData;
  EXPECT_EQ(h.SatSys.Char(), 'M');
  EXPECT_EQ(h.LeapSeconds.LeapSec, 18);
  const auto out = h.ToStringRinex();
  std::string all;
  for (const auto& l : out) all += l + "\n";
  // The system is written with its name, so "M: MIXED" comes back as "M: Mixed".
  EXPECT_NE(all.find("M: Mixed            RINEX VERSION / TYPE"), std::string::npos) << all;
  EXPECT_EQ(log.Count("the GPGA label was replaced by GAGP"), 1u);
  // Unknown labels are written in alphabetical order.
  EXPECT_LT(all.find("'ALABEL'"), all.find("'ZLABEL'"));
  size_t n = 0;
  // The duplicate GPGA records become one GAGP record.
  for (size_t p = all.find("GAGP"); p != std::string::npos; p = all.find("GAGP", p + 1)) ++n;
  EXPECT_EQ(n, 1u);
  n = 0;
  // The duplicate GPSA records become one.
  for (size_t p = all.find("GPSA"); p != std::string::npos; p = all.find("GPSA", p + 1)) ++n;
  EXPECT_EQ(n, 1u);
  EXPECT_NE(all.find("    18" + std::string(54, ' ') + "LEAP SECONDS"), std::string::npos) << all;

  RinexNavHeader glo;
  // A version 2 GLONASS header with no records is read into the same set.
  ASSERT_TRUE(ParseText(
      HeaderLine("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE") + HeaderLine("", "END OF HEADER"),
      eph));
  // The file type is N and the system R, though the version line says G: GLONASS NAV DATA.
  EXPECT_EQ(eph.HeaderData.FileType, "N");
  EXPECT_EQ(eph.HeaderData.SatSys.Char(), 'R');
  // Written back, the version line keeps its version 2 form.
  EXPECT_TRUE(
      eph.HeaderData.PrintHeader("RINEX VERSION / TYPE").starts_with("     2.11           G: GLONASS NAV DATA"));
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

TEST(NavFile, DuplicatesFromRepeatedFilesAreRemovedBeforeConversion) {
  for (const char* f : {"nav-rinex2/07590920.05n", "nav-rinex2/amel0010.21g"}) {
    SCOPED_TRACE(f);
    const auto path = kavro::testing::DataFile(f);
    KAVRO_REQUIRE_DATA(path);
    Ephemeris one;
    ASSERT_TRUE(ReadNavFile(path.string(), one));
    // Reading the same file twice gives every record twice.
    Ephemeris twice = ReadNavFilesParallel({path.string(), path.string()});
    ASSERT_EQ(twice.Data.size(), 2 * one.Data.size());
    // DeleteDuplNav must leave one of each before the set is written as 3.05.
    twice.DeleteDuplNav();
    ASSERT_EQ(twice.Data.size(), one.Data.size());
    twice.HeaderData.Version = "3.05";
    Ephemeris back;
    ASSERT_TRUE(ParseText(FormatNavRinex(twice, KeepAll()), back));
    ASSERT_EQ(back.Data.size(), one.Data.size());
    // Each record read back from version 3.05 matches the one read from the single file.
    for (size_t i = 0; i < one.Data.size(); ++i) ASSERT_EQ(DiffRecords(*one.Data[i], *back.Data[i]), "");
  }
}

}  // namespace
}  // namespace kavro::rinex
