/*
 * Tests the number readers. ParseFloat accepts signs, exponents, Inf, NaN and hex floats, but not
 * surrounding whitespace, trailing text, underscores or a D exponent. Atoi and ParseInt read whole
 * numbers over the full int64 range. Errors distinguish "not a number", "not a whole number" and
 * "number out of range", and quote the input with escapes. Fields splits on the six ASCII
 * whitespace bytes. ReadFraction consumes a dot- or comma-led fraction into nanoseconds.
 * ParseFixedDecimal is a fast path that must agree exactly with ParseFloat or decline.
 */
#include "common/number_parse.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(ParseFloatTest, AcceptedForms) {
  struct Case {
    const char* in;
    bool ok;
    double want;
  };
  // Overflow fails but underflow does not: 1e400 is out of range, while 1e-400 reads as 0. Inf is
  // accepted in either case.
  const Case cases[] = {
      {"1.5", true, 1.5},        {"+1.5", true, 1.5},    {"-0.5e+01", true, -5}, {".5", true, 0.5},
      {"1e400", false, 0},       {"1e-400", true, 0},    {"", false, 0},         {" 1", false, 0},
      {"1 ", false, 0},          {"1.2x", false, 0},     {"-0.5D+01", false, 0}, {"Inf", true, INFINITY},
      {"-inf", true, -INFINITY}, {"0x1p-2", true, 0.25}, {"1_000", false, 0},    {"+", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseFloat(c.in);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      // want is only checked for accepted inputs. The 0 in failing rows is a placeholder.
      EXPECT_EQ(*r, c.want);
    }
  }
  // NaN never compares equal to itself, so it is checked with isnan rather than in the table.
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN")));
  EXPECT_EQ(ParseFloat("1.2x").error().What(), "not a number: \"1.2x\"");
  EXPECT_EQ(ParseFloat("1e400").error().What(), "number out of range: \"1e400\"");
}

TEST(AtoiTest, AcceptedForms) {
  EXPECT_EQ(*Atoi("+12"), 12);
  EXPECT_EQ(*Atoi("-0012"), -12);
  EXPECT_EQ(Atoi(" 1").error().What(), "not a whole number: \" 1\"");
  EXPECT_EQ(Atoi("").error().What(), "not a whole number: \"\"");
  EXPECT_EQ(Atoi("99999999999999999999").error().What(), "number out of range: \"99999999999999999999\"");
  // The most negative int64 parses even though its magnitude is one more than INT64_MAX.
  EXPECT_EQ(*Atoi("-9223372036854775808"), INT64_MIN);
  // Base 0 takes the base from the prefix, so 0x1f is read as hexadecimal 31.
  EXPECT_EQ(*ParseInt("0x1f", 0), 31);
}

// The errors say what was expected and quote the text as read, escapes and all.
TEST(NumberErrorsTest, QuoteTheText) {
  struct Case {
    const char* name;
    Result<double> got;
    const char* want;
  };
  // Turns a whole-number Result into a Result<double>, passing any error through unchanged, so
  // both parse families fit one Case type.
  auto whole = [](Result<int64_t> r) -> Result<double> {
    if (!r) return Fail(r.error());
    return static_cast<double>(*r);
  };
  const Case cases[] = {
      {"letters", ParseFloat("abc"), "not a number: \"abc\""},
      {"empty", ParseFloat(""), "not a number: \"\""},
      {"control character", ParseFloat("1\t2"), "not a number: \"1\\t2\""},
      {"float overflow", ParseFloat("-1e999"), "number out of range: \"-1e999\""},
      {"fraction for a whole number", whole(Atoi("1.5")), "not a whole number: \"1.5\""},
      {"digit outside the base", whole(ParseInt("19", 8)), "not a whole number: \"19\""},
      {"whole overflow", whole(ParseInt("9223372036854775808")), "number out of range: \"9223372036854775808\""},
      {"whole underflow", whole(Atoi("-9223372036854775809")), "number out of range: \"-9223372036854775809\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error().What(), c.want);
  }
}

TEST(FieldsTest, RunsBetweenAsciiWhitespace) {
  struct Case {
    const char* name;
    std::string_view in;
    std::vector<std::string_view> want;
  };
  // Only space, tab, newline, vertical tab, form feed and carriage return separate fields. Bytes
  // such as 0xA0 or 0x01 stay inside a field.
  const Case cases[] = {
      {"empty", "", {}},
      {"only whitespace", " \t\n\v\f\r", {}},
      {"each whitespace kind separates", "a\tb\nc\vd\fe\rf g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"runs and both ends", "  0.0   15.5 \r", {"0.0", "15.5"}},
      {"no whitespace", "x", {"x"}},
      {"other bytes are no separators", "a\xA0z\x01y", {"a\xA0z\x01y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.in), c.want);
  }
}

TEST(ReadFractionTest, DotOrCommaAndDigits) {
  struct Case {
    const char* name;
    std::string_view in;
    bool ok;
    int64_t ns;
    std::string_view rest;
  };
  // ns counts nanoseconds from up to nine digits: ',25' gives 250000000. Digits after the ninth
  // are read and dropped, not rounded, so .1234567899 gives 123456789. On failure the view is left
  // unconsumed.
  const Case cases[] = {
      {"half", ".5", true, 500000000, ""},
      {"comma, text after", ",25 UTC", true, 250000000, " UTC"},
      {"nine digits", ".000000001", true, 1, ""},
      {"digits after the ninth dropped", ".1234567899", true, 123456789, ""},
      {"no digit", ".x", false, -1, ".x"},
      {"separator only", ",", false, -1, ","},
      {"no separator", "5", false, -1, "5"},
      {"empty", "", false, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string_view s = c.in;
    // -1 marks "not written", so the failing cases show that ns is left untouched.
    int64_t ns = -1;
    EXPECT_EQ(ReadFraction(s, ns), c.ok);
    EXPECT_EQ(ns, c.ns);
    EXPECT_EQ(s, c.rest);
  }
}

TEST(ParseFixedDecimalTest, MatchesExactParser) {
  // Every case must give the same double as ParseFloat, bit for bit. Leading blanks are allowed
  // here but stripped before calling ParseFloat, which rejects them.
  const char* cases[] = {"  23619095.450",   "-1234.567",         "0.000", "   -0.001", "120000000.123",
                         "999999999999.999", "-0.000000000000001"};
  for (const char* c : cases) {
    double v = 0;
    ASSERT_TRUE(ParseFixedDecimal(c, v)) << c;
    std::string_view s = c;
    while (s.front() == ' ') s.remove_prefix(1);
    EXPECT_EQ(v, *ParseFloat(s)) << c;
  }
  double v;
  EXPECT_FALSE(ParseFixedDecimal("", v));
  EXPECT_FALSE(ParseFixedDecimal("   ", v));
  EXPECT_FALSE(ParseFixedDecimal("1.2.3", v));
  EXPECT_FALSE(ParseFixedDecimal("1 2", v));
  // No digit at all, or more digits than a double holds exactly: not taken by the fast path.
  EXPECT_FALSE(ParseFixedDecimal(".", v));
  EXPECT_FALSE(ParseFixedDecimal("  -", v));
  // 1234567890123456.7 has seventeen significant digits, so it is well formed yet still declined.
  EXPECT_FALSE(ParseFixedDecimal("1234567890123456.7", v));
}

}  // namespace
}  // namespace kavro
