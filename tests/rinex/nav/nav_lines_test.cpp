/*
 * Tests the line-level readers and writers of navigation records. For versions 2 and 3,
 * decodeNavdh reads a record's first line (satellite, clock time, three clock values) and reports
 * which of its layouts matched, and decodeNavd reads the following lines of four values. For
 * version 4, nav4::parseEpoch4, parseEphSvEpoch and parseNavValuesWithBlank read the same parts,
 * and blank fields come back as NaN instead of 0. The fmtNavds, fmtNavdsWithBlank and fmtNavdhV2
 * formatters turn values back into fixed-width text.
 */
#include "rinex/nav/nav_lines.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "rinex/nav/nav4_fields.h"

namespace kavro::rinex {
namespace {
using common::SatSys;

// The version 2 form has a bare two-column number, a two-digit year and seconds with one decimal.
// The version 3 form adds the system letter before the number and uses a four-digit year and whole
// seconds.
const std::string kV2GPSHead = " 1 20  1  2  0  0  0.0-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00";
const std::string kV3GPSHead = "G05 2020 01 02 00 00 00-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00";

TEST(NavLines, FirstLineLayoutsAndSatellites) {
  struct Case {
    const char* name;
    std::string line, version;
    char sys;
    std::string prn;
    Time toc;
    int layout;
  };
  // sys is the file's system passed to decodeNavdh, and it gives a bare number its letter: " 1" in
  // a G file becomes G01. The layout is 0 for a bare version 2 number, 1 for a version 2 line with
  // a letter, and 2 for the version 3 form, which a version 2.12 mixed line also matches.
  const Case cases[] = {
      {"v2 GPS", kV2GPSHead, "2.11", 'G', "G01", Time::Date(2020, 1, 2, 0, 0, 0, 0), 0},
      {"v2 QZSS", "J01 20  1  2  0  0  0.0-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00 ", "2.12", 'J',
       "J01", Time::Date(2020, 1, 2, 0, 0, 0, 0), 1},
      {"v3 zero padded", kV3GPSHead, "3.04", 'M', "G05", Time::Date(2020, 1, 2, 0, 0, 0, 0), 2},
      {"v3 blank padded", "G05 2020  1  2  0  0  0-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00", "3.04",
       'M', "G05", Time::Date(2020, 1, 2, 0, 0, 0, 0), 2},
      {"second 60 rolls over", "G05 2020 01 02 00 00 60-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00",
       "3.04", 'M', "G05", Time::Date(2020, 1, 2, 0, 1, 0, 0), 2},
      {"year 79 is 2079", " 1 79  1  2  0  0  0.0-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00", "2.11",
       'G', "G01", Time::Date(2079, 1, 2, 0, 0, 0, 0), 0},
      {"year 80 is 1980", " 1 80  1  2  0  0  0.0-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00", "2.11",
       'G', "G01", Time::Date(1980, 1, 2, 0, 0, 0, 0), 0},
      {"v2 mixed takes the letter", "E11 2020 01 02 00 00 00-1.234567890123D-04 1.000000000000D-12 0.000000000000D+00",
       "2.12", 'M', "E11", Time::Date(2020, 1, 2, 0, 0, 0, 0), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case carries the same clock values, so the checks of V[0] and V[1] below hold for
    // every layout.
    auto h = decodeNavdh(c.line, c.version, SatSys(c.sys));
    ASSERT_TRUE(h) << h.error().What();
    EXPECT_EQ(h->Prn.String(), c.prn);
    EXPECT_EQ(h->Toc, c.toc);
    EXPECT_EQ(h->Layout, c.layout);
    EXPECT_DOUBLE_EQ(h->V[0], -1.234567890123e-4);
    EXPECT_DOUBLE_EQ(h->V[1], 1e-12);
  }
}

TEST(NavLines, FirstLineErrors) {
  struct Case {
    const char* name;
    std::string line, version, want;
  };
  // Each error names the function or the failing step and quotes the input. A version 3 line cut
  // to 79 characters is rejected. In the last case an x inside the second clock value is what
  // breaks it.
  const Case cases[] = {
      {"empty line", "", "3.04", "parser.decodeNavdh: invalid epochStr ''"},
      {"bad version", kV3GPSHead, "x", "parser.decodeNavdh: invalid version 'x'"},
      {"79 characters in v3", kV3GPSHead.substr(0, 79), "3.04", " invalid data found: '"},
      {"bad clock", "G05 2020 01 02 00 00 00-1.234567890123D-04 1.0000000000x0D-12 0.000000000000D+00", "3.04",
       "failed to read SV CLK of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = decodeNavdh(c.line, c.version, common::kSysMixed);
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().What().find(c.want), std::string::npos) << h.error().What();
  }
}

TEST(NavLines, OrbitLines) {
  // Each value takes 19 columns after a 4-column indent, so 42 = 4 + 19 + 19 ends right after the
  // second value.
  const std::string full = "     1.000000000000D+00 2.000000000000D+00 3.000000000000D+00 4.000000000000D+00";
  auto v = decodeNavd(full, 2);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::array<double, 4>{1, 2, 3, 4}));
  v = decodeNavd(full.substr(0, 42), 2);  // ends after the second field
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::array<double, 4>{1, 2, 0, 0}));
  // An empty orbit line is read as four zeros, not as an error.
  v = decodeNavd("", 2);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::array<double, 4>{0, 0, 0, 0}));
  // A short mantissa with a D exponent still reads: 0.1234D-04 is 1.234e-5.
  v = decodeNavd("             0.1234D-04", 2);
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ((*v)[0], 1.234e-5);
  // The error counts fields from 1, so the text abc in the third field is "val (3)".
  v = decodeNavd("     1.000000000000D+00 2.000000000000D+00                abc 4.000000000000D+00", 2);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().What().find("failed to read val (3)"), std::string::npos) << v.error().What();
}

TEST(NavLines, Rinex4EpochErrorsQuoteTheEpoch) {
  struct Case {
    const char* name;
    const char* epoch;
    const char* err;
  };
  const Case cases[] = {
      {"letters", "2024 03 07 00 1x 00", "not an epoch \"yyyy m d h m s\": \"2024 03 07 00 1x 00\""},
      {"two-digit year", "24 03 07 00 15 00", "not an epoch \"yyyy m d h m s\": \"24 03 07 00 15 00\""},
      {"text after the seconds", "2024 3 7 0 15 0 x", "epoch \"2024 3 7 0 15 0 x\": extra text \" x\""},
      {"month 13", "2024 13 07 00 15 00", "epoch \"2024 13 07 00 15 00\": month out of range"},
      {"30 February", "2024 02 30 00 15 00", "epoch \"2024 02 30 00 15 00\": day out of range"},
      {"minute 60", "2024 03 07 00 60 00", "epoch \"2024 03 07 00 60 00\": time out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = nav4::parseEpoch4(c.epoch);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().What(), c.err);
  }
  // The error from parseEpoch4 comes back unchanged as the cause of the error from
  // parseEphSvEpoch.
  auto r = parseEphSvEpoch("G05 2024 03 07 00 1x 00 1.000000000000e-04 2.000000000000e-12 0.000000000000e+00");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().cause);
  EXPECT_EQ(r.error().cause->What(), "not an epoch \"yyyy m d h m s\": \"2024 03 07 00 1x 00\"");
}

TEST(NavLines, Rinex4Lines) {
  const std::string ep = "G05 2024 03 07 00 15 00 1.000000000000e-04 2.000000000000e-12 0.000000000000e+00";
  auto r = parseEphSvEpoch(ep);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, Time::Date(2024, 3, 7, 0, 15, 0, 0));
  EXPECT_FALSE(parseEphSvEpoch(ep.substr(0, 79)));
  auto blankPad = parseEphSvEpoch("G05 2024  3  7  0 15  0 1.000000000000e-04 2.000000000000e-12 0.000000000000e+00");
  ASSERT_TRUE(blankPad);
  EXPECT_EQ(blankPad->first, r->first);

  // Fields that are missing at the end of the line come back as NaN, not 0. An empty line gives
  // NaN in every place.
  auto v = parseNavValuesWithBlank("     1.000000000000e+00 2.000000000000e+00");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[1], 2.0);
  EXPECT_TRUE(std::isnan((*v)[2]) && std::isnan((*v)[3]));
  v = parseNavValuesWithBlank("");
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::isnan((*v)[0]));
  // A line that starts a new record is reported as ErrMayBeEpochRecord, not as a bad value.
  v = parseNavValuesWithBlank("> EPH G05 LNAV");
  ASSERT_FALSE(v);
  EXPECT_TRUE(Is(v.error(), ErrMayBeEpochRecord()));
  EXPECT_FALSE(parseNavValuesWithBlank("                abc 2.000000000000e+00 3.000000000000e+00 4.000000000000e+00"));
}

TEST(NavLines, Formatters) {
  const double nan = common::NaNValue();
  // A field is 19 columns wide and the blanks run to a full line: 4 + 19 + 57 + newline = 81. A
  // three-digit exponent, as in -1e-100, widens its field to 20 instead of being cut, which gives
  // 82.
  EXPECT_EQ(fmtNavds("    ", {1.0}), "     1.000000000000D+00" + std::string(57, ' ') + "\n");
  EXPECT_EQ(fmtNavds("    ", {-1e-100}).size(), 4u + 20 + 57 + 1);
  // A missing value is a blank field, never the text NaN.
  EXPECT_EQ(fmtNavds("    ", {1.0, nan}), "     1.000000000000D+00" + std::string(19 + 38, ' ') + "\n");
  // Trailing NaN fields are dropped from the line. A leading NaN still takes its 19 blank columns:
  // 4 + 19 blanks, plus the sign column of the positive value, make the 24 spaces.
  EXPECT_EQ(fmtNavdsWithBlank("    ", {1.0, nan, nan, nan}), "     1.000000000000e+00\n");
  EXPECT_EQ(fmtNavdsWithBlank("    ", {nan, 2.0}), std::string(24, ' ') + "2.000000000000e+00\n");
  // With nothing to write, the line is only the newline.
  EXPECT_EQ(fmtNavdsWithBlank("    ", {nan, nan, nan, nan}), "\n");
  EXPECT_EQ(fmtNavdsWithBlank("    ", {}), "\n");
  // A negative value fills the sign column itself, so two values join with no space between them.
  EXPECT_EQ(fmtNavdsWithBlank("", {1.0, -1.234567890123e-05}), " 1.000000000000e+00-1.234567890123e-05\n");
  // Version 2: tenths of a second are cut.
  const std::string v2 = fmtNavdhV2("G01", Time::Date(2020, 1, 2, 0, 0, 12, 960000000), 1, 0, 0);
  EXPECT_TRUE(v2.starts_with("01 20 01 02 00 00 12.9 1.000000000000D+00")) << "[" << v2 << "]";
  EXPECT_EQ(v2.size(), 80u);
}

}  // namespace
}  // namespace kavro::rinex
