// The observation writer: field and record layouts, the whole file against a golden copy,
// time systems, and the handling of failed writes.

#include "rinex/obs/obs_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/obs/obs_reader.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using common::ObsCode;
using common::SatSys;

// Formats one value into a fresh string and drops the count of too-wide values. The result is 16
// characters: the 14-column value with three decimals, then the LLI character, then the
// signal-strength character.
std::string field(double v, char lli, char ss) {
  std::string out;
  int64_t wide = 0;
  AppendObsField(out, v, lli, ss, &wide);
  return out;
}

// A flag of 0 is written as a blank, the same as ' '. A NaN value blanks the 14 value columns but
// keeps its flags. Negative values that round to zero keep their sign, as printf's "%14.3f" does:
// -0.0004 gives "-0.000".
TEST(AppendObsFieldTest, Layout) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double v;
    char lli, ss;
    std::string_view want;
  };
  const Case cases[] = {
      {"value with flags", 12345678.123, '1', '7', "  12345678.12317"},
      {"no flags", 0.5, 0, 0, "         0.500  "},
      {"blank flags", -3.25, ' ', ' ', "        -3.250  "},
      {"missing with LLI", nan, '1', 0, "              1 "},
      {"missing without flags", nan, 0, 0, "                "},
      {"negative zero after rounding", -0.0004, 0, '5', "        -0.000 5"},
      {"widest that fits", -999999999.999, 0, 0, "-999999999.999  "},
      {"rounding tie goes by the binary value", 0.0005, 0, 0, "         0.001  "},
  };
  // Compares each case against its expected 16 characters, so one case's failure does not hide the
  // others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field(c.v, c.lli, c.ss), c.want);
  }
}

// -1234567890.123 needs 15 characters and 12345678901.5 needs 15 ("12345678901.500"), so each is
// blanked and counted, giving wide == 2. The first value's flags '1' and '5' are still written.
// The second value has no flags, so it leaves 16 blanks.
TEST(AppendObsFieldTest, TooWideIsBlankAndCounted) {
  std::string out;
  int64_t wide = 0;
  AppendObsField(out, -1234567890.123, '1', '5', &wide);
  AppendObsField(out, 12345678901.5, 0, 0, &wide);
  EXPECT_EQ(out, std::string(14, ' ') + "15" + std::string(16, ' '));
  EXPECT_EQ(wide, 2);
}

// The fast lane must print what printf prints, ties and large values included.
TEST(AppendObsFieldTest, MatchesPrintf) {
  // A fixed seed makes every run draw the same values, so a failure can be reproduced.
  std::mt19937_64 rng(42);
  // The exponent runs from -9 to 9, so magnitudes run from 1e-9 up to 1e9, with either sign.
  std::uniform_real_distribution<double> mag(-9, 9);
  for (int i = 0; i < 200000; ++i) {
    double v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1);
    if (i % 4 == 0) v = std::round(v * 2000) / 2000;  // many exact halves of the last digit
    char buf[64];
    std::snprintf(buf, sizeof buf, "%14.3f", v);
    // Values whose printf text is longer than 14 characters are blanked by the field. They are
    // skipped here and checked by TooWideIsBlankAndCounted and MatchesCorrectlyRoundedText.
    if (std::string_view(buf).size() > 14) continue;
    // Only the value columns are compared. The flags are 0 here, so the last two characters are
    // blanks.
    std::string got = field(v, 0, 0).substr(0, 14);
    ASSERT_EQ(got, buf) << "v=" << v;
  }
}

// Every value against printf's correctly rounded text: the fast lane must give the same
// characters as the full formatting wherever it is taken, and leave it where it cannot.
TEST(AppendObsFieldTest, MatchesCorrectlyRoundedText) {
  // This is the rule the field must keep: printf's text, blanked when the value is NaN or the text
  // is wider than 14, followed by both flags with 0 shown as a blank. The 512-byte buffer is
  // needed because "%f" prints over 300 digits for numeric_limits<double>::max().
  auto reference = [](double v, char lli, char ss) {
    char buf[512];
    const int len = std::snprintf(buf, sizeof buf, "%14.3f", v);
    std::string want = std::isnan(v) || len > 14 ? std::string(14, ' ') : std::string(buf);
    want += lli ? lli : ' ';
    want += ss ? ss : ' ';
    return want;
  };
  // A fixed seed keeps the draws the same on every run.
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> unit(0, 1);
  auto sign = [&] { return rng() & 1 ? 1.0 : -1.0; };
  // n is rng() % 7 - 3, so it lies between -3 and 3. Zero leaves v unchanged, a positive n steps
  // up, and a negative n steps down.
  auto ulps = [&](double v) {  // a few representable steps either way
    const int n = static_cast<int>(rng() % 7) - 3;
    for (int i = 0; i < n; ++i) v = std::nextafter(v, HUGE_VAL);
    for (int i = 0; i > n; --i) v = std::nextafter(v, -HUGE_VAL);
    return v;
  };
  struct Kind {
    const char* name;
    std::function<double()> draw;
  };
  // Each kind aims at a region where rounding or width is hard. "exact binary ties" draws k/16
  // with k below 2^36, so values such as 0.0625 fall exactly between two three-decimal results.
  // "rounds to zero" draws values in (-0.0005, 0]. "edge of the field" draws values around
  // 999999999.998 to 1000000000.001, where a negative value's text grows from 14 to 15 characters.
  // "huge" reaches 10^309, so its top draws overflow to infinity. "tiny" reaches 1e-320, which is
  // subnormal.
  const Kind kinds[] = {
      {"any magnitude", [&] { return sign() * std::pow(10.0, -12 + 25 * unit(rng)); }},
      {"three decimals as read", [&] { return sign() * static_cast<double>(rng() % 1000000000000) / 1000; }},
      {"halfway between decimals",
       [&] { return sign() * (static_cast<double>(rng() % 2000000000) + 0.5) / 1000 * std::pow(10.0, rng() % 4); }},
      {"next to halfway", [&] { return ulps(sign() * (static_cast<double>(rng() % 2000000000) + 0.5) / 1000); }},
      {"exact binary ties", [&] { return sign() * static_cast<double>(rng() % (1ULL << 36)) / 16; }},
      {"rounds to zero", [&] { return -0.0005 * unit(rng); }},
      {"edge of the field", [&] { return ulps(sign() * (999999999.998 + 0.0001 * static_cast<double>(rng() % 31))); }},
      {"edge of the fast lane", [&] { return ulps(sign() * (rng() & 1 ? 1e9 : 1e12 / 1000 - 0.0005)); }},
      {"huge", [&] { return sign() * std::pow(10.0, 9 + 300 * unit(rng)); }},
      {"tiny", [&] { return sign() * std::pow(10.0, -320 + 316 * unit(rng)); }},
  };
  // These are fixed edges: both signed zeros, both NaN signs, both infinities, the smallest
  // subnormal, the largest finite magnitudes, the 0.0005 tie, and values just either side of the
  // 1e9 width edge.
  const double specials[] = {0.0,
                             -0.0,
                             std::nan(""),
                             -std::nan(""),
                             HUGE_VAL,
                             -HUGE_VAL,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             0.0005,
                             -0.0005,
                             999999999.9994999,
                             1e9 - 0.0005,
                             999999999.9996,
                             -999999999.9996};
  // Flags include 0 and ' ', which must print alike, as well as ordinary digits.
  const char flags[] = {0, ' ', '0', '1', '4', '9'};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // Each kind is drawn 5000 times, and the flags are chosen at random for each draw.
    for (int i = 0; i < 5000; ++i) {
      const double v = k.draw();
      const char lli = flags[rng() % std::size(flags)], ss = flags[rng() % std::size(flags)];
      // Seventeen significant digits are enough to name the failing double exactly.
      ASSERT_EQ(field(v, lli, ss), reference(v, lli, ss)) << "v=" << std::setprecision(17) << v;
    }
  }
  for (double v : specials) ASSERT_EQ(field(v, '1', 0), reference(v, '1', 0)) << "v=" << std::setprecision(17) << v;
}

// NumSat is taken from sats before the move, because a moved-from vector cannot be counted. A NaN
// clock means no clock offset is written. An empty pico means no picoseconds.
ObsData epoch(Time t, std::vector<SatObs> sats, double clk = std::nan(""), std::string_view pico = "") {
  ObsData e;
  e.TT = t;
  e.NumSat = static_cast<int>(sats.size());
  e.Satobss = std::move(sats);
  e.ClkOffset = clk;
  e.PicoSec = pico;
  return e;
}

// The id's first character is the system and the rest is the number, so "G05" gives GPS 5. Each
// triple is a value, its LLI and its signal strength.
SatObs sat(std::string_view id, std::vector<std::tuple<double, char, char>> vals) {
  common::PRN p = common::MakePRN(SatSys(id[0]), std::stoi(std::string(id.substr(1))));
  SatObs s(p, p.Sys);
  for (auto [v, l, ss] : vals) s.AddVal(v, l, ss);
  return s;
}

// Writes one epoch record with GPS passed as the system and false as the flag. w lists observation
// positions; Rinex2MarksGpsWCodes uses it for GPS W codes. The count of too-wide values is
// dropped.
std::string record(ObsData e, std::string_view version, const std::vector<size_t>& w = {}) {
  std::string out;
  int64_t wide = 0;
  AppendEpochRecord(out, e, version, common::kSysGPS, false, w, &wide);
  return out;
}

// The RINEX 3 epoch line is "> yyyy mm dd hh mm" followed by the seconds in F11.7, the flag and
// the count. The clock offset comes after six blanks. Picoseconds are written only for 4.02.
TEST(AppendEpochRecordTest, Rinex3EpochLine) {
  // 5 s plus 500000000 ns prints as "5.5000000".
  const Time t = Time::Date(2024, 1, 2, 3, 4, 5, 500000000);
  std::vector<SatObs> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(sat("G0" + std::to_string(i), {}));
  struct Case {
    const char* name;
    std::string_view version;
    double clk;
    std::string_view pico;
    std::string_view want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"clock", "3.04", -0.123456789012, "", "> 2024 01 02 03 04  5.5000000  0  8      -0.123456789012"},
      {"no clock", "3.04", nan, "", "> 2024 01 02 03 04  5.5000000  0  8"},
      {"4.02 picoseconds without clock", "4.02", nan, "12345",
       "> 2024 01 02 03 04  5.5000000  0  8                      12345"},
      {"4.02 clock and picoseconds", "4.02", 0.5, "00001",
       "> 2024 01 02 03 04  5.5000000  0  8       0.500000000000 00001"},
      {"4.01 never writes picoseconds", "4.01", nan, "12345", "> 2024 01 02 03 04  5.5000000  0  8"},
      // Too large for F15.12: decimals are given up, the picoseconds keep their columns.
      {"clock of 20 million seconds", "4.02", 20243517.559999999, "00001",
       "> 2024 01 02 03 04  5.5000000  0  8      20243517.560000 00001"},
      {"clock beyond every decimal", "3.04", -4.5e16, "", "> 2024 01 02 03 04  5.5000000  0  8      -4.50000000E+16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string r = record(epoch(t, eight, c.clk, c.pico), c.version);
    // Only the epoch line is compared. The satellite lines are empty because the satellites hold
    // no values.
    EXPECT_EQ(r.substr(0, r.find('\n')), c.want);
  }
}

// Satellite lines of RINEX 3: the usual two-digit numbers and the rare wider ones, alone and
// mixed in one epoch, give the same lines.
TEST(AppendEpochRecordTest, Rinex3SatelliteLines) {
  const Time t = Time::Date(2024, 1, 2, 3, 4, 5, 0);
  // "G05" takes three columns, then come 16-column fields. The '5' LLI of the first value is
  // followed by a blank strength; the second value ends with "12".
  const std::string g05 = "G05  20000000.1235       -123.45612\n";
  // A three-digit number takes four columns and pushes the fields one column right. The missing
  // second value keeps only its LLI '1'.
  const std::string s120 = "S120         1.000                1 \n";
  struct Case {
    const char* name;
    std::vector<SatObs> sats;
    std::string lines;
  };
  std::vector<Case> cases;
  cases.push_back({"two digits", {sat("G05", {{20000000.123, '5', 0}, {-123.456, '1', '2'}})}, g05});
  {
    // The system and number are set on the PRN directly, giving number 120.
    common::PRN p;
    p.Sys = SatSys('S');
    p.Num = 120;
    SatObs wide(p, p.Sys);
    wide.AddVal(1.0, 0, 0);
    wide.AddVal(std::nan(""), '1', 0);
    cases.push_back({"three digits", {wide}, s120});
    cases.push_back({"mixed", {sat("G05", {{20000000.123, '5', 0}, {-123.456, '1', '2'}}), wide}, g05 + s120});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first line of the record is the epoch line; what follows is the satellite lines.
    const std::string rec = record(epoch(t, c.sats), "3.04");
    ASSERT_NE(rec.find('\n'), std::string::npos);
    EXPECT_EQ(rec.substr(rec.find('\n') + 1), c.lines);
  }
}

// The seconds (F11.7) and the satellite count (I3) of the epoch line, at their edges; a count
// past three digits widens the field rather than lose a digit.
TEST(AppendEpochRecordTest, SecondsAndSatelliteCount) {
  struct Case {
    const char* name;
    int sec, nsec;
    size_t nsat;
    std::string_view want;  // from the seconds to the end of the line
  };
  // 250000049 ns is under half of the 100 ns tick past 7.25 s, so it prints as 7.2500000.
  // 250000050 ns rounds up to 7.2500001. A count of 1000 takes four columns.
  const Case cases[] = {
      {"zero", 0, 0, 0, "  0.0000000  0  0"},
      {"one tick", 0, 100, 1, "  0.0000001  0  1"},
      {"last tick of the minute", 59, 999999900, 12, " 59.9999999  0 12"},
      {"two digits", 10, 123456700, 99, " 10.1234567  0 99"},
      {"rounded to the tick", 7, 250000049, 100, "  7.2500000  0100"},
      {"rounded up to the tick", 7, 250000050, 999, "  7.2500001  0999"},
      {"four-digit count", 30, 0, 1000, " 30.0000000  01000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SatObs> sats(c.nsat, sat("G01", {}));
    for (std::string_view version : {"3.04", "2.11"}) {
      std::string r = record(epoch(Time::Date(2024, 1, 2, 3, 4, c.sec, c.nsec), sats), version);
      r = r.substr(0, r.find('\n'));
      // The seconds start after "> 2024 01 02 03 04" (18 characters) in RINEX 3 and after " 24 01
      // 02 03 04" (15 characters) in RINEX 2.
      const size_t at = version == "3.04" ? 18 : 15;
      ASSERT_GE(r.size(), at + c.want.size());
      EXPECT_EQ(r.substr(at, c.want.size()), c.want) << version;
    }
  }
  // Any tick of a minute: the seconds as printf rounds their binary value to seven decimals.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const int sec = static_cast<int>(rng() % 60), ticks = static_cast<int>(rng() % 10000000);
    std::string r = record(epoch(Time::Date(2024, 1, 2, 3, 4, sec, ticks * 100), {}), "3.04");
    char want[32];
    // The expected text comes from printf applied to the double sum of the seconds and
    // nanoseconds, so the writer must round that binary value the same way.
    std::snprintf(want, sizeof want, "%11.7f", sec + ticks * 100 * 1e-9);
    ASSERT_EQ(r.substr(18, 11), want) << sec << " s " << ticks << " ticks";
  }
}

// 59.99999999 s rounds to 60.0000000 at seven decimals, so the time carries into the next minute:
// 03:05 with 0 seconds.
TEST(AppendEpochRecordTest, NoSecondSixty) {
  const Time t = Time::Date(2024, 1, 2, 3, 4, 59, 999999990);
  std::string r = record(epoch(t, {sat("G01", {})}), "3.04");
  EXPECT_EQ(r.substr(0, 35), "> 2024 01 02 03 05  0.0000000  0  1");
}

TEST(AppendEpochRecordTest, Rinex2Layout) {
  const Time t = Time::Date(2005, 3, 24, 13, 10, 36, 0);
  std::vector<SatObs> sats;
  for (int i = 1; i <= 13; ++i) sats.push_back(sat(i < 10 ? "G0" + std::to_string(i) : "G" + std::to_string(i), {}));
  // Twelve satellites fit on the epoch line, with the clock in F12.9 after them. G13 goes on a
  // continuation line indented 32 columns. Each satellite without values still gets its own empty
  // line, which gives the 13 newlines.
  std::string r13 = record(epoch(t, sats, -0.123456789), "2.11");
  EXPECT_EQ(r13,
            " 05 03 24 13 10 36.0000000  0 13G01G02G03G04G05G06G07G08G09G10G11G12-0.123456789\n"
            "                                G13\n" +
                std::string(13, '\n'));
  // With three satellites, blanks pad the line so the clock still starts in column 69.
  std::string r3 = record(epoch(t, {sat("G01", {}), sat("R02", {}), sat("E11", {})}, 0.25), "2.11");
  EXPECT_EQ(r3.substr(0, r3.find('\n')),
            " 05 03 24 13 10 36.0000000  0  3G01R02E11                            0.250000000");
  std::vector<std::tuple<double, char, char>> seven, ten;
  for (int i = 0; i < 7; ++i) seven.emplace_back(i + 1.0, 0, 0);
  for (int i = 0; i < 10; ++i) ten.emplace_back(i + 1.0, 0, 0);
  // Five 16-column fields fill an 80-column line, so 7 values take two lines and 10 values take
  // two full lines.
  std::string r7 = record(epoch(t, {sat("G01", seven), sat("G02", ten)}), "2.11");
  std::string f = "         1.000  ";
  EXPECT_EQ(r7.substr(r7.find('\n') + 1),
            "         1.000           2.000           3.000           4.000           5.000  \n"
            "         6.000           7.000  \n"
            "         1.000           2.000           3.000           4.000           5.000  \n"
            "         6.000           7.000           8.000           9.000          10.000  \n");
}

// The clock offset of RINEX 2 stays in columns 69-80 however large it is: a line longer than 80
// columns is not RINEX 2, and a field without its point would be read with nine implied decimals.
TEST(AppendEpochRecordTest, Rinex2ClockOffsetKeepsItsColumns) {
  const Time t = Time::Date(2022, 3, 4, 0, 0, 0, 0);
  struct Case {
    double clk;
    std::string_view field;
  };
  // The decimals shrink as the integer part grows. 12345678901 keeps its point with no decimals,
  // and -99999999999 falls back to exponent form. Each result is 12 characters.
  const Case cases[] = {
      {0.000123456, " 0.000123456"},   {-12.5, "-12.50000000"},          {20243517.559999999, "20243517.560"},
      {12345678901.0, "12345678901."}, {-99999999999.0, "-1.00000E+11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::string r = record(epoch(t, {sat("G03", {}), sat("G22", {})}, c.clk), "2.11");
    const std::string first = r.substr(0, r.find('\n'));
    // The epoch line pads to 68 columns and the 12-column clock field ends at column 80.
    EXPECT_EQ(first, " 22 03 04 00 00  0.0000000  0  2G03G22                              " + std::string(c.field));
    EXPECT_EQ(first.size(), 80u);
  }
}

TEST(AppendEpochRecordTest, Rinex2MarksGpsWCodes) {
  const double nan = std::nan("");
  const Time t = Time::Date(2020, 1, 1, 0, 0, 0, 0);
  // Positions 1 and 2 are the W codes.
  ObsData e = epoch(t, {sat("G01", {{1.0, ' ', ' '}, {2.0, ' ', ' '}, {3.0, '1', ' '}, {4.0, ' ', ' '}}),
                        sat("G02", {{1.0, 0, 0}, {nan, ' ', 0}, {3.0, '5', 0}, {4.0, 0, 0}}),
                        sat("G03", {{1.0, 0, 0}, {nan, '2', 0}, {3.0, '0', 0}, {4.0, 0, 0}}),
                        sat("R04", {{1.0, 0, 0}, {2.0, 0, 0}, {3.0, 0, 0}, {4.0, 0, 0}})});
  // The expected lines show that 4 is added to the LLI at positions 1 and 2 of GPS satellites. A
  // blank or missing flag becomes '4', '1' becomes '5', '5' stays '5', and '0' becomes '4'. A
  // missing value with a flag '2' shows '6'. A missing value with a blank flag stays blank. R04 is
  // not GPS and is left unchanged.
  std::string r = record(std::move(e), "2.11", {1, 2});
  EXPECT_EQ(r,
            " 20 01 01 00 00  0.0000000  0  4G01G02G03R04\n"
            "         1.000           2.0004          3.0005          4.000  \n"
            "         1.000                           3.0005          4.000  \n"
            "         1.000                6          3.0004          4.000  \n"
            "         1.000           2.000           3.000           4.000  \n");
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No time stamps are stripped here, because these tests only search the log or check that it
    // is empty.
    logger::SetSink([this](std::string_view l) { log += l; });
  }
  void TearDown() override { logger::SetSink(nullptr); }
  ObsD read(const std::string& fixture) {
    auto obs = ReadObsFile(kavro::testing::FixtureFile("rinex/" + fixture).string());
    EXPECT_TRUE(obs.has_value()) << obs.error().What();
    // On a read failure the test is already marked failed. An empty data set is returned so that
    // the test can continue.
    return obs ? std::move(*obs) : ObsD{};
  }
  std::string log;
  kavro::testing::TempDir dir;
};

TEST_F(OutputTest, GoldenRinex3) {
  ObsD obs = read("obs_mixed_304.rnx");
  auto out = dir / "out.rnx";
  // Writing the fixture back with default options must reproduce the golden file byte for byte,
  // and must log nothing.
  ASSERT_TRUE(obs.Output(out.string(), OutOptRinexObs{}).has_value());
  EXPECT_EQ(kavro::testing::ReadFileText(out),
            kavro::testing::ReadFileText(kavro::testing::FixtureFile("rinex/obs_mixed_304.golden")));
  EXPECT_EQ(log, "");
}

TEST_F(OutputTest, GlonassTimeSystem) {
  ObsD obs = read("obs_mixed_304.rnx");
  OutOptRinexObs opt;
  opt.SysTime = common::kSysGLO;
  auto out = dir / "glo.rnx";
  ASSERT_TRUE(obs.Output(out.string(), opt).has_value());
  std::string text = kavro::testing::ReadFileText(out);
  // Both the header's first-observation time and the epoch lines are given in GLONASS time, and
  // the header names GLO.
  EXPECT_NE(text.find("  2024     1     2     3     3   47.5000000     GLO         TIME OF FIRST OBS\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("> 2024 01 02 03 03 47.5000000  0  3"), std::string::npos);
}

TEST_F(OutputTest, TimeSystemNotAllowedForVersion) {
  ObsD obs = read("obs_mixed_304.rnx");
  obs.HeaderData.Version = "2.11";
  obs.OutSysTime = common::kSysBDS;
  OutOptRinexObs opt;
  opt.SysTime = common::kSysQZS;  // not a RINEX 2.11 system: ignored
  ASSERT_TRUE(obs.Output((dir / "o.rnx").string(), opt).has_value());
  EXPECT_NE(log.find("BDT is not supported in RINEX ver2.11; GPS has been used instead."), std::string::npos) << log;
  // Output corrects OutSysTime on the data set itself, not only in the file.
  EXPECT_EQ(obs.OutSysTime, common::kSysGPS);
}

TEST_F(OutputTest, UnsupportedVersionWritesNothing) {
  ObsD obs = read("obs_mixed_304.rnx");
  obs.HeaderData.Version = "2.09";
  auto out = dir / "never.rnx";
  auto st = obs.Output(out.string(), OutOptRinexObs{});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().What(), "not supported RINEX version '2.09'");
  // The version is refused before the output file is created, so the directory stays empty.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(OutputTest, FailedWriteIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ObsD obs = read("obs_mixed_304.rnx");
  auto st = obs.Output("/dev/full", OutOptRinexObs{});
  ASSERT_FALSE(st.has_value());
  // Writes to /dev/full fail for lack of space. rfind with position 0 checks that the message
  // starts with the path, followed by the system's error text.
  EXPECT_EQ(st.error().What().rfind("failed to write '/dev/full': ", 0), 0u) << st.error().What();
}

TEST_F(OutputTest, FailedRunKeepsTheOldFile) {
  ObsD obs = read("obs_mixed_304.rnx");
  auto out = dir / "keep.rnx";
  kavro::testing::WriteFileText(out, "old content\n");
  obs.HeaderData.Version = "9.99";
  // The refused version leaves the existing file untouched. The later successful run replaces it.
  ASSERT_FALSE(obs.Output(out.string(), OutOptRinexObs{}).has_value());
  EXPECT_EQ(kavro::testing::ReadFileText(out), "old content\n");
  obs.HeaderData.Version = "3.04";
  ASSERT_TRUE(obs.Output(out.string(), OutOptRinexObs{}).has_value());
  EXPECT_NE(kavro::testing::ReadFileText(out), "old content\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left beside it
}

// Standard output: written when no file name is given; a closed pipe is an error, not a signal.
TEST_F(OutputTest, StandardOutput) {
  ObsD obs = read("obs_mixed_304.rnx");
  // This is a separate copy for the second run, because Output can change the data set it is
  // called on.
  ObsD obs2 = obs;
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  // Buffered stdio output is flushed before fd 1 is redirected, so none of it lands in the file.
  std::fflush(stdout);
  auto path = dir / "stdout.rnx";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  auto st = obs.Output("", OutOptRinexObs{});
  // The read end is closed, so every write to the pipe fails with a broken pipe. The run must
  // report that as an error, and the process must live on.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  ::dup2(p[1], STDOUT_FILENO);
  ::close(p[1]);
  auto st2 = obs2.Output("", OutOptRinexObs{});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // The checks come only after stdout is restored. An ASSERT failing earlier would return with fd
  // 1 still redirected.
  ASSERT_TRUE(st.has_value()) << st.error().What();
  EXPECT_EQ(kavro::testing::ReadFileText(path),
            kavro::testing::ReadFileText(kavro::testing::FixtureFile("rinex/obs_mixed_304.golden")));
  ASSERT_FALSE(st2.has_value());
  EXPECT_EQ(st2.error().What(), "failed to write '/dev/stdout': Broken pipe");
}

TEST_F(OutputTest, TooWideValuesWarnOncePerRun) {
  ObsD obs = read("obs_mixed_304.rnx");
  // 12345678901.0 and -1234567890.5 each need 15 characters, so both are blanked. They sit in
  // different epochs but are counted together.
  obs.Data[0].Satobss[0].Data()[0] = 12345678901.0;
  obs.Data[1].Satobss[0].Data()[1] = -1234567890.5;
  ASSERT_TRUE(obs.Output((dir / "w.rnx").string(), OutOptRinexObs{}).has_value());
  EXPECT_NE(log.find("2 values too wide for the 14-column field were written as blank fields"), std::string::npos)
      << log;
  // Searching again past the first match must find nothing: the warning is given once for the
  // whole run.
  EXPECT_EQ(log.find("values too wide", log.find("values too wide") + 1), std::string::npos);
}

TEST_F(OutputTest, SortPRN) {
  ObsD obs = read("obs_mixed_304.rnx");
  OutOptRinexObs opt;
  opt.SortPRN = true;
  auto out = dir / "s.rnx";
  ASSERT_TRUE(obs.Output(out.string(), opt).has_value());
  std::string text = kavro::testing::ReadFileText(out);
  // Each search starts at a line start, so it finds the satellite's line. The order shows G03
  // before G12 and GPS before GLONASS.
  size_t g03 = text.find("\nG03"), g12 = text.find("\nG12"), r05 = text.find("\nR05");
  EXPECT_LT(g03, g12);
  EXPECT_LT(g12, r05);
}

}  // namespace
}  // namespace kavro::rinex
