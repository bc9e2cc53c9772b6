/*
 * Tests ParseFixedField, which reads one fixed-column decimal number into a double and returns
 * whether the text was a valid number. A table of cases fixes the accepted layouts: leading
 * blanks, one sign placed right before the digits, no integer digits, trailing blanks and short
 * fields. It also fixes the refused ones: blanks inside the number, exponents, a second sign or
 * point, letters and non-ASCII bytes. A randomized test then checks that every accepted value is
 * the one std::from_chars gives.
 */
#include "rinex/obs/obs_fixed_field.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace kavro::rinex::detail {
namespace {

TEST(ParseFixedFieldTest, Cases) {
  struct Case {
    const char* name;
    std::string_view in;
    bool ok;
    double want;
  };
  const Case cases[] = {
      {"usual", "  23619095.450", true, 23619095.450},
      {"negative", "     -1234.567", true, -1234.567},
      {"plus sign", "     +1234.567", true, 1234.567},
      {"ten integer digits", "1234567890.123", true, 1234567890.123},
      {"sign in the first column", "-123456789.123", true, -123456789.123},
      {"no integer digits", "          .125", true, 0.125},
      {"sign and no integer digits", "         -.125", true, -0.125},
      {"negative zero", "        -0.000", true, -0.0},
      {"leading zeros", "  0000000001.5", true, 1.5},
      {"blank", "              ", false, 0},
      {"blank inside the digits", "    12 34.567", false, 0},
      {"blank after the sign", "    - 1234.567", false, 0},
      {"two signs", "   --1234.567", false, 0},
      {"sign after digits", "    12-34.567", false, 0},
      {"letter", "    12a34.567", false, 0},
      {"exponent", "  0.123456D+03", false, 0},
      {"blank decimal", "     1234.56 ", true, 1234.56},
      {"point elsewhere", "   1234.56789 ", true, 1234.56789},
      {"two points", "     12.45.678", false, 0},
      {"short field", "1.5", true, 1.5},
      {"only a sign", "             -", false, 0},
      {"only a point", "          .   ", false, 0},
      {"sixteen digits", "1234567890123.456", false, 0},
      {"non-ASCII byte",
       "    \xe9"
       "1234.567",
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A start value that no case expects, so a successful parse that never wrote the result would
    // fail the comparison below.
    double v = 42;
    ASSERT_EQ(ParseFixedField(c.in, v), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(v, c.want);
    // Needed because -0.0 == 0.0 holds; only the sign bit tells the "negative zero" case apart.
    EXPECT_EQ(std::signbit(v), std::signbit(c.want));
  }
}

// Values of every width and sign, with blanks and signs in every column before the digits:
// the value is the correctly rounded one from_chars gives.
TEST(ParseFixedFieldTest, MatchesACorrectlyRoundingParser) {
  // A fixed seed keeps every run on the same 200000 fields.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Up to 10 integer digits. With a sign, the point and three decimals that makes at most 15
    // characters.
    const int intDigits = static_cast<int>(rng() % 11);
    std::string digits;
    for (int k = 0; k < intDigits; ++k) digits += static_cast<char>('0' + rng() % 10);
    // Two of the four entries are blanks, so about half the fields carry no sign.
    const char sign = "  -+"[rng() % 4];
    std::string f = (sign == ' ' ? "" : std::string(1, sign)) + digits + ".";
    for (int k = 0; k < 3; ++k) f += static_cast<char>('0' + rng() % 10);
    // Skips only the widest form, 10 digits plus sign plus ".ddd" (15 characters), which does not
    // fit 14 columns.
    if (f.size() > 14) continue;
    // Right-aligns in 14 columns, so blanks fill every column before the sign or first digit.
    f = std::string(14 - f.size(), ' ') + f;
    double got = 0;
    ASSERT_TRUE(ParseFixedField(f, got)) << f;
    std::string_view t(f);
    // The reference reads text without leading blanks or a sign. std::from_chars refuses a leading
    // '+', so the sign is handled here.
    t.remove_prefix(t.find_first_not_of(' '));
    const bool neg = t[0] == '-';
    if (t[0] == '-' || t[0] == '+') t.remove_prefix(1);
    double want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    // Negating after the parse keeps "-0.000" as -0.0, so the signbit check below is meaningful.
    if (neg) want = -want;
    ASSERT_EQ(got, want) << f;
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << f;
  }
}

}  // namespace
}  // namespace kavro::rinex::detail
