#include "common/text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kavro {
namespace {

// The character sets decide whether a stray '\r' or form feed next to a value is padding, so
// every trim is checked against every control character that real files are known to carry.
TEST(TextTrimTest, CharacterSets) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view space, blanks, right;  // TrimSpace, TrimBlanks, TrimRight
  };
  const Case cases[] = {
      {"empty", "", "", "", ""},
      {"only blanks", " \t ", "", "", ""},
      {"plain", "  1.5  ", "1.5", "1.5", "  1.5"},
      {"tab", "\t1.5\t", "1.5", "1.5", "\t1.5"},
      {"stray carriage return", " 1.5\r", "1.5", "1.5\r", " 1.5"},
      {"form feed and vertical tab", "\f1.5\v", "1.5", "\f1.5\v", "\f1.5"},
      {"inside stays", " 1 5\r2 ", "1 5\r2", "1 5\r2", " 1 5\r2"},
      {"only control", "\r\n\v\f", "", "\r\n\v\f", ""},
      {"no-break byte is data", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimSpace(c.in), c.space);
    EXPECT_EQ(TrimBlanks(c.in), c.blanks);
    EXPECT_EQ(TrimRight(c.in), c.right);
    EXPECT_EQ(IsBlank(c.in), c.space.empty());
  }
}

TEST(TextFieldTest, ClipsToTheLine) {
  struct Case {
    const char* name;
    std::string_view line;
    size_t pos, n;
    std::string_view want;
  };
  const Case cases[] = {
      {"inside", "abcdef", 1, 3, "bcd"},
      {"runs past the end", "abcdef", 4, 10, "ef"},
      {"starts at the end", "abcdef", 6, 2, ""},
      {"starts past the end", "abc", 60, 20, ""},
      {"rest of line", "abcdef", 2, std::string_view::npos, "cdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Field(c.line, c.pos, c.n), c.want);
  }
}

// The label begins in column 61 whatever comes before it; only the right end is padding, so a
// label shifted right by a blank is not the label (the header parsers that still read one trim
// it again themselves).
TEST(HeaderLabelTest, ColumnsFromSixtyOneRightTrimmed) {
  const std::string body(60, 'x');
  struct Case {
    const char* name;
    std::string line;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", body + "END OF HEADER", "END OF HEADER"},
      {"trailing blanks and CR", body + "END OF HEADER  \t\r", "END OF HEADER"},
      {"shifted right by a blank", body + " END OF HEADER", " END OF HEADER"},
      {"60 columns", body, ""},
      {"short line", "     2.11", ""},
      {"blank label", body + "    ", ""},
      {"blank body", std::string(60, ' ') + "COMMENT", "COMMENT"},
      {"label in the body", std::string(50, ' ') + "END OF HEADER", "DER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeaderLabel(c.line), c.want);
  }
}

}  // namespace
}  // namespace kavro
