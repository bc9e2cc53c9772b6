/*
 * Tests the text output of 0x7e00 records. FormatExtraData turns each record into one
 * comma-separated line under a fixed header, and OutputExtraDataFrom0x7e00 writes that text to a
 * path and returns an error naming the path when it fails. Records are built by a helper that sets
 * both the flag and the value of each listed slot.
 */
#include "binex/extra_data.h"

#include <gtest/gtest.h>

#include "support/testdata.h"

namespace kavro::binex {
namespace {

// The header comes before any data line. Output column 0 is the time, and data slot k goes to
// column k+1, so slot 2 lands under column 3.
constexpr const char* kHeader =
    "# Extra site data, including site meteorological data, tilt data etc.\n"
    "#  0: time stamp\n"
    "#  1: atmospheric pressure (millibar)\n"
    "#  2: atmospheric temperature (\xc2\xb0"
    "C)\n"
    "#  3: atmospheric relative humidity (%)\n"
    "#  4: wind speed (m/s)\n"
    "#  5: wind direction (degrees)\n"
    "#  6: rain increment (mm)\n"
    "#  7: hail increment (mm)\n"
    "#  8: atmospheric integrated zenith dry delay (mm)\n"
    "#  9: atmospheric integrated zenith wet delay (mm)\n"
    "# 10: atmospheric integrated zenith total delay (mm)\n"
    "# 11: site tilt in north direction (degrees)\n"
    "# 12: site tilt in east direction (degrees)\n"
    "# 13: site tilt sensor temperature (\xc2\xb0"
    "C)\n"
    "# 14: wind gust speed (m/s)\n";

// Slots left out of the list keep their default flag, and the output shows them as empty fields.
Binex0x7e00Data record(Time t, std::initializer_list<std::pair<int, double>> items) {
  Binex0x7e00Data r;
  r.TimeTag = t;
  for (auto [k, v] : items) {
    r.ObsFlags[static_cast<size_t>(k)] = true;
    r.Data[static_cast<size_t>(k)] = v;
  }
  return r;
}

TEST(ExtraDataTest, Lines) {
  const std::vector<Binex0x7e00Data> records = {
      record(Time::Date(2024, 2, 8, 1, 2, 3, 999000000), {{2, 55.5}}),
      // clang-format off
      record(Time::Date(2024, 2, 8, 1, 2, 4, 0),
             {{0, 1013.2504}, {1, -2.125}, {2, 99.95}, {3, 3.456}, {4, 359.96}, {5, 0.005}, {6, 2.5}, {7, 2300.04},
              {8, 150.05}, {9, 2450.15}, {10, -0.0015}, {11, 0.0125}, {12, 21.05}, {13, 12.345}}),
      // clang-format on
      record(Time::Date(2024, 2, 8, 1, 2, 5, 0), {}),
  };
  // Each column has its own number of decimals: 1013.2504 becomes 1013.250, -2.125 becomes -2.12,
  // 99.95 becomes 100.0 and 2.5 becomes 2. The time 01:02:03.999 prints as 01:02:03, so the
  // fraction is cut, not rounded. A record with no flags gives fourteen empty fields.
  const std::string want = std::string(kHeader) +
                           "2024-02-08 01:02:03,,,55.5,,,,,,,,,,,\n"
                           "2024-02-08 01:02:04,1013.250,-2.12,100.0,3.46,360.0,0.01,2,2300.0,150.1,2450.2,-0.002,"
                           "0.013,21.1,12.35\n"
                           "2024-02-08 01:02:05,,,,,,,,,,,,,,\n";
  EXPECT_EQ(FormatExtraData(records), want);
  // An empty record list yields the header alone.
  EXPECT_EQ(FormatExtraData({}), kHeader);
}

TEST(ExtraDataTest, WritesAndReportsFailures) {
  testing::TempDir dir;
  const std::vector<Binex0x7e00Data> records = {record(Time::Date(2024, 2, 8, 0, 0, 0, 0), {{0, 1000}})};
  const auto path = dir / "extra.csv";
  // The old file is longer than the new text, so the exact match below shows the file is replaced,
  // with none of its old tail left.
  testing::WriteFileText(path, "old content that is longer than the new one\n" + std::string(4000, 'x'));
  ASSERT_TRUE(OutputExtraDataFrom0x7e00(records, path.string()));
  EXPECT_EQ(testing::ReadFileText(path), std::string(kHeader) + "2024-02-08 00:00:00,1000.000,,,,,,,,,,,,,\n");

  // A missing parent directory makes the call fail.
  auto st = OutputExtraDataFrom0x7e00(records, (dir / "missing" / "extra.csv").string());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().What().find("extra.csv"), std::string::npos) << st.error().What();
  // On Linux, /dev/full opens but rejects writes for lack of space, so the failure comes from the
  // write rather than the open.
  st = OutputExtraDataFrom0x7e00(records, "/dev/full");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().What().find("/dev/full"), std::string::npos) << st.error().What();
}

}  // namespace
}  // namespace kavro::binex
