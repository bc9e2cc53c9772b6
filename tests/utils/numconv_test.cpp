/*
 * Checks the number readers and helpers used on fixed-width text fields. These include D-exponent
 * floats, trimmed floats and integers, exponent letter swaps, rounding half away from zero,
 * decimal counts for interval values, and list reversal. Parse errors quote the text that was
 * parsed, and that text is the converted text where a conversion took place.
 */
#include "utils/numconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/log_capture.h"

namespace kavro::utils {
namespace {

struct FloatCase {
  const char* name;
  std::string_view in;
  double want;      // ignored when err is set
  const char* err;  // expected error text, or nullptr
};

// A NaN never equals itself, so a NaN want is checked with isnan instead.
void checkFloat(const FloatCase& c, const Result<double>& got) {
  SCOPED_TRACE(c.name);
  if (c.err) {
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().What(), c.err);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().What();
  if (std::isnan(c.want)) {
    EXPECT_TRUE(std::isnan(*got));
  } else {
    EXPECT_EQ(*got, c.want);
  }
}

// D or d becomes e only when it lies within the last five characters and the backward search meets
// no E first. "1.0D+001" has 8 bytes with D at index 3, which is 5 from the end, so it converts.
// In "1.0D+0012" the D is 6 from the end, so it stays. Inputs of two bytes are not searched.
TEST(ParseFloatDTest, ExponentLetters) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {"upper D", "1.234D+05", 123400, nullptr},
      {"lower d", "-1.5d-3", -0.0015, nullptr},
      {"E left alone", "2.5E+03", 2500, nullptr},
      {"plain integer", "12", 12, nullptr},
      {"leading plus", "+0.5", 0.5, nullptr},
      {"navigation field", "-0.123456789012D-08", -0.123456789012e-08, nullptr},
      {"short D exponent", "1d5", 100000, nullptr},
      {"D exactly five from the end", "1.0D+001", 10, nullptr},
      // The D is six characters from the end: it is not converted and the text is no number.
      {"D too far from the end", "1.0D+0012", 0, "not a number: \"1.0D+0012\""},
      // An E met first ends the search: the D in front of it stays.
      {"E before D from the end", "1D2E3", 0, "not a number: \"1D2E3\""},
      // The error quotes the text as parsed, after the conversion.
      {"error shows converted text", "1.2D+x", 0, "not a number: \"1.2e+x\""},
      {"two bytes are not searched", "5D", 0, "not a number: \"5D\""},
      {"blank refused", " 1.0", 0, "not a number: \" 1.0\""},
      {"empty", "", 0, "not a number: \"\""},
      {"garbage after number", "1.5x", 0, "not a number: \"1.5x\""},
      {"overflow", "1D999", inf, "number out of range: \"1e999\""},
      {"NaN text", "NaN", std::numeric_limits<double>::quiet_NaN(), nullptr},
      {"long text with D", "0.000000000000000000000000000000123456789D+31", 1.23456789, nullptr},
  };
  // The overflow case uses its error text; its inf value is never compared.
  for (const auto& c : cases) checkFloat(c, ParseFloatD(c.in));
}

// Surrounding white space is trimmed before parsing, so an all-blank field becomes "" in the
// message. A blank inside the number still fails.
TEST(Str2floatTest, TrimsWhiteSpace) {
  const FloatCase cases[] = {
      {"padded field", "   -0.5D+01  ", -5, nullptr},
      {"tab and newline", "\t12.25\n", 12.25, nullptr},
      {"blank field", "      ", 0, "not a number: \"\""},
      {"blank inside", "1 2", 0, "not a number: \"1 2\""},
  };
  for (const auto& c : cases) checkFloat(c, Str2float(c.in));
}

// Only optionally signed decimal digits are accepted after trimming. A value past int64 gives its
// own out-of-range message.
TEST(Str2intTest, DecimalAfterTrim) {
  struct Case {
    const char* name;
    std::string_view in;
    int64_t want;
    const char* err;
  };
  const Case cases[] = {
      {"padded", "  17 ", 17, nullptr},
      {"signs", "+5", 5, nullptr},
      {"negative", " -12", -12, nullptr},
      {"blank", "   ", 0, "not a whole number: \"\""},
      {"fraction", "1.0", 0, "not a whole number: \"1.0\""},
      {"too large", "99999999999999999999", 0, "number out of range: \"99999999999999999999\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Str2int(c.in);
    if (c.err) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().What(), c.err);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().What();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ConvExponentTest, BothDirections) {
  // D and d both become lower-case e.
  EXPECT_EQ(ConvD2E(" 0.1D+01-0.2d-03"), " 0.1e+01-0.2e-03");
  // The letter case is kept in this direction: E becomes D and e becomes d.
  EXPECT_EQ(ConvE2D(" 1.000000000000E+00-2.5e-01"), " 1.000000000000D+00-2.5d-01");
}

// The value is scaled by 10^n before rounding. For example, 125 with n = -1 becomes 12.5, which
// rounds to 13 and gives 130.
TEST(RoundTest, HalfAwayFromZero) {
  struct Case {
    const char* name;
    double x;
    int n;
    double want;
  };
  const Case cases[] = {
      {"half up", 2.5, 0, 3},
      {"negative half away", -2.5, 0, -3},
      {"below half", 2.4999, 0, 2},
      // 1.005 × 100 is 100.49999999999999 in double precision.
      {"binary representation wins", 1.005, 2, 1},
      {"two decimals", 1.2345, 2, 1.23},
      {"tens", 125, -1, 130},
      {"negative tens", -125, -1, -130},
      {"hundreds", 1249.9, -2, 1200},
      {"nanosecond digits", 0.1234567891, 9, 0.123456789},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Round(c.x, c.n), c.want);
  }
  // NaN passes through unchanged.
  EXPECT_TRUE(std::isnan(Round(std::nan(""), 3)));
}

// The result is the number of decimals, 0 to 3, that is enough to write x. It is -1 when x needs
// finer than milliseconds, is NaN, or is too large for 32 bits. 0.99999 counts as 1 at the 0.1 ms
// check, so it gives 0.
TEST(NumDecimalTest, IntervalResolutions) {
  struct Case {
    const char* name;
    double x;
    int want;
  };
  const Case cases[] = {
      // clang-format off
      {"whole seconds", 30, 0},  {"zero", 0, 0},          {"tenths", 0.5, 1},      {"negative tenths", -0.5, 1},
      {"hundredths", 0.25, 2},   {"milliseconds", 0.125, 3}, {"finer", 0.0625, -1}, {"tenth of ms", 0.0001, -1},
      // clang-format on
      {"rounds at 0.1 ms", 0.99999, 0},
      {"beyond 32 bits", 1e10, -1},
      {"NaN", std::nan(""), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumDecimal(c.x), c.want);
  }
}

TEST(ReverseTest, ListsAndAxes) {
  const std::vector<double> in{1, 2, 3};
  EXPECT_EQ(ReverseFloat(in), (std::vector<double>{3, 2, 1}));
  // ReverseFloat returns a new vector and leaves its argument as it was.
  EXPECT_EQ(in, (std::vector<double>{1, 2, 3}));

  std::vector<std::vector<double>> rows{{1, 2}, {3, 4}};
  EXPECT_EQ(ReverseTwoDimSlice(rows, 0), (std::vector<std::vector<double>>{{3, 4}, {1, 2}}));
  EXPECT_EQ(rows, (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  // Axis 1 reverses each row inside rows itself, so the next check sees the changed rows.
  EXPECT_EQ(ReverseTwoDimSlice(rows, 1), (std::vector<std::vector<double>>{{2, 1}, {4, 3}}));
  EXPECT_EQ(rows, (std::vector<std::vector<double>>{{2, 1}, {4, 3}}));  // axis 1 works in place

  // Log lines written while the capture exists are collected, so the warning for an axis other
  // than 0 or 1 can be checked.
  testing::LogCapture log;
  // An unknown axis returns the rows unchanged and writes exactly one warning line.
  EXPECT_EQ(ReverseTwoDimSlice(rows, 2), rows);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("[warning] axis must be 0 or 1. do nothing.\n"), std::string::npos) << log.Lines()[0];
}

}  // namespace
}  // namespace kavro::utils
