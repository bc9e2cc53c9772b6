/*
 * Tests the IONEX reader on texts built in memory and on real product files. A Fixture collects
 * lines: header() writes a fixed 1.0 header, and map() and row() append TEC map blocks whose
 * values come from value(), so each cell can be traced back to its latitude, column and map.
 * readText() feeds the text through a memory source and a line scanner under the name "fix.16i",
 * which starts every message. Each test then checks the parsed header, the axes and map values,
 * the log's warnings and info lines, or the error returned. The real-file test compares the reader
 * with a simple stream parser of the decompressed text.
 */
#include "ionex/ionex_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/message_format.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"

namespace kavro::ionex {
namespace {

using testing::LogCapture;

// An IONEX text built line by line: header records and TEC map blocks in the 1.0 layout.
struct Fixture {
  // One entry per line, without its newline; LineOf numbers these from 1, as the reader's messages
  // do.
  std::vector<std::string> lines;

  // %-60s pads the body to 60 columns so the label starts where IONEX labels sit; a body longer
  // than 60 is not cut and pushes the label right.
  void rec(const std::string& body, const std::string& label) { lines.push_back(Sprintf("%-60s%s", body, label)); }
  // For value lines and any text that is not a labelled record.
  void raw(const std::string& l) { lines.push_back(l); }
  // Every line, the last included, ends in "\n".
  std::string Text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  /// 1-based number of the n-th line holding needle.
  size_t LineOf(const std::string& needle, int n = 1) const {
    // n is counted down at each match, so LineOf("START OF TEC MAP", 3) is the third block's
    // start; fewer than n matches gives 0.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(needle) != std::string::npos && --n == 0) return i + 1;
    return 0;
  }
};

// The default grid has 3 latitudes and (85 - 0) / 5 + 1 = 18 longitudes, which row() writes as 16
// five-character values on one 80-column line and 2 on the next.
struct Grid {
  double lat1 = 10, lat2 = -10, dlat = -10;  // three rows, written north to south
  double lon1 = 0, lon2 = 85, dlon = 5;      // 18 values: two value lines per row
};

Fixture header(const Grid& g = {}, bool exponent = true) {
  Fixture f;
  f.rec("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE");
  f.rec("TESTPGM             kavro               2016-06-10 00:10:43", "PGM / RUN BY / DATE");
  f.rec("  2016     6     6     0     0  0.00", "EPOCH OF FIRST MAP");
  f.rec("  2016     6     6     2     0  0.00", "EPOCH OF LAST MAP");
  f.rec("  3600", "INTERVAL");
  f.rec("  COSZ", "MAPPING FUNCTION");
  f.rec("    10.0", "ELEVATION CUTOFF");
  f.rec("TEC from carrier-levelled code", "OBSERVABLES USED");
  f.rec("  6371.0", "BASE RADIUS");
  f.rec("     2", "MAP DIMENSION");
  f.rec("   450.0 450.0   0.0", "HGT1 / HGT2 / DHGT");
  // For the default grid this body reads "    10.0 -10.0 -10.0".
  f.rec(Sprintf("  %6.1f%6.1f%6.1f", g.lat1, g.lat2, g.dlat), "LAT1 / LAT2 / DLAT");
  f.rec(Sprintf("  %6.1f%6.1f%6.1f", g.lon1, g.lon2, g.dlon), "LON1 / LON2 / DLON");
  if (exponent) f.rec("    -1", "EXPONENT");
  f.rec("   G01    -7.612     0.004", "PRN / BIAS / RMS");
  f.rec("", "END OF HEADER");
  return f;
}

// The value written at (latitude, k-th value of the row): distinct everywhere.
int value(double lat, int k, int map) { return 1000 + 10 * static_cast<int>(lat) + k + 100 * map; }

// valueLines caps the value lines written after the row record (99 writes them all), field
// replaces the text of the k-th value, and height fills the H column. The break at 80 characters
// counts on each value being five characters wide, as every caller's field gives.
void row(Fixture& f, double lat, const Grid& g, int map, size_t valueLines = 99,
         const std::function<std::string(int k)>& field = nullptr, double height = 450) {
  f.rec(Sprintf("  %6.1f%6.1f%6.1f%6.1f%6.1f", lat, g.lon1, g.lon2, g.dlon, height), "LAT/LON1/LON2/DLON/H");
  // Values in the row: 18 for 0 to 85 by 5, and (0 - 75) / -5 + 1 = 16 for a reversed 75 to 0
  // grid; lround absorbs rounding in the division.
  const int n = static_cast<int>(std::lround((g.lon2 - g.lon1) / g.dlon)) + 1;
  std::string line;
  size_t written = 0;
  // Stopping once written reaches valueLines cuts a row short: valueLines = 1 on the default grid
  // leaves 16 of its 18 values.
  for (int k = 0; k < n && written < valueLines; ++k) {
    line += field ? field(k) : Sprintf("%5d", value(lat, k, map));
    // A line is flushed when full (16 values) or at the row's last value, so the last line may be
    // short.
    if (line.size() == 80 || k == n - 1) {
      f.raw(line);
      line.clear();
      ++written;
    }
  }
}

// The file's 1-based index goes into START and END records, and index - 1 into value(), so map 1
// holds value(lat, k, 0). end = false omits END OF TEC MAP, leaving the block unclosed.
void map(Fixture& f, int index, int hour, const Grid& g = {}, bool end = true) {
  f.rec(Sprintf("%6d", index), "START OF TEC MAP");
  f.rec(Sprintf("%6d%6d%6d%6d%6d%6d", 2016, 6, 6, hour, 0, 0), "EPOCH OF CURRENT MAP");
  // Latitudes run from lat1 toward lat2, and the sign of dlat picks the loop test: 10, 0, -10 on
  // the default grid.
  for (double lat = g.lat1; g.dlat < 0 ? lat >= g.lat2 : lat <= g.lat2; lat += g.dlat) row(f, lat, g, index - 1);
  if (end) f.rec(Sprintf("%6d", index), "END OF TEC MAP");
}

// The name given here prefixes every warning and error, as in "fix.16i:9: ...".
Result<IonexData> readText(const std::string& text) {
  utils::MemorySource src(text);
  utils::LineScanner sc(src);
  return ReadIonex(sc, "fix.16i");
}

// An epoch needs a blank before a four-digit year, exactly six fields, calendar-valid values and
// nothing after the seconds. A decimal fraction of the seconds is kept, so 12.50 becomes 12 s and
// 500000000 ns.
TEST(ParseIonexEpochTest, Fields) {
  struct Case {
    const char* name;
    std::string in;
    bool ok;
    Time want;
  };
  const Case cases[] = {
      {"integers", "  2016     6     6    11    30    15", true, Time::Date(2016, 6, 6, 11, 30, 15, 0)},
      {"seconds with decimals", "  2016     6     6     0     0  0.00", true, Time::Date(2016, 6, 6, 0, 0, 0, 0)},
      {"fraction kept", "  2016     6     6     0     0 12.50", true, Time::Date(2016, 6, 6, 0, 0, 12, 500000000)},
      {"single blanks", " 2016 6 6 1 2 3", true, Time::Date(2016, 6, 6, 1, 2, 3, 0)},
      {"no blank before the year", "2016     6     6     0     0     0", false, {}},
      {"two-digit year", "    16     6     6     0     0     0", false, {}},
      {"five fields", "  2016     6     6     0     0", false, {}},
      {"hour 24", "  2016     6     6    24     0     0", false, {}},
      {"30 February", "  2016     2    30     0     0     0", false, {}},
      {"month 13", "  2016    13     1     0     0     0", false, {}},
      {"text after the seconds", "  2016     6     6     0     0     0 x", false, {}},
      {"letters in a field", "  2016     6     6     0    1a     0", false, {}},
      {"three-digit minute", "  2016     6     6     0   100     0", false, {}},
      {"empty", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ParseIonexEpoch(c.in);
    // On a mismatch, prints the time that was parsed or the reason it was refused.
    ASSERT_EQ(t.has_value(), c.ok) << (t ? t->String() : t.error().What());
    if (c.ok) {
      EXPECT_EQ(*t, c.want);
    }
  }
}

TEST(ReadIonexTest, HeaderAxesAndMaps) {
  Fixture f = header();
  for (int m = 1; m <= 3; ++m) map(f, m, m - 1);
  // What follows the TEC maps is not read.
  f.rec("     1", "START OF RMS MAP");
  f.raw("garbage that is never read");
  LogCapture log;
  auto d = readText(f.Text());
  ASSERT_TRUE(d) << d.error().What();
  EXPECT_EQ(d->Version, "1.0");
  // FileType and SatSys are the first letters of "IONOSPHERE MAPS" and "GPS" in the version
  // record.
  EXPECT_EQ(d->FileType, "I");
  EXPECT_EQ(d->SatSys, "G");
  EXPECT_EQ(d->Pgm, "TESTPGM");
  EXPECT_EQ(d->RunBy, "kavro");
  EXPECT_EQ(d->Date, "2016-06-10 00:10:43");
  EXPECT_EQ(d->EpochFirstMap, Time::Date(2016, 6, 6, 0, 0, 0, 0));
  EXPECT_EQ(d->EpochLastMap, Time::Date(2016, 6, 6, 2, 0, 0, 0));
  EXPECT_EQ(d->Interval, 3600);
  EXPECT_EQ(d->MappingFunction, "COSZ");
  EXPECT_EQ(d->ElevationCutoff, 10);
  // The whole 60-column body is kept, trailing blanks included.
  EXPECT_EQ(d->Observables, Sprintf("%-60s", "TEC from carrier-levelled code"));
  EXPECT_EQ(d->BaseRadius, 6371);
  EXPECT_EQ(d->MapDimension, 2);
  EXPECT_EQ(d->Hgt1, 450);
  EXPECT_EQ(d->Exponent, -1);
  // The header lists 10, 0, -10; the reader stores them ascending.
  EXPECT_EQ(d->Lats, (std::vector<double>{-10, 0, 10}));
  ASSERT_EQ(d->Lons.size(), 18u);
  EXPECT_EQ(d->Lons.front(), 0);
  EXPECT_EQ(d->Lons.back(), 85);
  ASSERT_EQ(d->Maps.size(), 3u);
  ASSERT_EQ(d->Epochs.size(), 3u);
  EXPECT_EQ(d->Epochs[2], Time::Date(2016, 6, 6, 2, 0, 0, 0));
  // No map has an EXPONENT of its own, so each takes the header's -1.
  EXPECT_EQ(d->Exponents, (std::vector<int>{-1, -1, -1}));
  // Rows are stored south to north; the value at 10° N, 85° E is the 18th of the first row.
  EXPECT_EQ(d->Maps[0][2][17], value(10, 17, 0));
  // Third map (map argument 2), southernmost row (-10), first column.
  EXPECT_EQ(d->Maps[2][0][0], value(-10, 0, 2));
  EXPECT_EQ(d->Maps[1][1][16], value(0, 16, 1));
  // The notice about reversed latitudes is logged as info, not as a warning.
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
  EXPECT_TRUE(log.Contains("[info] lats are reversed. Rearranged lats in ascending order."));
  EXPECT_FALSE(log.Contains("lons are reversed"));
}

TEST(ReadIonexTest, ReversedLongitudesAndSingleLineRows) {
  Grid g;
  // South to north and west to east reversed: the latitudes need no rearranging, only the
  // longitudes do.
  g.lat1 = -10, g.lat2 = 10, g.dlat = 10;
  g.lon1 = 75, g.lon2 = 0, g.dlon = -5;  // 16 values: exactly one value line
  Fixture f = header(g);
  map(f, 1, 0, g);
  LogCapture log;
  auto d = readText(f.Text());
  ASSERT_TRUE(d) << d.error().What();
  ASSERT_EQ(d->Lons.size(), 16u);
  EXPECT_EQ(d->Lons.front(), 0);
  // The first value of a row belongs to 75° E, the last of the ascending axis.
  EXPECT_EQ(d->Maps[0][0][15], value(-10, 0, 0));
  // The last value written (k = 15, at 0° E) becomes column 0.
  EXPECT_EQ(d->Maps[0][0][0], value(-10, 15, 0));
  EXPECT_TRUE(log.Contains("[info] lons are reversed. Rearranged lons in ascending order."));
  EXPECT_FALSE(log.Contains("lats are reversed"));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
}

TEST(ReadIonexTest, OddValuesAndExponents) {
  // A header without EXPONENT; the first map carries its own record of -2 and the second none.
  Fixture f = header({}, /*exponent=*/false);
  f.rec("     1", "START OF TEC MAP");
  f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
  f.rec("    -2", "EXPONENT");
  const Grid g;
  row(f, 10, g, 0, 99, [](int k) {
    // 9999 is the format's mark for no value; -9999 is negative and "  abc" is not a number, and
    // all three become NaN; the rest of the row is 123.
    return k == 0 ? std::string(" 9999") : k == 1 ? "-9999" : k == 2 ? "  abc" : "  123";
  });
  row(f, 0, g, 0);
  row(f, -10, g, 0);
  f.rec("     1", "END OF TEC MAP");
  map(f, 2, 1);
  LogCapture log;
  auto d = readText(f.Text());
  ASSERT_TRUE(d) << d.error().What();
  // No EXPONENT in the header: -1, the format's default; the map's own record applies to it.
  EXPECT_EQ(d->Exponent, -1);
  EXPECT_EQ(d->Exponents, (std::vector<int>{-2, -1}));
  EXPECT_TRUE(std::isnan(d->Maps[0][2][0]));
  EXPECT_TRUE(std::isnan(d->Maps[0][2][1]));  // no TEC is negative
  EXPECT_TRUE(std::isnan(d->Maps[0][2][2]));
  // Stored values are the written integers, unscaled by either exponent.
  EXPECT_EQ(d->Maps[0][2][3], 123);
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 2u) << log.All();
  // The unreadable value sits on the first value line after the first row record, hence the + 1.
  EXPECT_NE(w[0].find(Sprintf("fix.16i:%d: failed to parse val: str=  abc, err=not a number: \"abc\"",
                              f.LineOf("LAT/LON1/LON2/DLON/H") + 1)),
            std::string::npos)
      << w[0];
  // The negative-value warning comes second and gives both the line of its map's START record and
  // the line of the first negative value.
  EXPECT_NE(w[1].find(Sprintf("fix.16i:%d: TEC map of 2016-06-06 00:00:00 holds 1 negative values (the first "
                              "'-9999' at line %d): no TEC there",
                              f.LineOf("START OF TEC MAP"), f.LineOf("LAT/LON1/LON2/DLON/H") + 1)),
            std::string::npos)
      << w[1];
}

// TEC below zero is not physical: each such value is missing, with one warning per map that
// holds any, and the cells around it give no TEC.
TEST(ReadIonexTest, NegativeTecIsMissing) {
  const Grid g;
  Fixture f = header();
  // In the chosen columns an odd k writes "-9999" and an even k "   -3"; every other column writes
  // 100.
  auto negativeAt = [](std::set<int> ks) {
    return [ks](int k) { return ks.contains(k) ? (k % 2 ? std::string("-9999") : std::string("   -3")) : "  100"; };
  };
  f.rec("     1", "START OF TEC MAP");
  f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
  // In the first map the 10° N row has negatives at k = 1 and 17 (17 is on its second value line)
  // and the 0° row at k = 4, which makes the one warning of 3 values.
  row(f, 10, g, 0, 99, negativeAt({1, 17}));
  row(f, 0, g, 0, 99, negativeAt({4}));
  row(f, -10, g, 0);
  f.rec("     1", "END OF TEC MAP");
  map(f, 2, 1);  // none
  f.rec("     3", "START OF TEC MAP");
  f.rec("  2016     6     6     2     0     0", "EPOCH OF CURRENT MAP");
  row(f, 10, g, 2);
  row(f, 0, g, 2);
  // In the third map only the southernmost row's first value is negative.
  row(f, -10, g, 2, 99, negativeAt({0}));
  f.rec("     3", "END OF TEC MAP");
  LogCapture log;
  auto d = readText(f.Text());
  ASSERT_TRUE(d) << d.error().What();
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 2u) << log.All();
  EXPECT_NE(w[0].find(Sprintf("fix.16i:%d: TEC map of 2016-06-06 00:00:00 holds 3 negative values (the first '-9999' "
                              "at line %d): no TEC there",
                              f.LineOf("START OF TEC MAP", 1), f.LineOf("LAT/LON1/LON2/DLON/H", 1) + 1)),
            std::string::npos)
      << w[0];
  // The ninth row record overall is the third row (-10°) of the third map, the one holding its
  // negative value.
  EXPECT_NE(w[1].find(Sprintf("fix.16i:%d: TEC map of 2016-06-06 02:00:00 holds 1 negative values (the first '-3' "
                              "at line %d): no TEC there",
                              f.LineOf("START OF TEC MAP", 3), f.LineOf("LAT/LON1/LON2/DLON/H", 9) + 1)),
            std::string::npos)
      << w[1];
  // (map, stored row, column): stored row 2 is 10° N, 1 is 0° and 0 is -10°.
  for (auto [m, i, k] : {std::tuple{0, 2, 1}, {0, 2, 17}, {0, 1, 4}, {2, 0, 0}}) {
    EXPECT_TRUE(std::isnan(d->Maps[m][i][k])) << m << " " << i << " " << k;
  }
  // Written as 100 by negativeAt, since column 0 of that row is not negative.
  EXPECT_EQ(d->Maps[0][2][0], 100);
  EXPECT_EQ(d->Maps[2][0][1], 100);
  // Rows of the third map without a negative value keep value() as written.
  EXPECT_EQ(d->Maps[2][2][1], value(10, 1, 2));
  // No TEC in the cells around a negative value, whatever its weight; the next cell has.
  EXPECT_FALSE(d->interpolateTEC(d->Epochs[0], 9, 4.9, false));
  // The cell between -10° and 0° and between 10° and 15° E uses columns 2 and 3 of the two
  // southern rows, none of them negative.
  EXPECT_TRUE(d->interpolateTEC(d->Epochs[0], -5, 12, false));
}

// Each case appends blocks to the default header. Every file still reads: the kept maps always
// have 3 rows of 18 values, NaN where nothing was read, and the warnings must match in number and
// order, each naming "fix.16i:". The hour-25 epoch, the empty block and the repeated 01:00 epoch
// each drop a map; the other damage costs only the rows or values it touches.
TEST(ReadIonexTest, DamagedBlocksCostOnlyWhatIsDamaged) {
  const Grid g;
  struct Case {
    const char* name;
    std::function<void(Fixture&)> build;
    size_t maps;
    std::vector<std::string> warnings;  // in order, each with the line of the needle that follows it
    std::function<void(const IonexData&)> check;
  };
  const Case cases[] = {
      {"no END OF TEC MAP before the next map",
       [&](Fixture& f) {
         map(f, 1, 0, g, /*end=*/false);
         map(f, 2, 1, g);
       },
       2,
       {"invalid end of TEC map found"},
       nullptr},
      {"stray line inside a map is not a row",
       [&](Fixture& f) {
         f.rec("     1", "START OF TEC MAP");
         f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
         f.rec("a note of the producer", "COMMENT");
         // The COMMENT record sits between the epoch and the first row.
         for (double lat : {10.0, 0.0, -10.0}) row(f, lat, g, 0);
         f.rec("     1", "END OF TEC MAP");
       },
       1,
       {"line in a TEC map skipped"},
       [](const IonexData& d) { EXPECT_EQ(d.Maps[0][2][0], value(10, 0, 0)); }},
      {"a row never read has no TEC",
       [&](Fixture& f) {
         f.rec("     1", "START OF TEC MAP");
         f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
         // The 0° row is never written, so stored row 1 stays NaN.
         for (double lat : {10.0, -10.0}) row(f, lat, g, 0);
         f.rec("     1", "END OF TEC MAP");
       },
       1,
       {"TEC map of 2016-06-06 00:00:00 lacks 1 of its 3 latitude rows: no TEC there"},
       [](const IonexData& d) {
         EXPECT_TRUE(std::isnan(d.Maps[0][1][5]));
         EXPECT_EQ(d.Maps[0][0][5], value(-10, 5, 0));
       }},
      {"a row cut short by the next record",
       [&](Fixture& f) {
         f.rec("     1", "START OF TEC MAP");
         f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
         row(f, 10, g, 0, /*valueLines=*/1);
         row(f, 0, g, 0);
         row(f, -10, g, 0);
         f.rec("     1", "END OF TEC MAP");
       },
       1,
       {"TEC row cut short: 16 of 18 values, the rest has no TEC"},
       [](const IonexData& d) {
         EXPECT_EQ(d.Maps[0][2][15], value(10, 15, 0));
         EXPECT_TRUE(std::isnan(d.Maps[0][2][16]));
         EXPECT_EQ(d.Maps[0][1][17], value(0, 17, 0));
       }},
      {"a row off the grid is skipped",
       [&](Fixture& f) {
         f.rec("     1", "START OF TEC MAP");
         f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
         // 5° lies between grid latitudes; its row is skipped and the rows after it still land on
         // their own latitudes.
         for (double lat : {10.0, 5.0, 0.0, -10.0}) row(f, lat, g, 0);
         f.rec("     1", "END OF TEC MAP");
       },
       1,
       {"TEC row skipped, its latitude is not on the header's grid"},
       [](const IonexData& d) { EXPECT_EQ(d.Maps[0][1][0], value(0, 0, 0)); }},
      {"a map without a readable epoch is left out",
       [&](Fixture& f) {
         map(f, 1, 0, g);
         f.rec("     2", "START OF TEC MAP");
         // Hour 25 cannot be parsed, so the second block has no epoch and the third map's 02:00
         // epoch becomes Epochs[1].
         f.rec("  2016     6     6    25     0     0", "EPOCH OF CURRENT MAP");
         for (double lat : {10.0, 0.0, -10.0}) row(f, lat, g, 1);
         f.rec("     2", "END OF TEC MAP");
         map(f, 3, 2, g);
       },
       2,
       {"failed to parse timetag: str=  2016     6     6    25     0     0",
        "TEC map left out: it has no readable epoch"},
       [](const IonexData& d) { EXPECT_EQ(d.Epochs[1], Time::Date(2016, 6, 6, 2, 0, 0, 0)); }},
      {"a map without a single row is left out",
       [&](Fixture& f) {
         map(f, 1, 0, g);
         f.rec("     2", "START OF TEC MAP");
         f.rec("  2016     6     6     1     0     0", "EPOCH OF CURRENT MAP");
         f.rec("     2", "END OF TEC MAP");
       },
       1,
       {"TEC map of 2016-06-06 01:00:00 left out: none of its rows could be read"},
       nullptr},
      {"a map not later than the one before is left out",
       [&](Fixture& f) {
         map(f, 1, 1, g);
         // Both blocks stamp hour 1; the second is the one left out.
         map(f, 2, 1, g);
         map(f, 3, 2, g);
       },
       2,
       {"TEC map of 2016-06-06 01:00:00 left out: it is not later than the map before (2016-06-06 01:00:00)"},
       nullptr},
      {"blocks are read until the file ends, whatever the header's last epoch",
       [&](Fixture& f) {
         // The header's last epoch is 02:00, yet all five blocks up to 04:00 are read.
         for (int m = 1; m <= 5; ++m) map(f, m, m - 1, g);
       },
       5,
       {},
       nullptr},
      {"a file ending inside a map keeps the rows read",
       [&](Fixture& f) {
         map(f, 1, 0, g);
         f.rec("     2", "START OF TEC MAP");
         f.rec("  2016     6     6     1     0     0", "EPOCH OF CURRENT MAP");
         // The file ends after one row of an open block; the map is kept with that row and two
         // warnings.
         row(f, 10, g, 1);
       },
       2,
       {"invalid end of TEC map found", "lacks 2 of its 3 latitude rows"},
       [](const IonexData& d) { EXPECT_EQ(d.Maps[1][2][3], value(10, 3, 1)); }},
      {"unreadable index is only noted",
       [&](Fixture& f) {
         // The index is not parsed, but the map is kept.
         f.rec("    x1", "START OF TEC MAP");
         f.rec("  2016     6     6     0     0     0", "EPOCH OF CURRENT MAP");
         for (double lat : {10.0, 0.0, -10.0}) row(f, lat, g, 0);
         f.rec("     1", "END OF TEC MAP");
       },
       1,
       {"failed to parse index at 'START OF TEC MAP': str=    x1, err="},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = header();
    c.build(f);
    LogCapture log;
    auto d = readText(f.Text());
    ASSERT_TRUE(d) << d.error().What();
    EXPECT_EQ(d->Maps.size(), c.maps);
    EXPECT_EQ(d->Epochs.size(), c.maps);
    // Missing rows and values keep the full 3 × 18 shape, filled with NaN.
    for (const auto& m : d->Maps) {
      ASSERT_EQ(m.size(), 3u);
      for (const auto& r : m) EXPECT_EQ(r.size(), 18u);
    }
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
      EXPECT_NE(w[i].find("fix.16i:"), std::string::npos) << w[i];
    }
    if (c.check) c.check(*d);
  }
}

// A map's values are written for its own EXPONENT record. One that cannot be read leaves the map
// out, named by file and line, rather than scaling its values by the header's exponent: a map
// written for 10^-2 read with 10^-1 gives ten times the TEC. On a grid of 3 × 3 values, three
// maps of uniform TEC (21.5, 30, 40 TEC units) under a header EXPONENT of -1.
TEST(ReadIonexTest, MapExponentThatCannotBeReadLeavesTheMapOut) {
  // Three longitudes (0, 5, 10) by three latitudes; each map holds a single value everywhere, so
  // any point inside it gives the map's TEC.
  Grid g;
  g.lon1 = 0, g.lon2 = 10, g.dlon = 5;
  const double tec[3] = {21.5, 30, 40};
  struct Case {
    const char* name;
    // A nullopt entry writes no EXPONENT record, leaving that map to the header's -1.
    std::optional<std::string> exponent[3];  // each map's EXPONENT record; nullopt: none
    double want;                             // TEC at 01:00, TEC units; NaN: the file is refused
    std::string why;                         // the warning about the second map; "" for none
  };
  // Prefix of the warning for a record that is not a plain integer.
  const std::string integer = "the exponent must be an integer (I6): ";
  // clang-format off
  const Case cases[] = {
      {"own exponents",              {"    -2", "    -2", "    -2"}, 30, ""},
      {"no record: the header's",    {std::nullopt, std::nullopt, std::nullopt}, 30, ""},
      {"own and the header's mixed", {"    -2", std::nullopt, "    -2"}, 30, ""},
      // Left out, the maps around it give the TEC at its epoch.
      {"letter",                     {"    -2", "    -y", "    -2"}, (21.5 + 40) / 2, integer + "'    -y'"},
      {"blank",                      {"    -2", "      ", "    -2"}, (21.5 + 40) / 2, integer + "''"},
      {"decimals",                   {"    -2", "  -2.0", "    -2"}, (21.5 + 40) / 2, integer + "'  -2.0'"},
      {"not a number",               {"    -2", "   nan", "    -2"}, (21.5 + 40) / 2, integer + "'   nan'"},
      {"beyond any power of ten",    {"    -2", "   -40", "    -2"}, (21.5 + 40) / 2,
                                     "not a power of ten TEC is written in: '   -40'"},
      {"every map unreadable",       {"    -y", "    -y", "    -y"}, NAN, integer + "'    -y'"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = header(g);
    size_t exponentLine = 0;
    for (int m = 0; m < 3; ++m) {
      f.rec(Sprintf("%6d", m + 1), "START OF TEC MAP");
      f.rec(Sprintf("%6d%6d%6d%6d%6d%6d", 2016, 6, 6, m, 0, 0), "EPOCH OF CURRENT MAP");
      if (c.exponent[m]) {
        f.rec(*c.exponent[m], "EXPONENT");
        // Taken right after the push, lines.size() is the 1-based line of the second map's
        // EXPONENT record.
        if (m == 1) exponentLine = f.lines.size();
      }
      // What the producer meant: a map with a record of its own written for -2, whatever became
      // of the record's text; one without for the header's -1.
      const int written = static_cast<int>(std::lround(tec[m] * (c.exponent[m] ? 100 : 10)));
      for (double lat : {10.0, 0.0, -10.0}) row(f, lat, g, m, 99, [&](int) { return Sprintf("%5d", written); });
      f.rec(Sprintf("%6d", m + 1), "END OF TEC MAP");
    }
    LogCapture log;
    auto d = readText(f.Text());
    const auto w = log.Warnings();
    // Only the "every map unreadable" case wants NaN: all three maps are left out, one warning
    // each, and the read fails.
    if (std::isnan(c.want)) {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().What(), "fix.16i: no TEC map found");
      ASSERT_EQ(w.size(), 3u) << log.All();
    } else {
      ASSERT_TRUE(d) << d.error().What();
      EXPECT_EQ(d->Maps.size(), c.why.empty() ? 3u : 2u);
      // At 01:00 a kept second map gives 30; left out, the maps at 00:00 and 02:00 give (21.5 +
      // 40) / 2 = 30.75.
      auto v = d->interpolateTEC(Time::Date(2016, 6, 6, 1, 0, 0, 0), 5, 2.5, false);
      ASSERT_TRUE(v) << v.error().What();
      EXPECT_NEAR(*v, c.want, 1e-9);
      // The first map's EXPONENT is readable in every case that reads, so 00:00 gives 21.5;
      // value_or(NAN) makes a failed lookup fail the comparison.
      EXPECT_NEAR(d->interpolateTEC(Time::Date(2016, 6, 6, 0, 0, 0, 0), -5, 7.5, false).value_or(NAN), tec[0], 1e-9);
      ASSERT_EQ(w.size(), c.why.empty() ? 0u : 1u) << log.All();
    }
    if (!c.why.empty()) {
      // When the read fails, the second map's warning is the second of three.
      const size_t i = std::isnan(c.want) ? 1 : 0;
      EXPECT_NE(
          w[i].find(Sprintf("fix.16i:%d: TEC map of 2016-06-06 01:00:00 left out: its EXPONENT makes no sense: %s",
                            exponentLine, c.why)),
          std::string::npos)
          << w[i];
    }
  }
}

// Each case rewrites one header record in a copy of the default header, or drops it when its body
// is empty, then adds one map. The read must fail with a message holding want, including the
// record's line number where one is given.
TEST(ReadIonexTest, HeaderThatMakesNoSenseFails) {
  struct Case {
    const char* name;
    std::string label, body;  // replaces the record of that label ("" body: drop it)
    std::string want;
  };
  const Case cases[] = {
      {"zero radius", "BASE RADIUS", "     0.0",
       "fix.16i:9: BASE RADIUS makes no sense: the radius must be a positive number of km: '     0.0'"},
      {"unreadable radius", "BASE RADIUS", "  six k", "fix.16i:9: BASE RADIUS makes no sense"},
      {"no radius", "BASE RADIUS", "", "fix.16i: the header has no 'BASE RADIUS' record"},
      // clang-format off
      {"zero height", "HGT1 / HGT2 / DHGT", "     0.0 450.0   0.0", "fix.16i:11: HGT1 / HGT2 / DHGT makes no sense: the shell height"},
      {"zero latitude step", "LAT1 / LAT2 / DLAT", "    10.0 -10.0   0.0", "fix.16i:12: LAT1 / LAT2 / DLAT makes no sense: zero step"},
      {"step away from the end", "LAT1 / LAT2 / DLAT", "    10.0 -10.0   5.0", "LAT1 / LAT2 / DLAT makes no sense: the step runs away from the end"},
      {"latitude beyond the pole", "LAT1 / LAT2 / DLAT", "    95.0 -10.0  -5.0", "LAT1 / LAT2 / DLAT makes no sense: values beyond ±90 degrees"},
      {"absurd size", "LON1 / LON2 / DLON", "  -180.0 180.0 0.001", "fix.16i:13: LON1 / LON2 / DLON makes no sense: 360001 points"},
      {"more than a circle", "LON1 / LON2 / DLON", "  -180.0 270.0   5.0", "LON1 / LON2 / DLON makes no sense: the grid spans more than 360 degrees"},
      // clang-format on
      {"no longitude grid", "LON1 / LON2 / DLON", "", "fix.16i: the header has no 'LON1 / LON2 / DLON' record"},
      {"absurd exponent", "EXPONENT", "   400", "fix.16i:14: EXPONENT makes no sense"},
      // Every value is scaled by it: read as 0, each correction would be ten times too large.
      {"blank exponent", "EXPONENT", "      ",
       "fix.16i:14: EXPONENT makes no sense: the exponent must be an integer (I6): ''"},
      {"exponent with decimals", "EXPONENT", "  -1.0",
       "fix.16i:14: EXPONENT makes no sense: the exponent must be an integer (I6): '  -1.0'"},
      {"exponent not a number", "EXPONENT", "   nan",
       "fix.16i:14: EXPONENT makes no sense: the exponent must be an integer (I6): '   nan'"},
      {"first epoch unreadable", "EPOCH OF FIRST MAP", "  2016    16     6     0     0  0.00",
       "fix.16i:3: invalid time tag string:   2016    16     6     0     0  0.00"},
      {"no END OF HEADER", "END OF HEADER", "", "fix.16i: no END OF HEADER found, so no TEC map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = header();
    Fixture g;
    for (const auto& l : f.lines) {
      // A record matches when the text from column 60 on equals the label exactly.
      if (l.size() > 60 && l.substr(60) == c.label) {
        if (!c.body.empty()) g.rec(c.body, c.label);
      } else {
        g.raw(l);
      }
    }
    map(g, 1, 0);
    auto d = readText(g.Text());
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().What().find(c.want), std::string::npos) << d.error().What();
  }
  // A header with no map after it.
  auto d = readText(header().Text());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().What(), "fix.16i: no TEC map found");
}

TEST(ReadIonexTest, IntervalAndThreeDimensionalNotice) {
  Fixture f = header();
  for (auto& l : f.lines) {
    // An interval written with decimals is accepted as whole seconds.
    if (l.ends_with("INTERVAL")) l = Sprintf("%-60s%s", "  1800.0", "INTERVAL");
    if (l.ends_with("MAP DIMENSION")) l = Sprintf("%-60s%s", "     3", "MAP DIMENSION");
  }
  map(f, 1, 0);
  LogCapture log;
  auto d = readText(f.Text());
  ASSERT_TRUE(d) << d.error().What();
  EXPECT_EQ(d->Interval, 1800);
  EXPECT_EQ(d->MapDimension, 3);
  // A three-dimensional header is read on, with a notice about it.
  EXPECT_TRUE(log.Contains("Three dimensional TEC maps are not supported"));
}

// Of a map of three heights only the layer at HGT1 is read, whichever order the file gives the
// heights in, with one message for the whole file.
TEST(ReadIonexTest, ThreeDimensionalMapsGiveTheirFirstLayer) {
  const Grid g;
  // HGT1 / HGT2 / DHGT is set to 450 to 650 by 100, giving these three layers.
  const std::vector<double> heights = {450, 550, 650};
  // Values of the higher layers are distinct from those of the first.
  auto layer = [&](double lat, int map, double h) {
    // Adds 0, 1000 and 2000 to value() for the three layers, so any value taken from a higher
    // layer fails the check below.
    return [=](int k) { return Sprintf("%5d", value(lat, k, map) + static_cast<int>(h - 450) * 10); };
  };
  struct Case {
    const char* name;
    bool heightOuter;
  };
  // The two cases write every row of one height before the next, or the three heights of each
  // latitude in turn.
  for (const Case c : {Case{"heights outermost", true}, Case{"heights innermost", false}}) {
    SCOPED_TRACE(c.name);
    Fixture f = header();
    for (auto& l : f.lines) {
      if (l.ends_with("MAP DIMENSION")) l = Sprintf("%-60s%s", "     3", "MAP DIMENSION");
      if (l.ends_with("HGT1 / HGT2 / DHGT")) l = Sprintf("%-60s%s", "   450.0 650.0 100.0", "HGT1 / HGT2 / DHGT");
    }
    for (int m = 0; m < 2; ++m) {
      f.rec(Sprintf("%6d", m + 1), "START OF TEC MAP");
      f.rec(Sprintf("%6d%6d%6d%6d%6d%6d", 2016, 6, 6, m, 0, 0), "EPOCH OF CURRENT MAP");
      if (c.heightOuter) {
        for (double h : heights)
          for (double lat : {10.0, 0.0, -10.0}) row(f, lat, g, m, 99, layer(lat, m, h), h);
      } else {
        for (double lat : {10.0, 0.0, -10.0})
          for (double h : heights) row(f, lat, g, m, 99, layer(lat, m, h), h);
      }
      f.rec(Sprintf("%6d", m + 1), "END OF TEC MAP");
    }
    LogCapture log;
    auto d = readText(f.Text());
    ASSERT_TRUE(d) << d.error().What();
    ASSERT_EQ(d->Maps.size(), 2u);
    const auto w = log.Warnings();
    // Exactly one warning for the whole file, at the MAP DIMENSION record, however many maps and
    // layers follow.
    ASSERT_EQ(w.size(), 1u) << log.All();
    EXPECT_NE(w[0].find(Sprintf("fix.16i:%d: Three dimensional TEC maps are not supported: only the layer at HGT1 = "
                                "450.0 km is read",
                                f.LineOf("MAP DIMENSION"))),
              std::string::npos)
        << w[0];
    for (int m = 0; m < 2; ++m)
      for (size_t i = 0; i < 3; ++i)
        for (int k = 0; k < 18; ++k) {
          // Stored row i is latitude -10 + 10 i, and only first-layer values may appear.
          ASSERT_EQ(d->Maps[m][i][static_cast<size_t>(k)], value(-10 + 10 * static_cast<double>(i), k, m));
        }
  }
}

// A global map written without its closing meridian is closed with a copy of its first column,
// so that longitudes between the last column and the first (and west of 0 on a 0 ... 355 map)
// have a cell; a regional map is left as written.
TEST(ReadIonexTest, GlobalMapsAreClosedAtTheLastMeridian) {
  struct Case {
    const char* name;
    double lon1, lon2, dlon;
    size_t lons;  // after reading
    double west;  // a longitude in the closing cell, written both ways
    bool closedHere = true;
  };
  // A 0 to 355 grid gains 360 as a 73rd column, and -180 to 175 gains 180; -180 to 180 already has
  // 73 columns, and 0 to 350 (71 columns) is not a whole circle, so it gains nothing.
  const Case cases[] = {
      {"0 to 355", 0, 355, 5, 73, -2.5},
      {"355 to 0, reversed", 355, 0, -5, 73, -2.5},
      {"-180 to 175", -180, 175, 5, 73, 177.5},
      {"-180 to 180, closed already", -180, 180, 5, 73, 177.5, false},
      {"0 to 350: no whole circle", 0, 350, 5, 71, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    g.lon1 = c.lon1, g.lon2 = c.lon2, g.dlon = c.dlon;
    Fixture f = header(g);
    for (int m = 1; m <= 2; ++m) map(f, m, m - 1, g);
    LogCapture log;
    auto d = readText(f.Text());
    ASSERT_TRUE(d) << d.error().What();
    EXPECT_TRUE(log.Warnings().empty()) << log.All();
    ASSERT_EQ(d->Lons.size(), c.lons);
    const size_t n = c.lons;
    // The added column is one step past the last, keeping the 5° spacing.
    for (size_t i = 1; i < n; ++i) EXPECT_DOUBLE_EQ(d->Lons[i] - d->Lons[i - 1], 5);
    if (c.west == 0) {
      EXPECT_FALSE(d->SpansAllLongitudes());
      // On the 0 to 350 map, 352.5 falls between the last column and the first, where there is no
      // cell.
      EXPECT_FALSE(d->interpolateTEC(d->Epochs[0], 0, 352.5, false));
      continue;
    }
    EXPECT_TRUE(d->SpansAllLongitudes());
    EXPECT_EQ(d->Lons.back() - d->Lons.front(), 360);
    for (const auto& m : d->Maps)
      for (const auto& r : m) {
        ASSERT_EQ(r.size(), n);
        if (c.closedHere) {
          // Only an added column is a copy of the first; the -180 to 180 map wrote its own 180
          // column.
          EXPECT_EQ(r[n - 1], r[0]);
        }
      }
    // Halfway between the last two columns (the last one the copy of the first).
    const double last = d->Maps[0][1][n - 2], first = d->Maps[0][1][n - 1];
    for (double lon : {c.west, c.west + 360, c.west - 360}) {
      SCOPED_TRACE(lon);
      auto tec = d->interpolateTEC(d->Epochs[0], 0, lon, false);
      ASSERT_TRUE(tec) << tec.error().What();
      // The 0.1 is the header's exponent of -1; the three forms of the longitude, such as -2.5,
      // 357.5 and -362.5, all land in the closing cell.
      EXPECT_NEAR(*tec, 0.1 * (last + first) / 2, 1e-9);
    }
  }
}

// ---- real files ----

// Every line of a file, decompressed (the test reads the numbers with its own parser).
std::vector<std::string> fileLines(const std::filesystem::path& p) {
  auto file = utils::FileSource::Open(p.string());
  EXPECT_TRUE(file);
  auto sc = utils::NewCompressedFileScanner(**file);
  EXPECT_TRUE(sc);
  std::vector<std::string> out;
  while (sc->Next()) out.emplace_back(sc->Line());
  return out;
}

// The rows of the n-th TEC map of an IONEX text (0-based), read with stream extraction: per
// latitude the whitespace-separated values in file order.
std::vector<std::pair<double, std::vector<double>>> rawRows(const std::vector<std::string>& lines, int n) {
  // seen counts START OF TEC MAP records, so in is true only inside the n-th block. The latitude
  // is taken from columns 2 to 8 of each row record, and the values from every following line up
  // to the next row record or END OF TEC MAP.
  std::vector<std::pair<double, std::vector<double>>> rows;
  int seen = -1;
  bool in = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.find("START OF TEC MAP") != std::string::npos) in = ++seen == n;
    if (l.find("END OF TEC MAP") != std::string::npos) in = false;
    if (!in || l.find("LAT/LON1/LON2/DLON/H") == std::string::npos) continue;
    std::pair<double, std::vector<double>> r;
    r.first = std::stod(l.substr(2, 6));
    for (size_t j = i + 1; j < lines.size() && lines[j].find("LAT/LON1") == std::string::npos &&
                           lines[j].find("END OF TEC MAP") == std::string::npos;
         ++j) {
      std::istringstream vs(lines[j]);
      for (double v; vs >> v;) r.second.push_back(v);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Each file comes with the number of maps and the interval its header gives; a file that reads
// must log no warning at all.
TEST(ReadIonexFileTest, RealFiles) {
  struct Case {
    const char* file;
    size_t maps;
    int interval;
  };
  const Case cases[] = {
      {"ionex/CKMG0020.22I.gz", 25, 3600}, {"ionex/CKMG0080.09I.gz", 13, 7200}, {"ionex/CKMG0090.21I.gz", 25, 3600},
      {"ionex/casg1580.16i", 49, 1800},    {"ionex/codg2520.16i", 25, 3600},    {"ionex/gpsg0150.19i", 25, 3600},
      {"ionex/igrg3380.10i", 13, 7200},    {"ionex/igrg3390.10i", 13, 7200},    {"ionex/jplg0010.17i.gz", 13, 7200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    LogCapture log;
    auto d = ReadIonexFile(path.string());
    ASSERT_TRUE(d) << d.error().What();
    EXPECT_TRUE(log.Warnings().empty()) << log.All();
    ASSERT_EQ(d->Maps.size(), c.maps);
    EXPECT_EQ(d->Interval, c.interval);
    EXPECT_EQ(d->Epochs.front(), d->EpochFirstMap);
    EXPECT_EQ(d->Epochs.back(), d->EpochLastMap);
    // Consecutive epochs lie exactly one interval apart.
    for (size_t i = 1; i < d->Epochs.size(); ++i) EXPECT_EQ(d->Epochs[i].Sub(d->Epochs[i - 1]), kSecond * c.interval);
    // 71 latitudes from -87.5 at 2.5° steps and 73 longitudes from -180 at 5°.
    ASSERT_EQ(d->Lats.size(), 71u);
    ASSERT_EQ(d->Lons.size(), 73u);
    EXPECT_EQ(d->Lats.front(), -87.5);
    EXPECT_EQ(d->Lons.front(), -180);

    // Every value of the first, a middle and the last map, against the file's text.
    const auto lines = fileLines(path);
    // First, middle (25 / 2 = 12 for a 25-map file) and last map.
    for (size_t m : {size_t{0}, c.maps / 2, c.maps - 1}) {
      SCOPED_TRACE(m);
      const auto rows = rawRows(lines, static_cast<int>(m));
      ASSERT_EQ(rows.size(), 71u);
      for (const auto& [lat, vals] : rows) {
        // The file writes rows north to south, stored rows run south to north: 87.5 maps to row 70
        // and -87.5 to row 0.
        const size_t i = static_cast<size_t>(std::lround((lat + 87.5) / 2.5));
        ASSERT_EQ(vals.size(), 73u);
        for (size_t k = 0; k < 73; ++k) {
          // 9999 is the file's mark for no value, read as NaN.
          const double want = vals[k] == 9999 ? NAN : vals[k];
          const double got = d->Maps[m][i][k];
          if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got));
          } else {
            // Stored values are the file's integers, so exact equality holds.
            ASSERT_EQ(got, want) << "lat " << lat << " lon " << d->Lons[k];
          }
        }
      }
      // TEC at grid points is the file's value scaled by its exponent.
      const auto& [lat, vals] = rows[10];
      for (size_t k : {size_t{0}, size_t{36}, size_t{72}}) {
        auto tec = d->interpolateTEC(d->Epochs[m], lat, d->Lons[k], false);
        ASSERT_TRUE(tec) << tec.error().What();
        // At a grid node the interpolated TEC is the written value times ten to the map's own
        // exponent.
        EXPECT_DOUBLE_EQ(*tec, vals[k] * std::pow(10.0, d->Exponents[m]));
      }
    }
  }
}

}  // namespace
}  // namespace kavro::ionex
