/*
 * Tests AppendFixed's fixed-point formatting. It must round from the stored binary value rather
 * than the decimal spelling, keep the minus sign on negative values that round to zero, never
 * switch to an exponent, and spell the special values NaN, +Inf and -Inf. With a width it
 * right-aligns and never truncates, writing the same bytes into a std::string and an
 * fmt::memory_buffer. FixedField returns a padded field only for finite values that fit the width,
 * and nullopt otherwise.
 */
#include "common/number_text.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavro::common {
namespace {

TEST(AppendFixedTest, RoundsCorrectlyAndSpellsSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double v;
    int prec;
    const char* want;
  };
  // 2.675 is stored just below the half and rounds down. 0.125 is exact and ties to the even
  // digit, giving 0.12. 9.9996 carries into a new leading digit. With precision 0, 2.5 prints as
  // 2.
  const Case cases[] = {
      {"plain", 20000000.123, 3, "20000000.123"},
      {"negative", -12.3456, 3, "-12.346"},
      {"binary below the half", 2.675, 2, "2.67"},  // 2.67499999999999982236431605997495353221893310546875
      {"binary above the half", 0.125000001, 2, "0.13"},
      {"tie to even in binary", 0.125, 2, "0.12"},
      {"carry", 9.9996, 3, "10.000"},
      {"negative zero", -0.0, 3, "-0.000"},
      {"small negative", -0.0004, 3, "-0.000"},
      {"large, no exponent", 1e20, 3, "100000000000000000000.000"},
      {"NaN", std::nan(""), 3, "NaN"},
      {"+Inf", inf, 2, "+Inf"},
      {"-Inf", -inf, 2, "-Inf"},
      {"whole digits only", 2.5, 0, "2"},
      {"nine decimals", -0.5, 9, "-0.500000000"},
      {"halfway after scaling, decided in full", 1.0005, 3, "1.000"},  // 1.000499999999999989...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendFixed(out, c.v, c.prec);
    EXPECT_EQ(out, c.want);
  }
}

// Fixed-width columns: right-aligned, a longer text shifts nothing away (the caller decides),
// and the same bytes whether the output is a text or an fmt buffer.
TEST(AppendFixedTest, RightAlignsInWidth) {
  struct Case {
    const char* name;
    double v;
    int prec;
    size_t width;
    const char* want;
  };
  const Case cases[] = {
      {"padded", 1.5, 3, 9, "    1.500"},
      {"exact width", -123.456, 3, 8, "-123.456"},
      {"wider than the field", 123456.789, 3, 7, "123456.789"},
      {"NaN padded", std::nan(""), 5, 9, "      NaN"},
      {"-Inf padded", -std::numeric_limits<double>::infinity(), 3, 7, "   -Inf"},
      {"negative zero padded", -0.0001, 2, 6, " -0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s;
    // The fourth argument is the field width, and an overlong text is written in full.
    AppendFixed(s, c.v, c.prec, c.width);
    EXPECT_EQ(s, c.want);
    fmt::memory_buffer b;
    AppendFixed(b, c.v, c.prec, c.width);
    EXPECT_EQ(fmt::to_string(b), c.want);
  }
}

TEST(FixedFieldTest, OnlyFiniteValuesThatFit) {
  struct Case {
    const char* name;
    double v;
    size_t width;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"fits", 4789028.4701, 14, "  4789028.4701"},
      {"fills the field", -999999999.9999, 15, "-999999999.9999"},
      {"one column too many", -1000000000.0, 14, std::nullopt},
      {"NaN", std::nan(""), 14, std::nullopt},
      {"+Inf", std::numeric_limits<double>::infinity(), 14, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Precision is 4 in every case. "4789028.4701" is twelve characters, so two blanks pad it to
    // 14. A value whose text is longer than the width gives nullopt rather than an overlong field.
    EXPECT_EQ(FixedField(c.v, 4, c.width), c.want);
  }
}

}  // namespace
}  // namespace kavro::common
