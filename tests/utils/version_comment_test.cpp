#include "utils/version_comment.h"

#include <gtest/gtest.h>

#include <regex>

namespace kavro::utils {
namespace {

TEST(KavroVersionCommentTest, Columns) {
  const Time t = Time::Date(2024, 1, 31, 9, 5, 7, 999999999);
  struct Case {
    const char* name;
    std::string_view program, version, want;
  };
  const Case cases[] = {
      {"merge", "merge", "0.9.6", "merge by kavro software v0.9.6          20240131 09:05:07UTC"},
      {"version fills its 8 columns", "tesmo", "10.11.12",
       "tesmo by kavro software v10.11.12       20240131 09:05:07UTC"},
      // A long program name is cut at column 39 so the time keeps its place.
      {"cut at 39", "a-rather-long-program", "0.9.6", "a-rather-long-program by kavro software 20240131 09:05:07UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = KavroVersionCommentAt(c.program, c.version, t);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.size(), 60u);
  }
}

TEST(KavroVersionCommentTest, CurrentTime) {
  const std::string got = KavroVersionComment("merge", "0.9.6");
  EXPECT_EQ(got.size(), 60u);
  EXPECT_TRUE(
      std::regex_match(got, std::regex("merge by kavro software v0\\.9\\.6 {10}\\d{8} \\d\\d:\\d\\d:\\d\\dUTC")))
      << got;
}

}  // namespace
}  // namespace kavro::utils
