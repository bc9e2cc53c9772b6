/*
 * Checks MsgHeader, the prefix that leads a message: a yyyy/mm/dd hh:mm:ss stamp, then the
 * caller's file base name and line, then ': '.
 */
#include "common/debug.h"

#include <regex>

#include <gtest/gtest.h>

#include "common/message_format.h"

namespace kavro::common {
namespace {

TEST(MsgHeaderTest, StampFileAndLineMinusOne) {
  // The call is on the next line, yet the header must carry one line less.
  const int line = __LINE__ + 1;
  const std::string h = MsgHeader();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(h, m, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d debug_test\.cpp:(-?\d+): )"))) << h;
  EXPECT_EQ(std::stoi(m[1]), line - 1);
}

TEST(MsgHeaderTest, UnknownCaller) {
  const std::string h = MsgHeader(std::source_location());
  // 19 is the width of the date and time stamp.
  EXPECT_EQ(h.size(), 19u + std::string_view(" ???:-1: ").size()) << h;
  EXPECT_TRUE(h.ends_with(" ???:-1: ")) << h;
}

TEST(MsgHeaderTest, LeadsAnErrorText) {
  const std::string msg = Sprintf("%snot found PRN='%s'", MsgHeader(), "G01");
  EXPECT_TRUE(std::regex_match(msg, std::regex(R"(.{19} debug_test\.cpp:\d+: not found PRN='G01')"))) << msg;
}

}  // namespace
}  // namespace kavro::common
