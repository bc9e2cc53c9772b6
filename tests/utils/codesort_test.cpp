/*
 * Checks the two argsort functions for observation codes. Each returns the sorted codes together
 * with the input index of every sorted element, leaves its input as it was and keeps input order
 * among ties. Codes sort by band, then type, then channel, with unknown codes first. Plain texts
 * sort by a fixed RINEX 2 rank, with unranked texts last.
 */
#include "utils/codesort.h"

#include <gtest/gtest.h>

namespace kavro::utils {
namespace {

using common::MakeObsCode;
using common::ObsCode;
using common::UnknownObsCode;

std::vector<std::string> texts(const std::vector<ObsCode>& codes) {
  std::vector<std::string> out;
  // Compares by the stored text, so a code whose Str was overwritten shows that text rather than
  // its canonical form.
  for (const auto& c : codes) out.push_back(c.Str.String());
  return out;
}

TEST(SortObsCodesArgsortedTest, Table) {
  ObsCode c1fromRinex2 = MakeObsCode("C1C");
  // Keeps the canonical fields of C1C under the RINEX 2 text C1, to show the sort goes by the
  // fields and not by Str.
  c1fromRinex2.Str = "C1";
  struct Case {
    const char* name;
    std::vector<ObsCode> in;
    std::vector<std::string> want;
    std::vector<int> idx;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"band, then type, then channel",
       {MakeObsCode("L2W"), MakeObsCode("C1C"), MakeObsCode("S1C"), MakeObsCode("C2W"), MakeObsCode("L1C"),
        MakeObsCode("C1W")},
       {"C1C", "C1W", "L1C", "S1C", "C2W", "L2W"},
       {1, 5, 4, 2, 3, 0}},
      {"unranked channel first, R last",
       {MakeObsCode("C1R"), MakeObsCode("C1A"), MakeObsCode("C1N")},
       {"C1N", "C1A", "C1R"},
       {2, 1, 0}},
      {"unknown code first", {MakeObsCode("C1C"), UnknownObsCode}, {"XXX", "C1C"}, {1, 0}},
      {"RINEX 2 text sorts by its canonical fields", {MakeObsCode("L1C"), c1fromRinex2}, {"C1", "L1C"}, {1, 0}},
      {"ties keep input order",
       {MakeObsCode("L5X"), UnknownObsCode, MakeObsCode("C1C"), UnknownObsCode, MakeObsCode("C1C")},
       {"XXX", "XXX", "C1C", "C1C", "L5X"},
       {1, 3, 2, 4, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy kept to check the input is left as it was.
    const std::vector<ObsCode> before = c.in;
    auto [sorted, idx] = SortObsCodesArgsorted(c.in);
    EXPECT_EQ(texts(sorted), c.want);
    EXPECT_EQ(idx, c.idx);
    EXPECT_EQ(c.in, before);
    // Every index points back at the input element that landed there; in the band case idx[0] is 1
    // because C1C was second in the input.
    for (size_t k = 0; k < idx.size(); ++k) EXPECT_EQ(sorted[k], c.in[static_cast<size_t>(idx[k])]);
  }
}

TEST(SortObsCodesStrArgsortedTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
    std::vector<int> idx;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"unknown texts last", {"S2", "C1", "ZZ", "L1"}, {"C1", "L1", "S2", "ZZ"}, {1, 3, 0, 2}},
      {"RINEX 2 rank order",
       {"S6", "C5", "P2", "CA", "P1", "C1"},
       {"C1", "P1", "CA", "P2", "C5", "S6"},
       {5, 4, 3, 2, 1, 0}},
      {"three-character codes are unranked", {"C1C", "L2", "C1"}, {"C1", "L2", "C1C"}, {2, 1, 0}},
      {"unranked ties keep input order", {"ZZ", "C1C", "L1"}, {"L1", "ZZ", "C1C"}, {2, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the ties case ZZ and C1C are both unranked and keep their order, so idx is 2, 0, 1, with
    // L1 first.
    auto [sorted, idx] = SortObsCodesStrArgsorted(c.in);
    EXPECT_EQ(sorted, c.want);
    EXPECT_EQ(idx, c.idx);
  }
}

}  // namespace
}  // namespace kavro::utils
