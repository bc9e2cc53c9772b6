// The epoch scanner on small texts cut to show one rule each, and on the damaged files of the
// shared edge-case set.

#include "rinex/obs/obs_scanner.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "logger/logger.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"

namespace kavro::rinex {
namespace {

using testing::LogCapture;

using testing::HeaderLine;

std::string header3(std::string_view version = "3.04", std::string_view timeSys = "GPS") {
  std::string h;
  h += HeaderLine("     " + std::string(version) + "           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  h += HeaderLine("G    3 C1C L1C S1C", "SYS / # / OBS TYPES");
  h += HeaderLine("R    2 C1C L1C", "SYS / # / OBS TYPES");
  h += HeaderLine("  2020     1     1     0     0    0.0000000     " + std::string(timeSys), "TIME OF FIRST OBS");
  h += HeaderLine("", "END OF HEADER");
  return h;
}

std::string header2(int ncodes = 3) {
  static const char* codes[] = {"C1", "L1", "L2", "P2", "S1", "S2", "D1"};
  std::string t = "     " + std::to_string(ncodes);
  t = t.substr(t.size() - 6);
  for (int i = 0; i < ncodes; ++i) t += std::string("    ") + codes[i];
  std::string h;
  h += HeaderLine("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE");
  h += HeaderLine(t, "# / TYPES OF OBSERV");
  h += HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
  h += HeaderLine("", "END OF HEADER");
  return h;
}

// One observation field: the value right-aligned in 14 columns, then LLI and SS.
std::string fld(std::string_view value, char lli = ' ', char ss = ' ') {
  // `value` must fit in 14 columns. A blank LLI or SS is a ' ' character, not an omitted one.
  std::string f(14 - value.size(), ' ');
  f += value;
  f += lli;
  f += ss;
  return f;
}

// A RINEX 2 epoch line with the clock offset in columns 69-80.
std::string epoch2(std::string_view head, std::string_view clock) {
  // `head` is padded to 68 columns and `clock` is right-aligned in 12, so it must be at most 12
  // characters.
  std::string l(head);
  l.resize(68, ' ');
  std::string c(12 - clock.size(), ' ');
  return l + c + std::string(clock) + "\n";
}

// A setup error fails the test but the scan still runs. The name set here is the one warnings
// quote, as in "test.rnx:8: ...".
ObsD scan(const std::string& text) {
  utils::MemorySource src(text);
  RinexObsScanner sc(src);
  EXPECT_FALSE(sc.SetupErr().has_value()) << (sc.SetupErr() ? sc.SetupErr()->What() : "");
  sc.SetName("test.rnx");
  return sc.ScanAllEpochs();
}

// g1 fills all three GPS codes and g2 the first two; r1 has both GLONASS values. The sats counts
// include satellites whose values were all unreadable.
TEST(RinexObsScannerTest, Rinex3Records) {
  const std::string g1 = "G01  20000000.123 6 105000000.12345        45.000";
  const std::string g2 = "G02  21000000.456   105100000.678          40.500";
  const std::string r1 = "R05  19000000.000    99000000.000  ";
  struct Case {
    const char* name;
    std::string body;
    size_t epochs;
    std::vector<size_t> sats;  // satellites per epoch
    const char* warning;       // expected in the log, or nullptr for none at all
  };
  const Case cases[] = {
      {"plain", "> 2020 01 01 00 00  0.0000000  0  2\n" + g1 + "\n" + g2 + "\n", 1, {2}, nullptr},
      {"event flag 4 with two lines",
       "> 2020 01 01 00 00  0.0000000  4  2\nA COMMENT LINE\nANOTHER\n> 2020 01 01 00 00 30.0000000  0  1\n" + g1 +
           "\n",
       // clang-format off
       1, {1}, nullptr},
      {"event flag 2 with count 0", "> 2020 01 01 00 00  0.0000000  2  0\n> 2020 01 01 00 00 30.0000000  0  1\n" + g1 + "\n",
       1, {1}, nullptr},
      // clang-format on
      {"seconds 60 make the record unreadable",
       "> 2020 01 01 00 00 60.0000000  0  1\n" + g1 + "\n> 2020 01 01 00 01 30.0000000  0  1\n" + g2 + "\n",
       1,
       {1},
       "failed to parse epoch record"},
      {"record line of 30 characters",
       "> 2020 01 01 00 00  0.00000\n" + g1 + "\n> 2020 01 01 00 01 30.0000000  0  1\n" + g2 + "\n",
       1,
       {1},
       "too short msg"},
      {"letters in a value drop the satellite",
       "> 2020 01 01 00 00  0.0000000  0  2\nG01" + fld("20000000.123") + fld("abc") + "\n" + g2 + "\n",
       1,
       {1},
       "skipped invalid data at '2020-01-01 00:00:00'"},
      {"record met among the satellite lines ends the record",
       "> 2020 01 01 00 00  0.0000000  0  3\n" + g1 + "\n> 2020 01 01 00 00 30.0000000  0  2\n" + g2 + "\n" + r1 + "\n",
       // clang-format off
       2, {1, 2}, "announces 3 satellites but a new record starts"},
      {"input ends inside an epoch", "> 2020 01 01 00 00  0.0000000  0  1\n" + g1 + "\n> 2020 01 01 00 00 30.0000000  0  3\n" + g2 + "\n",
       1, {1}, "input ends inside the epoch at '2020-01-01 00:00:30'"},
      {"satellite of a system without list kept empty", "> 2020 01 01 00 00  0.0000000  0  2\nE11  20000000.123\n" + g1 + "\n", 1,
       {2}, nullptr},
      {"only satellites of a system without list: an epoch of no values", "> 2020 01 01 00 00  0.0000000  0  1\nE11  20000000.123\n",
       1, {1}, nullptr},
      // clang-format on
      {"record found inside a line after a bad record",
       "> 2020 01 01 00 00 61.0000000  0  1\n" + g1 + "\nxx> 2020 01 01 00 00 30.0000000  0  1\n" + g2 + "\n",
       1,
       {1},
       "epoch record identifier '>' was found in the middle of the line."},
      {"junk between records",
       "> 2020 01 01 00 00  0.0000000  0  1\n" + g1 + "\nJUNK LINE\n> 2020 01 01 00 00 30.0000000  0  1\n" + g2 + "\n",
       2,
       {1, 1},
       "skipped 1 lines that belong to no valid epoch record"},
      // A damaged count must not swallow the epochs that follow.
      {"event record claiming 999 lines ends at the next record",
       // clang-format off
       "> 2020 01 01 00 00  0.0000000  0  1\n" + g1 + "\n>                              4999\nA COMMENT LINE\n"
       "> 2020 01 01 00 00 30.0000000  0  1\n" + g2 + "\n> 2020 01 01 00 01  0.0000000  0  2\n" + g1 + "\n" + r1 + "\n",
       3, {1, 1, 2}, "test.rnx:8: event record announces 999 lines but a new record starts at line 10"},
      // clang-format on
      // The epoch's only satellite holds no value: nothing to copy into the epoch's block.
      {"only satellite of a system without list",
       "> 2020 01 01 00 00  0.0000000  0  1\nE11  20000000.123\n",
       1,
       {1},
       nullptr},
  };
  // Each case gets a fresh log capture, so a warning from one case cannot satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ObsD obs = scan(header3() + c.body);
    ASSERT_EQ(obs.Data.size(), c.epochs);
    // Only the epochs listed in `sats` are checked; `epochs` has already fixed their number.
    for (size_t i = 0; i < c.sats.size(); ++i) EXPECT_EQ(obs.Data[i].Satobss.size(), c.sats[i]);
    // With no warning expected the log must be entirely empty, not merely free of this text.
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.All();
    } else {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    }
  }
}

TEST(RinexObsScannerTest, Rinex3Fields) {
  LogCapture log;
  // Version 4.02 with a clock of -0.123456789012 at column 41 and picoseconds from column 57. The
  // second record puts "12 45" at the same column through 22 blanks after its count.
  ObsD obs = scan(header3("4.02") + "> 2020 01 01 00 00  0.0000000  0  3      -0.123456789012 12345\n" + "G01" +
                  fld("20000000.123", ' ', '6') + fld("105000000.123", '4', '5') + "\n" +  // ends after code 2
                  "G02" + fld("", '1') + fld("", ' ', '9') + "\n" +                        // blank values with flags
                  "R05" + fld("19000000.000", '9') + fld("99000000.000") + "\n" +          // LLI 9 is invalid
                  "> 2020 01 01 00 00 30.0000000  0  1" + std::string(22, ' ') + "12 45\n" + "G01" +
                  fld("20000000.123") + "\n");
  ASSERT_EQ(obs.Data.size(), 2u);
  const ObsData& e = obs.Data[0];
  EXPECT_DOUBLE_EQ(e.ClkOffset, -0.123456789012);
  EXPECT_EQ(e.PicoSec.View(), "12345");
  ASSERT_EQ(e.Satobss.size(), 3u);
  const SatObs& g1 = e.Satobss[0];
  ASSERT_EQ(g1.size(), 3u);
  EXPECT_EQ(g1.Data()[0], 20000000.123);
  // In RINEX 3 a blank LLI reads as 0; in RINEX 2 it stays ' ', as Rinex2Fields shows.
  EXPECT_EQ(g1.LLI(0), 0);
  EXPECT_EQ(g1.SS(0), '6');
  EXPECT_EQ(g1.Data()[1], 105000000.123);
  EXPECT_EQ(g1.LLI(1), '4');
  EXPECT_EQ(g1.SS(1), '5');
  // G01's line ends after its second field, so the third code has no value.
  EXPECT_TRUE(std::isnan(g1.Data()[2]));
  const SatObs& g2 = e.Satobss[1];
  EXPECT_TRUE(std::isnan(g2.Data()[0]));
  EXPECT_EQ(g2.LLI(0), '1');  // a blank value keeps its LLI in RINEX 3
  EXPECT_EQ(g2.SS(1), '9');
  const SatObs& r5 = e.Satobss[2];
  EXPECT_EQ(r5.Data()[0], 19000000.0);
  EXPECT_EQ(r5.LLI(0), 0);  // invalid LLI emptied, value kept
  EXPECT_TRUE(log.Contains("invalid LLI")) << log.All();
  // The second record has no clock, so its offset is NaN; its unreadable picoseconds are dropped
  // with a warning.
  EXPECT_TRUE(std::isnan(obs.Data[1].ClkOffset));
  EXPECT_TRUE(obs.Data[1].PicoSec.empty());
  EXPECT_TRUE(log.Contains("non-numeric characters are included in the pico-second record: s='12 45'"));
}

// Epoch times come back in GPS time: GLONASS 2016-12-31 23:59:59 plus 17 s gives 00:00:16; after
// the leap second the offset is 18 s. BDT adds 14 s, and Galileo time keeps the clock reading down
// to its fraction.
TEST(RinexObsScannerTest, TimeSystems) {
  struct Case {
    const char* name;
    const char* sys;
    const char* epoch;
    Time want;
  };
  const Case cases[] = {
      {"GLONASS before a leap second", "GLO", "> 2016 12 31 23 59 59.0000000  0  1",
       Time::Date(2017, 1, 1, 0, 0, 16, 0)},
      {"GLONASS after it", "GLO", "> 2017 01 01 00 00  0.0000000  0  1", Time::Date(2017, 1, 1, 0, 0, 18, 0)},
      {"BeiDou", "BDT", "> 2020 01 01 00 00  0.0000000  0  1", Time::Date(2020, 1, 1, 0, 0, 14, 0)},
      {"Galileo unchanged", "GAL", "> 2020 01 01 00 00  0.1234567  0  1", Time::Date(2020, 1, 1, 0, 0, 0, 123456700)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes only the header's time system; the record's one satellite line is the
    // same.
    ObsD obs = scan(header3("3.04", c.sys) + c.epoch + "\nG01  20000000.123\n");
    ASSERT_EQ(obs.Data.size(), 1u);
    EXPECT_EQ(obs.Data[0].TT, c.want);
  }
}

// sats14 puts 12 IDs on the epoch line and 2 on a continuation line from column 32. With three
// codes each of the 14 satellites takes one value line.
TEST(RinexObsScannerTest, Rinex2Records) {
  const std::string sats14 =
      " 20  1  1  0  0  0.0000000  0 14G01G02G03G04G05G06G07G08G09G10G11G12\n"
      "                                G13G14\n";
  std::string obs14;
  for (int i = 0; i < 14; ++i) obs14 += "  20000000.123 6 105000000.12345\n";
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    size_t epochs;
    std::vector<size_t> sats;
    const char* warning;
  };
  // Two-digit years are read as 1980-2079, so 99 is 1999 and 80 to 79 are the ends of the range. A
  // satellite that cannot be read drops its epoch, and the search says where valid data starts
  // again. A date that is not valid, or seconds of 1e300, makes the epoch line and its value line
  // "2 lines" skipped.
  const Case cases[] = {
      // clang-format off
      {"year 99 and three satellites", header2(),
       " 99  1  1  0  0  0.0000000  0  3G01G02G03\n  1.000\n  2.000\n  3.000\n", 1, {3}, nullptr},
      // clang-format on
      {"satellite list continued", header2(), sats14 + obs14, 1, {14}, nullptr},
      {"seven codes take two lines",
       header2(7),
       " 20  1  1  0  0  0.0000000  0  1G01\n  1.000           2.000           3.000           4.000           5.000\n"
       "  6.000           7.000\n",
       1,
       {1},
       nullptr},
      {"event flag 4 with a time tag",
       header2(),
       " 20  1  1  0  0  0.0000000  4  2\nFIRST COMMENT                                               COMMENT\n"
       // clang-format off
       "SECOND                                                      COMMENT\n 20  1  1  0  0 30.0000000  0  1G01\n  1.000\n",
       1, {1}, nullptr},
      {"count 0 passed over", header2(), " 20  1  1  0  0  0.0000000  0  0\n 20  1  1  0  0 30.0000000  0  1G01\n  1.000\n", 1,
       {1}, nullptr},
      {"unreadable satellite drops the epoch", header2(),
       " 20  1  1  0  0  0.0000000  0  1X05\n  1.000\n 20  1  1  0  0 30.0000000  0  1G01\n  1.000\n", 1, {1},
       "found valid data from t='2020-01-01 00:00:30'"},
      {"system without code list skips its own lines", header2(),
       " 20  1  1  0  0  0.0000000  0  2J01G01\n  9.000\n  1.000\n", 1, {1}, "satsys not included in obstypes found: sys='J'"},
      {"the first second of GPS time is supported", header2(), " 80  1  6  0  0  0.0000000  0  1G01\n  1.000\n", 1,
       {1}, nullptr},
      {"the last second of 2079 is supported", header2(), " 79 12 31 23 59 59.0000000  0  1G01\n  1.000\n", 1, {1},
       nullptr},
      // The reader leaves it out and counts it with the other epochs outside the supported years.
      {"the days before GPS time are an epoch all the same", header2(), " 80  1  5 23 59 59.0000000  0  1G01\n  1.000\n", 1,
       {1}, nullptr},
      {"a date rolled over beyond 2079 makes no epoch line", header2(),
       " 79 13  1  0  0  0.0000000  0  1G01\n  1.000\n", 0, {},
       // clang-format on
       "skipped 2 lines"},
      {"input ends inside an epoch",
       header2(),
       " 20  1  1  0  0  0.0000000  0  2G01G02\n  1.000\n",
       0,
       {},
       "input ends inside the epoch"},
      {"event record claiming 999 lines ends at the next epoch line",
       header2(),
       " 20  1  1  0  0  0.0000000  0  1G01\n  1.000\n 20  1  1  0  0 10.0000000  4999\n"
       "A COMMENT                                                   COMMENT\n"
       " 20  1  1  0  0 30.0000000  0  1G01\n  2.000\n 20  1  1  0  1  0.0000000  0  1G02\n  3.000\n",
       // clang-format off
       3, {1, 1, 1}, "test.rnx:7: event record announces 999 lines but a new record starts at line 9"},
      {"seconds of 1e300 make no epoch line", header2(),
       " 20  1  1  0  0      1e300  0  1G01\n  1.000\n 20  1  1  0  0 30.0000000  0  1G01\n  2.000\n", 1, {1},
       // clang-format on
       "skipped 2 lines"},
      {"event record without time tag claiming 999 lines",
       header2(),
       "                            4999\nA COMMENT                                                   COMMENT\n"
       " 20  1  1  0  0 30.0000000  0  1G01\n  2.000\n",
       1,
       {1},
       "test.rnx:5: event record announces 999 lines but a new record starts at line 7"},
  };
  // The log is printed when the epoch count differs, because the skipped-line warnings explain
  // most such failures.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ObsD obs = scan(c.head + c.body);
    ASSERT_EQ(obs.Data.size(), c.epochs) << log.All();
    for (size_t i = 0; i < c.sats.size(); ++i) EXPECT_EQ(obs.Data[i].Satobss.size(), c.sats[i]);
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.All();
    } else {
      EXPECT_TRUE(log.Lines().empty()) << log.All();
    }
  }
}

// Two satellites and three codes: G01's line holds two fields with flags, and R02's starts with a
// blank value carrying LLI 1.
TEST(RinexObsScannerTest, Rinex2Fields) {
  LogCapture log;
  ObsD obs = scan(header2(3) + epoch2(" 05  1  1  0  0 59.9999999  0  2G01R02", "-0.123456789") + fld("20000000.123") +
                  fld("105000000.123", '4', '5') + "\n" +  // blank flags after a value: " "
                  fld("", '1') + "  20000000.000\n");      // blank value with LLI 1: LLI empty; line ends after value
  ASSERT_EQ(obs.Data.size(), 1u);
  const ObsData& e = obs.Data[0];
  // 59.9999999 s is kept as 59 s and 999999900 ns and does not round into the next minute.
  EXPECT_EQ(e.TT, Time::Date(2005, 1, 1, 0, 0, 59, 999999900));
  EXPECT_DOUBLE_EQ(e.ClkOffset, -0.123456789);
  const SatObs& g = e.Satobss[0];
  // A blank flag after a value is kept as ' ' in RINEX 2, unlike the 0 of RINEX 3.
  EXPECT_EQ(g.LLI(0), ' ');
  EXPECT_EQ(g.SS(0), ' ');
  EXPECT_EQ(g.LLI(1), '4');
  EXPECT_EQ(g.SS(1), '5');
  EXPECT_TRUE(std::isnan(g.Data()[2]));
  EXPECT_EQ(g.LLI(2), 0);  // the line ends before the field
  const SatObs& r = e.Satobss[1];
  // A blank value in RINEX 2 loses its LLI, while RINEX 3 keeps it.
  EXPECT_TRUE(std::isnan(r.Data()[0]));
  EXPECT_EQ(r.LLI(0), 0);
  EXPECT_EQ(r.Data()[1], 20000000.0);
  EXPECT_EQ(r.LLI(1), 0);  // the line ends right after the value
}

// Each text fails while the header is read, and the message must contain the expected part.
TEST(RinexObsScannerTest, SetupErrors) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"no END OF HEADER", HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
       "failed to setup a new RinexObsScanner: rinex: Invalid header: END OF HEADER not found: failed to parse header"},
      {"unreadable code count",
       HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
           HeaderLine("G  abc C1C", "SYS / # / OBS TYPES") + HeaderLine("", "END OF HEADER"),
       "error in header: 'SYS / # / OBS TYPE', err="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    utils::MemorySource src(c.text);
    RinexObsScanner sc(src);
    ASSERT_TRUE(sc.SetupErr().has_value());
    EXPECT_NE(sc.SetupErr()->What().find(c.want), std::string::npos) << sc.SetupErr()->What();
    // After a setup error, asking for an epoch gives nothing.
    EXPECT_FALSE(sc.ScanOneEpoch());
  }
}

// The epoch counts are those the readers keep from each damaged file.
TEST(RinexObsScannerTest, EdgeCaseFiles) {
  struct Case {
    const char* file;
    size_t epochs;
    const char* warning;  // nullptr: no warning at all
  };
  const Case cases[] = {
      {"edge-cases/blank.10o", 0, nullptr},
      // The first epoch's seconds read "0 .0000000"; the second's 60 roll over into the minute.
      {"edge-cases/badtime.10o", 1, "skipped 17 lines that belong to no valid epoch record"},
      {"edge-cases/wrong_obs2_count.10o", 1, nullptr},
      // Every record line ends in column 34 (the count one column short); "> 23 29" is junk.
      {"edge-cases/junk_time_obs3.10o", 2, "too short msg: s=> 23 29"},
      {"edge-cases/duplicate_epochs.25o", 2, nullptr},
      {"edge-cases/reversed_epochs.25o", 3, nullptr},
      {"edge-cases/crlf_line_endings.25o", 2, nullptr},
      {"edge-cases/event_epoch.25o", 1, "event_epoch.25o: 1 event record (epoch flag 4) is not passed on"},
      {"edge-cases/truncated_mid_epoch.25o", 0, "input ends inside the epoch at '2025-01-01 00:00:00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto path = kavro::testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    LogCapture log;
    auto obs = ReadObsFile(path.string());
    ASSERT_TRUE(obs.has_value()) << obs.error().What();
    EXPECT_EQ(obs->Data.size(), c.epochs) << log.All();
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.All();
    } else {
      for (const auto& l : log.Lines())  // the header's "X1" channel pseudo-code is reported, nothing else
        EXPECT_NE(l.find("not defined obscode"), std::string::npos) << l;
    }
  }
}

// The CRLF file's second epoch falls at 5 s and its first has 35 satellites, so the '\r' endings
// do not change times or counts.
TEST(RinexObsScannerTest, EdgeCaseFileContents) {
  auto crlf = kavro::testing::DataFile("edge-cases/crlf_line_endings.25o");
  auto rev = kavro::testing::DataFile("edge-cases/reversed_epochs.25o");
  KAVRO_REQUIRE_DATA(crlf);
  KAVRO_REQUIRE_DATA(rev);
  auto a = ReadObsFile(crlf.string());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->Data[1].TT, Time::Date(2025, 1, 1, 0, 0, 5, 0));
  EXPECT_EQ(a->Data[0].Satobss.size(), 35u);
  auto b = ReadObsFile(rev.string());
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->Data[0].TT.After(b->Data[2].TT));  // file order kept
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

// A read failure keeps the epochs before it and says where reading stopped.
TEST(ReadObsFileTest, ReadFailuresKeepEarlierEpochs) {
  // Half the compressed bytes end the data at some point not known in advance, hence the range of
  // 100 to 4000 epochs.
  auto gz = kavro::testing::DataFile("obs-rinex3/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz");
  KAVRO_REQUIRE_DATA(gz);
  kavro::testing::TempDir dir;
  std::string bytes = kavro::testing::ReadFileText(gz);
  auto cut = dir / "cut.rnx.gz";
  kavro::testing::WriteFileText(cut, bytes.substr(0, bytes.size() / 2));
  auto longLine = dir / "long.rnx";
  // The 70000-character line stops reading: only the epoch before it is kept, and the record after
  // it is not reached.
  kavro::testing::WriteFileText(longLine, header3() + "> 2020 01 01 00 00  0.0000000  0  1\nG01  20000000.123\n" +
                                              std::string(70000, 'x') + "\n> 2020 01 01 00 00 30.0000000  0  1\n");
  struct Case {
    const char* name;
    std::filesystem::path path;
    size_t minEpochs, maxEpochs;
  };
  const Case cases[] = {
      {"truncated gzip", cut, 100, 4000},
      {"over-long line", longLine, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto obs = ReadObsFile(c.path.string());
    ASSERT_TRUE(obs.has_value()) << obs.error().What();
    EXPECT_GE(obs->Data.size(), c.minEpochs);
    EXPECT_LE(obs->Data.size(), c.maxEpochs);
    // The warning names the file, followed by a colon and the line where reading stopped.
    EXPECT_TRUE(log.Contains(c.path.string() + ":")) << log.All();
    EXPECT_TRUE(log.Contains("reading stopped, the epochs before this line are kept")) << log.All();
  }
}

// A file still being written ends inside its last line: what the line holds may be cut anywhere
// ("2000" of "20000000.123"), so its values are not used, and the file and line are named.
TEST(ReadObsFileTest, LastLineWithoutLineEnd) {
  // Each case is read as a whole file and one epoch at a time; both must keep the same values and
  // give the same warnings. A cut satellite that lies on one line is dropped completely.
  kavro::testing::TempDir dir;
  const std::string g1 = "G01" + fld("20000000.123") + fld("105000000.123");
  struct Case {
    const char* name;
    const char* file;
    std::string text;                        // the file ends where the text does
    std::vector<std::vector<double>> first;  // per epoch: the first value of each satellite kept
    int64_t cutLine;
    const char* more;  // a further warning, or nullptr
  };
  const Case cases[] = {
      {"RINEX 3, inside a value",
       "cut.rnx",
       header3() + "> 2020 01 01 00 00  0.0000000  0  2\n" + g1 + "\nG02   2100000",
       {{20000000.123}},
       8,
       nullptr},
      {"RINEX 3, a whole line without its line end",
       "whole.rnx",
       header3() + "> 2020 01 01 00 00  0.0000000  0  2\n" + g1 + "\nG02" + fld("21000000.456"),
       {{20000000.123}},
       8,
       nullptr},
      {"RINEX 4.02, inside the flags",
       "cut.rnx",
       header3("4.02") + "> 2020 01 01 00 00  0.0000000  0  1\n" + g1 + "\n> 2020 01 01 00 00 30.0000000  0  2\n" + g1 +
           "\nG02" + fld("21000000.456").substr(0, 15),
       {{20000000.123}, {20000000.123}},
       10,
       nullptr},
      {"RINEX 3, satellites announced beyond the cut line",
       "more.rnx",
       header3() + "> 2020 01 01 00 00  0.0000000  0  1\n" + g1 + "\n> 2020 01 01 00 00 30.0000000  0  3\n" + g1 +
           "\nG02   2100000",
       {{20000000.123}},
       10,
       "input ends inside the epoch at '2020-01-01 00:00:30'"},
      {"RINEX 2, inside a value",
       "cut.11o",
       header2() + " 20  1  1  0  0  0.0000000  0  2G01G02\n" + fld("1.000") + fld("2.000") + fld("3.000") + "\n" +
           fld("4.000") + fld("5.0"),
       {{1.0}},
       7,
       nullptr},
      // The satellite's first line is whole: its values stay, those of the cut line are missing.
      {"RINEX 2, in the second line of a satellite",
       "two.11o",
       header2(7) + " 20  1  1  0  0  0.0000000  0  1G01\n" + fld("1.000") + fld("2.000") + fld("3.000") +
           fld("4.000") + fld("5.000") + "\n" + fld("6.000") + fld("7.0"),
       {{1.0}},
       7,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    kavro::testing::WriteFileText(path, c.text);
    std::vector<std::string> want = {path + ":" + std::to_string(c.cutLine) +
                                     ": the file ends inside this line (no line end): its values are not used\n"};
    for (const bool batches : {false, true}) {
      SCOPED_TRACE(batches ? "one epoch at a time" : "whole file");
      LogCapture log;
      std::vector<ObsData> eps;
      if (batches) {
        auto r = ObsEpochReader::Open(path);
        ASSERT_TRUE(r.has_value()) << r.error().What();
        // Asks for one epoch at a time until a call returns fewer.
        while ((*r)->Next(eps, 1) == 1) {}
      } else {
        auto obs = ReadObsFile(path);
        ASSERT_TRUE(obs.has_value()) << obs.error().What();
        eps = std::move(obs->Data);
      }
      std::vector<std::vector<double>> first;
      for (const auto& e : eps) {
        first.emplace_back();
        for (const auto& sat : e.Satobss) first.back().push_back(sat.Data()[0]);
      }
      EXPECT_EQ(first, c.first);
      const auto msgs = log.Messages();
      ASSERT_FALSE(msgs.empty()) << log.All();
      // The cut-line warning must come first and match exactly, with the path and line number.
      EXPECT_EQ(msgs[0], want[0]);
      if (c.more) {
        ASSERT_EQ(msgs.size(), 2u) << log.All();
        EXPECT_NE(msgs[1].find(c.more), std::string::npos) << msgs[1];
      } else {
        EXPECT_EQ(msgs.size(), 1u) << log.All();
      }
    }
  }
  // The second line of the RINEX 2 satellite: the five values before it kept, the two after it
  // missing.
  auto obs = ReadObsFile((dir / "two.11o").string());
  ASSERT_TRUE(obs.has_value());
  ASSERT_EQ(obs->Data.size(), 1u);
  const auto d = obs->Data[0].Satobss.at(0).Data();
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[4], 5.0);
  EXPECT_TRUE(std::isnan(d[5]) && std::isnan(d[6]));
}

// Each error is checked by a part of its message; the navigation file is checked only when the
// shared data has it.
TEST(ReadObsFileTest, Errors) {
  kavro::testing::TempDir dir;
  auto nav = kavro::testing::DataFile("nav-rinex2/brdc1580.16n");
  struct Case {
    const char* name;
    std::string path;
    const char* want;
  };
  std::vector<Case> cases = {
      {"missing file", (dir / "none.rnx").string(), "Failed to check RINEX type"},
  };
  if (std::filesystem::exists(nav))
    cases.push_back({"navigation file", nav.string(), "not supported file type: ftype='N'"});
  auto v306 = dir / "v306.rnx";
  // A header with no data lines is enough, because the version is rejected before the data is
  // read.
  kavro::testing::WriteFileText(v306, header3("3.06"));
  cases.push_back({"version 3.06", v306.string(), "rinex version 3.06 is not supported"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto obs = ReadObsFile(c.path);
    ASSERT_FALSE(obs.has_value());
    EXPECT_NE(obs.error().What().find(c.want), std::string::npos) << obs.error().What();
  }
}

// Reading Compact RINEX adds one comment naming the built-in decoder; the epochs must be the same
// as those of the plain file.
TEST(ReadObsFileTest, CompactRinexComment) {
  auto crx = kavro::testing::DataFile("compressed/sample.crx");
  KAVRO_REQUIRE_DATA(crx);
  LogCapture log;
  auto obs = ReadObsFile(crx.string());
  ASSERT_TRUE(obs.has_value()) << obs.error().What();
  ASSERT_FALSE(obs->HeaderData.Comments.empty());
  EXPECT_EQ(obs->HeaderData.Comments.back(), "CRINEX software: builtin-crx-decoder");
  auto plainPath = kavro::testing::DataFile("compressed/sample.rnx");
  KAVRO_REQUIRE_DATA(plainPath);
  auto plain = ReadObsFile(plainPath.string());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->HeaderData.Comments.size() + 1, obs->HeaderData.Comments.size());
  ASSERT_EQ(plain->Data.size(), obs->Data.size());
  EXPECT_EQ(plain->Data.back().TT, obs->Data.back().TT);
}

TEST(ReadObsFileTest, FailingDecompressionCommandKeepsEpochsBeforeIt) {
  // A stand-in command that writes the decompressed header and first epochs, then fails.
  auto crx = kavro::testing::DataFile("crinex3/flrs0010.12d");
  auto rnx = kavro::testing::DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(crx);
  KAVRO_REQUIRE_DATA(rnx);
  kavro::testing::TempDir dir;
  auto cmd = dir / "crx-stand-in";
  // The script ignores its input, prints the first 200 lines of the plain file and exits with
  // status 1. chmod then makes it executable.
  kavro::testing::WriteFileText(cmd, "#!/bin/sh\ncat >/dev/null\nhead -n 200 '" + rnx.string() + "'\nexit 1\n");
  ::chmod(cmd.c_str(), 0755);
  auto full = ReadObsFile(rnx.string());
  ASSERT_TRUE(full.has_value());

  // The global command settings are saved and put back right after the read, before any assertion
  // can end the test and leave them changed for later tests.
  const std::string savedCmd = common::g_hatanakaDecompCmd;
  const bool savedUse = common::g_useHatanakaDecompCmd;
  common::g_hatanakaDecompCmd = cmd.string();
  common::g_useHatanakaDecompCmd = true;
  LogCapture log;
  auto obs = ReadObsFile(crx.string());
  common::g_hatanakaDecompCmd = savedCmd;
  common::g_useHatanakaDecompCmd = savedUse;

  ASSERT_TRUE(obs.has_value()) << obs.error().What();
  EXPECT_GT(obs->Data.size(), 0u);
  // Only some epochs come through, and they start at the full file's first epoch.
  EXPECT_LT(obs->Data.size(), full->Data.size());
  EXPECT_EQ(obs->Data.front().TT, full->Data.front().TT);
  EXPECT_TRUE(log.Contains("Failed to decompress Hatanaka format")) << log.All();
  EXPECT_TRUE(log.Contains(cmd.string() + ": exit status 1")) << log.All();
}

}  // namespace
}  // namespace kavro::rinex
