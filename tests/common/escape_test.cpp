#include "common/escape.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(EscapeInputTest, OnlyPrintableAsciiStays) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "     2.11           O", "     2.11           O"},
      {"control bytes", std::string("a\x03\t\r\0b", 6), "a\\x03\\x09\\x0d\\x00b"},
      {"non-ASCII bytes", "\xc3\xa9\xff", "\\xc3\\xa9\\xff"},
      {"backslash doubles", "a\\x03", "a\\\\x03"},
      {"delete", "\x7f", "\\x7f"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeInput(c.in), c.want);
  }
}

}  // namespace
}  // namespace kavro
