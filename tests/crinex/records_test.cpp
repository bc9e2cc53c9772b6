/*
 * Tests of the two record decoders used in Compact RINEX: StrRecord, which applies character
 * differences to a text buffer, and DiffRecord, which rebuilds integer values of an arc from
 * differences of increasing order.
 */
#include "crinex/records.h"

#include <gtest/gtest.h>

namespace kavro::crinex::detail {
namespace {

// Rules: a blank keeps the character, '&' writes a blank, and any other character replaces it.
// Text longer than the buffer extends it, with blank positions filled by blanks.
TEST(StrRecordTest, DecodesCharacterDifferences) {
  struct Case {
    const char* name;
    std::string start;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"blank keeps, ampersand blanks, other replaces", "ABCDE", " x&", "Ax DE"},
      {"empty text changes nothing", "ABCDE", "", "ABCDE"},
      {"longer text grows with blanks first", "AB", "  & z", "AB  z"},
      {"empty record takes the text", "", "> 2021", "> 2021"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StrRecord r{c.start};
    r.Decode(c.text);
    EXPECT_EQ(r.buf, c.want);
  }
}

// Worked order-3 arc: start 1000, then first difference 5 gives 1005, second difference 2 gives
// first difference 7 and 1012, and third differences of 1 give 1022, 1036, 1055. An empty field
// repeats the value without advancing the differences.
TEST(DiffRecordTest, RebuildsArcValues) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {"order 3 arc", {"3&1000", "5", "2", "1", "1", "1"}, {1000, 1005, 1012, 1022, 1036, 1055}},
      {"order 1 arc", {"1&-5", "10", "-3"}, {-5, 5, 2}},
      {"new arc restarts", {"2&100", "10", "1", "1&7", "1"}, {100, 110, 121, 7, 8}},
      {"empty field keeps the arc", {"2&100", "10", "", "1"}, {100, 110, 110, 121}},
      {"plus sign", {"1&+5", "+1"}, {5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffRecord r;
    std::vector<int64_t> got;
    for (const auto& f : c.fields) {
      ASSERT_TRUE(r.Decode(f).has_value()) << f;
      got.push_back(r.refData);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Differences with no arc, or on an order-0 arc, are refused. A bad difference sets missing, while
// a bad arc header does not. refData keeps its last value in every case.
TEST(DiffRecordTest, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string field;
    std::string err;
    bool missing;
    int64_t ref;
  };
  const Case cases[] = {
      {"difference before any arc", {}, "5", "crinex: Invalid maxdiff found", false, 0},
      {"order 0 arc takes no difference", {"0&123"}, "1", "crinex: Invalid maxdiff found", false, 123},
      {"lone minus sign", {"1&10"}, "-", "not a whole number: \"-\"", true, 10},
      {"letters", {"1&10"}, "12a", "not a whole number: \"12a\"", true, 10},
      {"value out of range",
       {"1&10"},
       "99999999999999999999",
       "number out of range: \"99999999999999999999\"",
       true,
       10},
      {"order not a digit", {"1&10"}, "x&5", "not a whole number: \"x\"", false, 10},
      {"arc value unreadable", {"1&10"}, "3&1.5", "not a whole number: \"1.5\"", false, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffRecord r;
    for (const auto& f : c.before) ASSERT_TRUE(r.Decode(f).has_value());
    auto st = r.Decode(c.field);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.err);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.refData, c.ref);
  }
}

TEST(DiffRecordTest, HostileValuesWrapWithoutFault) {
  // Sums beyond 64 bits wrap (the build traps on signed overflow, so this also proves the
  // arithmetic is unsigned).
  DiffRecord r;
  ASSERT_TRUE(r.Decode("9&9223372036854775807").has_value());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(r.Decode("9223372036854775807").has_value());
  ASSERT_TRUE(r.Decode("-9223372036854775808").has_value());
  // After the wrapping sums, the value still counts as present.
  EXPECT_FALSE(r.missing);
}

}  // namespace
}  // namespace kavro::crinex::detail
