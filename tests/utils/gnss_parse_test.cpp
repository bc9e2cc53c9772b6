/*
 * Checks the readers that turn record text into satellite IDs, system letters and observation
 * codes. Every reader returns a Result. The tables name either the wanted value or the exact error
 * text. The three observation-code readers share one case type and one checking loop. StrToObsCode
 * picks the two- or three-character reader by length.
 */
#include "utils/gnss_parse.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

using common::kSysBDS;
using common::kSysGAL;
using common::kSysGLO;
using common::kSysGPS;
using common::ObsCode;
using common::PRN;

// The record reader's Str2PRN differs on purpose from the option parser's common::ParsePrnOptionItem
// (tests/common/util_test.cpp): that one keeps the text as given and has its own messages.
TEST(Str2PRNTest, Table) {
  // Some cases rely on how the text is treated: an input needs at least three characters, and a
  // blank system letter is taken as GPS. The number is rewritten with two digits in the third
  // field, and anything after three characters is ignored.
  struct Case {
    const char* name;
    std::string_view in;
    PRN want;
    std::string err;  // empty: success
  };
  const Case cases[] = {
      {"canonical", "G05", {kSysGPS, 5, "G05"}, ""},
      {"blank before number", "R 1", {kSysGLO, 1, "R01"}, ""},
      {"blank system is GPS", " 12", {kSysGPS, 12, "G12"}, ""},
      {"blank after number", "E7 ", {kSysGAL, 7, "E07"}, ""},
      {"rest ignored", "G05X", {kSysGPS, 5, "G05"}, ""},
      {"sign accepted", "C+7", {kSysBDS, 7, "C07"}, ""},
      {"too short", "G5", {}, "invalid PRN string: 'G5'"},
      {"empty", "", {}, "invalid PRN string: ''"},
      {"unknown system", "X01", {}, "not supported satsys: s='X'"},
      {"mixed", "M01", {}, "not supported satsys: s='M'"},
      {"lower case", "g01", {}, "not supported satsys: s='g'"},
      {"bad number", "GAB", {}, "not a whole number: \"AB\""},
      {"blank number", "G  ", {}, "not a whole number: \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Str2PRN(c.in);
    // An empty err marks a case that must succeed.
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().What();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().What(), c.err);
    }
  }
}

TEST(StrSatSysTest, Table) {
  struct Case {
    std::string_view in;
    char want;  // 0: error
  };
  // Only a single letter, a single blank, or one of the three-letter names shown is accepted.
  // Lower case, "BDT", and a name with a trailing blank are all refused.
  const Case cases[] = {{"GPS", 'G'}, {"G", 'G'}, {" ", 'G'}, {"IRN", 'I'}, {"C", 'C'}, {"gps", 0},
                        {"M", 0},     {"", 0},    {"  ", 0},  {"BDT", 0},   {"GPS ", 0}};
  for (const auto& c : cases) {
    // The input is quoted in the trace, so blank and empty inputs can be told apart.
    SCOPED_TRACE(Sprintf("'%s'", c.in));
    auto got = StrSatSys(c.in);
    if (c.want != 0) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->Char(), c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().What(), Sprintf("not supported satsys: s='%s'", c.in));
    }
  }
}

// One case type serves all three code readers. The last field of want is the text as written, not
// the converted code.
struct CodeCase {
  const char* name;
  std::string_view in;
  ObsCode want;
  std::string err;  // empty: success
};

// Takes the reader as a function pointer, so each table runs through the same success and error
// checks.
void checkCodes(Result<ObsCode> (*parse)(std::string_view), const CodeCase* begin, const CodeCase* end) {
  for (const CodeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    auto got = parse(c->in);
    if (c->err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().What();
      // On a mismatch, %+v prints every field of the code that was read.
      EXPECT_EQ(*got, c->want) << Sprintf("%+v", *got);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().What(), c->err);
    }
  }
}

// The length counts a trailing blank, so "C1C " is refused here, while StrToObsCode3 called
// directly ignores the blank.
TEST(StrToObsCodeTest, ByLength) {
  const CodeCase cases[] = {
      {"two characters", "C1", {"C", 1, "", "C1"}, ""},
      {"three characters", "L2W", {"L", 2, "W", "L2W"}, ""},
      {"trailing blank", "C1C ", {}, "invalid obsCode length, s='C1C '"},
      {"one character", "C", {}, "invalid obsCode length, s='C'"},
      {"empty", "", {}, "invalid obsCode length, s=''"},
      {"error of the two-character reader", "X1", {}, "not supported obstype, s='X'"},
  };
  checkCodes(StrToObsCode, std::begin(cases), std::end(cases));
}

// A letter band stands for a band plus a channel: LA becomes L1C, DB becomes D1X, SC becomes S2X
// and CD becomes C2C. P types become C, with channel P or, for PA, C. A numeric band leaves the
// channel empty, and only two characters are read.
TEST(StrToObsCode2Test, Table) {
  const CodeCase cases[] = {
      {"C1", "C1", {"C", 1, "", "C1"}, ""},
      {"P2", "P2", {"C", 2, "P", "P2"}, ""},
      {"LA", "LA", {"L", 1, "C", "LA"}, ""},
      {"PA replaces the P channel", "PA", {"C", 1, "C", "PA"}, ""},
      {"DB", "DB", {"D", 1, "X", "DB"}, ""},
      {"SC", "SC", {"S", 2, "X", "SC"}, ""},
      {"CD", "CD", {"C", 2, "C", "CD"}, ""},
      {"S7", "S7", {"S", 7, "", "S7"}, ""},
      {"rest ignored", "L5X", {"L", 5, "", "L5"}, ""},
      {"short", "C", {}, "too short msg, s='C'"},
      {"unknown type", "X1", {}, "not supported obstype, s='X'"},
      {"lower case type", "c1", {}, "not supported obstype, s='c'"},
      {"bad band", "CE", {}, "failed to parse the band of obscode, w='not a whole number: \"E\"'"},
      {"blank band", "L ", {}, "failed to parse the band of obscode, w='not a whole number: \" \"'"},
  };
  checkCodes(StrToObsCode2, std::begin(cases), std::end(cases));
}

// The band failure keeps the number parser's error as its cause, and its own message quotes that
// cause.
TEST(StrToObsCode2Test, BandErrorWrapsTheNumberError) {
  auto got = StrToObsCode2("CE");
  ASSERT_FALSE(got.has_value());
  ASSERT_NE(got.error().cause, nullptr);
  EXPECT_EQ(got.error().cause->What(), "not a whole number: \"E\"");
}

// The channel letter is checked against a set that takes N and refuses R and lower case. P is
// refused as a type. Text past three characters, such as a blank, is not read.
TEST(StrToObsCode3Test, Table) {
  const CodeCase cases[] = {
      {"C1C", "C1C", {"C", 1, "C", "C1C"}, ""},
      {"N is a channel", "L1N", {"L", 1, "N", "L1N"}, ""},
      {"trailing blank ignored", "C1C ", {"C", 1, "C", "C1C"}, ""},
      {"band 9", "S9A", {"S", 9, "A", "S9A"}, ""},
      {"R is no channel", "C1R", {}, "not supported obschan, s='R'"},
      {"lower case channel", "C1c", {}, "not supported obschan, s='c'"},
      {"P is no RINEX 3 type", "P1C", {}, "not supported obstype, s='P'"},
      {"bad band", "CXC", {}, "failed to parse the band of obscode, w='not a whole number: \"X\"'"},
      {"short", "C1", {}, "too short msg, s='C1'"},
  };
  checkCodes(StrToObsCode3, std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace kavro::utils
