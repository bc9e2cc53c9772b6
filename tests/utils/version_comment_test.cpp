/*
 * Checks the 60-column header comment, which names the program and kavro version followed by a UTC
 * time, built either at a given time or at the current one. It also checks the stamp of program,
 * user and run time used in file headers.
 */
#include "utils/version_comment.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/version.h"
#include "utils/user_name.h"

namespace kavro::utils {
namespace {

TEST(KavroVersionCommentTest, Columns) {
  const Time t = Time::Date(2024, 1, 31, 9, 5, 7, 999999999);
  struct Case {
    const char* name;
    std::string_view program, version, want;
  };
  // Program, " by kavro software v" and the version fill 40 columns padded with spaces, followed
  // by date, time and "UTC". Sub-second digits are dropped, so 09:05:07.999999999 shows as
  // 09:05:07.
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
  // The regex pins the fixed text and the 10 padding spaces, leaving only the date and time digits
  // free.
  EXPECT_TRUE(
      std::regex_match(got, std::regex("merge by kavro software v0\\.9\\.6 {10}\\d{8} \\d\\d:\\d\\d:\\d\\dUTC")))
      << got;
}

// The tool names itself with the version of the build, in every header it writes.
TEST(KavroVersionCommentTest, BuildVersion) {
  const std::string version = common::kVersion;
  EXPECT_EQ(ProgramStamp(), "kavro v." + version);
  const std::string got = KavroVersionComment("tesmo");
  EXPECT_EQ(got.size(), 60u);
  // Only the first 39 columns are compared, because the time part differs between the two calls.
  EXPECT_EQ(got.substr(0, 39), KavroVersionCommentAt("tesmo", version, Time()).substr(0, 39));

  // Cutting before to a whole second keeps the check valid even if the stamp's time has no
  // sub-second digits.
  const Time before = Time::Now().Truncate(kSecond);
  const HeaderStamp s = RunStamp();
  EXPECT_EQ(s.Pgm, ProgramStamp());
  EXPECT_EQ(s.RunBy, UserName());
  EXPECT_FALSE(s.Now < before);
}

TEST(HeaderStampTest, Date) {
  EXPECT_EQ((HeaderStamp{"kavro v.1", "tester", Time::Date(2024, 1, 31, 9, 5, 7, 999999999)}.Date()),
            "20240131 09:05:07UTC");
}

}  // namespace
}  // namespace kavro::utils
