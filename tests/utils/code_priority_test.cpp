/*
 * Checks the code-ranking tables, the general one and the BDS and IRNS ones, against codes paired
 * with expected ranks. A rank of -1 marks a code the table does not rank. The codes are built the
 * way the readers build them, so RINEX 2 two-letter texts are ranked from their type and band,
 * with no channel letter.
 */
#include "utils/code_priority.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

// A code as the readers build it: RINEX 3 codes from their text, RINEX 2 codes with the file's
// two letters kept in Str.
common::ObsCode code(std::string_view s) {
  // Three-character texts are RINEX 3 codes and go through the library's parsing; every other
  // length takes the hand-built path below.
  if (s.size() == 3) return common::MakeObsCode(s);
  common::ObsCode c;
  c.Type = s.substr(0, 1);
  // Band is the second character only when that character is a digit: "P2" gives band 2, while
  // "CA" and the one-letter "C" give band 0.
  c.Band = s.size() > 1 && s[1] >= '0' && s[1] <= '9' ? s[1] - '0' : 0;
  c.Chan = "";
  // The channel stays empty, and the whole text, e.g. "P1", is kept in Str.
  c.Str = s;
  return c;
}

TEST(CodePriorityTest, Tables) {
  using Fn = int (*)(const common::ObsCode&);
  struct Case {
    const char* name;
    Fn fn;
    const char* code;
    int want;
  };
  // Higher numbers rank above lower ones, as the case names show: C1C at 7 is over C1W at 1, and
  // C2W at 6 is above C2L at 3.
  const Case cases[] = {
      {"GPS C/A over P(Y)", GetCodePriority, "C1C", 7},
      {"GPS C1W", GetCodePriority, "C1W", 1},
      {"L1 table has N", GetCodePriority, "L1N", 4},
      {"L1C", GetCodePriority, "L1C", 8},
      {"band 2 W above L", GetCodePriority, "C2W", 6},
      {"band 2 L", GetCodePriority, "C2L", 3},
      {"GLONASS C2P over C2C", GetCodePriority, "C2P", 5},
      {"GLONASS C2C", GetCodePriority, "C2C", 1},
      {"GLONASS L1P", GetCodePriority, "L1P", 0},
      {"band 3", GetCodePriority, "L3Q", 1},
      {"band 4 and 6 share", GetCodePriority, "C6B", 1},
      {"C5 letters", GetCodePriority, "C5Q", 2},
      {"L5 letters", GetCodePriority, "L5I", 1},
      {"band 7", GetCodePriority, "C7Q", 4},
      {"letter not in text", GetCodePriority, "C1Z", -1},
      {"Doppler not ranked", GetCodePriority, "D1C", -1},
      {"band 8 not ranked", GetCodePriority, "C8Q", -1},
      {"band 9 not ranked", GetCodePriority, "L9A", -1},
      {"RINEX 2 C1 is the C channel", GetCodePriority, "C1", 7},
      {"RINEX 2 P1", GetCodePriority, "P1", 0},
      {"RINEX 2 P2 above C2", GetCodePriority, "P2", 5},
      {"RINEX 2 C2", GetCodePriority, "C2", 1},
      {"RINEX 2 L1", GetCodePriority, "L1", 6},
      {"RINEX 2 L2", GetCodePriority, "L2", 3},
      {"RINEX 2 C5", GetCodePriority, "C5", 0},
      {"RINEX 2 L5", GetCodePriority, "L5", 0},
      {"RINEX 2 CA", GetCodePriority, "CA", 7},
      {"RINEX 2 LD", GetCodePriority, "LD", 3},
      {"RINEX 2 D1", GetCodePriority, "D1", -1},
      {"one letter", GetCodePriority, "C", -1},
      {"BDS C2I over C1P", GetCodePriorityBDS, "C2I", 5},
      {"BDS C1P", GetCodePriorityBDS, "C1P", 2},
      {"BDS C1X", GetCodePriorityBDS, "C1X", 1},
      {"BDS C2X", GetCodePriorityBDS, "C2X", 1},
      {"BDS C5D", GetCodePriorityBDS, "C5D", 2},
      {"BDS L7I", GetCodePriorityBDS, "L7I", 5},
      {"BDS band 6", GetCodePriorityBDS, "C6I", -1},
      {"BDS two letters", GetCodePriorityBDS, "C2", -1},
      {"NavIC C1D", GetCodePriorityIRNS, "C1D", 0},
      {"NavIC L1X", GetCodePriorityIRNS, "L1X", 2},
      {"NavIC C5A", GetCodePriorityIRNS, "C5A", 0},
      {"NavIC L9C", GetCodePriorityIRNS, "L9C", 2},
      {"NavIC band 9 X", GetCodePriorityIRNS, "C9X", 3},
      {"NavIC letter not in text", GetCodePriorityIRNS, "C5Q", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case calls its own table through the function pointer, so one loop covers all three
    // functions.
    EXPECT_EQ(c.fn(code(c.code)), c.want);
  }
}

}  // namespace
}  // namespace kavro::utils
