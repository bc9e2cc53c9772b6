/*
 * Tests RinexVersion::Of, which reads a version text as a major number and a two-digit minor, and
 * the value order that follows from it. One decimal counts as tenths, so 2.1 equals 2.10 and ranks
 * above 2.05. A third decimal and trailing text are ignored. Text with no number gives 0.0, below
 * every real version. VersionBetween compares these values, with the lower end included.
 */
#include "common/rinex_version.h"

#include <string_view>

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(RinexVersionTest, ValueOfText) {
  struct Case {
    const char* name;
    std::string_view text;
    int major, minor;
  };
  const Case cases[] = {
      // clang-format off
      {"two decimals", "3.04", 3, 4},         {"version 2.11", "2.11", 2, 11},
      {"bare major (--outver 2)", "2", 2, 0}, {"one decimal is tenths", "2.1", 2, 10},
      {"3.0", "3.0", 3, 0},                   {"third decimal ignored", "3.045", 3, 4},
      {"empty", "", 0, 0},                    {"not a number", "x.yz", 0, 0},
      // clang-format on
      {"text after the number", "4.02b", 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RinexVersion v = RinexVersion::Of(c.text);
    EXPECT_EQ(v.Major, c.major);
    EXPECT_EQ(v.Minor, c.minor);
  }
}

// The comparisons that byte-wise text order gets wrong.
TEST(RinexVersionTest, OrderByValue) {
  EXPECT_EQ(RinexVersion::Of("3.0"), (RinexVersion{3, 0}));
  EXPECT_EQ(RinexVersion::Of("2.1"), RinexVersion::Of("2.10"));
  EXPECT_GT(RinexVersion::Of("2.1"), RinexVersion::Of("2.05"));
  // Bytewise text order would put "10.0" before "9.99", but by value 10 comes after 9.
  EXPECT_LT(RinexVersion::Of("9.99"), RinexVersion::Of("10.0"));
  EXPECT_LT(RinexVersion::Of(""), RinexVersion::Of("2"));
  EXPECT_TRUE(VersionBetween("2.1", {2, 10}, {2, 12}));
  EXPECT_FALSE(VersionBetween("2.13", {2, 10}, {2, 12}));
}

}  // namespace
}  // namespace kavro
