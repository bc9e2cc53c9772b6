#include "utils/obstypes_set.h"

#include <sstream>

#include <gtest/gtest.h>

#include "utils/gnss_parse.h"

namespace kavro::utils {
namespace {

using common::ObsCode;
using common::ObsTypes;
using common::SatSys;

// "G: C1C L1C, R: C1C" -> ObsTypes; two-character codes are RINEX 2 codes.
ObsTypes T(std::string_view text) {
  ObsTypes out;
  std::string s(text);
  std::stringstream groups(s);
  std::string g;
  while (std::getline(groups, g, ',')) {
    auto colon = g.find(':');
    std::string sys = g.substr(0, colon);
    sys.erase(0, sys.find_first_not_of(' '));
    // The first non-space character names the system. The list is created even when no codes
    // follow, so "G:" gives G with an empty list.
    auto& l = out[SatSys(sys[0])];
    std::stringstream items(g.substr(colon + 1));
    std::string c;
    while (items >> c) l.push_back(*StrToObsCode(c));
  }
  return out;
}

// Prints in the same form T reads, with systems in the map's order. This is why E comes before G
// in the merge expectations.
std::string S(const ObsTypes& t) {
  std::string out;
  for (const auto& [sys, codes] : t) {
    if (!out.empty()) out += ", ";
    out += sys.String() + ":";
    for (const auto& c : codes) out += " " + c.Str.String();
  }
  return out;
}

std::string I(const ObsTypeIndex& idx) {
  std::string out;
  for (const auto& [sys, l] : idx) {
    if (!out.empty()) out += ", ";
    out += sys.String() + ":";
    for (int i : l) out += " " + std::to_string(i);
  }
  return out;
}

TEST(ObsTypesSet, MergeObsTypes) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::string want;
  };
  const Case cases[] = {
      {"new system joins", {"G: C1C L1C", "G: C1C L1C, R: C1C"}, "G: C1C L1C, R: C1C"},
      {"band first then type then channel", {"G: L1C C1C", "G: C2W"}, "G: C1C L1C C2W"},
      {"untouched system keeps its order", {"G: L1C C1C, E: C1X", "G: C1C"}, "E: C1X, G: C1C L1C"},
      {"identical lists stay unsorted", {"G: L1C C1C", "G: L1C C1C"}, "G: L1C C1C"},
      {"single list", {"G: L1C C1C"}, "G: L1C C1C"},
      {"none", {}, ""},
  };
  // For the merge cases: a system with a list of its own, or identical lists, keep their order. A
  // system whose lists differ is sorted by band, then type, then channel, as L1C C1C plus C2W
  // gives C1C L1C C2W.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ObsTypes> in;
    for (const auto& s : c.in) in.push_back(T(s));
    EXPECT_EQ(S(MergeObsTypes(in)), c.want);
  }
}

TEST(ObsTypesSet, MergeObsTypesRinex2SharesOneRankedList) {
  // In RINEX 2 every system shares one ranked list, so R gains P2 from G.
  auto got = MergeObsTypesRinex2({T("G: L1 C1, R: L1 C1"), T("G: C1 P2")});
  EXPECT_EQ(S(got), "G: C1 L1 P2, R: C1 L1 P2");
}

TEST(ObsTypesSet, EqualityByText) {
  EXPECT_FALSE(allObsTypesAreEqualByStr({T("G: C1C"), T("G: C1C, R: C1C")}));
  ObsTypes a = T("G: C1C");
  ObsTypes b = a;
  // Changes only Chan, so Str still reads C1C. This separates equality by text from full equality.
  b[SatSys('G')][0].Chan = "W";  // same text, another field differs
  EXPECT_TRUE(allObsTypesAreEqualByStr({a, b}));
  EXPECT_FALSE(allObsTypesAreEqual({a, b}));
}

// The kept codes follow a's order, and each index is the code's position in b. In rinex3 rule, C1C
// and L1C sit at 0 and 2 in b's G list. R has no match in b, so its list is empty. Under RINEX 2,
// a's G list is matched against R as well.
TEST(ObsTypesSet, Intersection) {
  struct Case {
    const char* name;
    std::string a, b, version, want, wantIdx;
  };
  const Case cases[] = {
      {"rinex3 rule", "G: C1C L1C S1C, R: C1C", "G: C1C C2W L1C L2W, E: C1X", "3.04", "G: C1C L1C, R:", "G: 0 2, R:"},
      {"rinex4 uses the rinex3 rule", "G: L1C", "G: C1C L1C", "4.02", "G: L1C", "G: 1"},
      {"rinex2 rule over every system", "G: C1 L1 L2", "G: L1 C1, R: L1 C1", "2.11", "G: C1 L1, R: C1 L1",
       "G: 1 0, R: 1 0"},
      {"version 2", "G: C1", "G: C1", "2", "G: C1", "G: 0"},
      {"unknown version", "G: C1C", "G: C1C", "1.00", "", ""},
      {"a without codes", "G:", "G: C1C", "3.04", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kept, idx] = IntersectionObsTypes(T(c.a), T(c.b), c.version);
    EXPECT_EQ(S(kept), c.want);
    EXPECT_EQ(I(idx), c.wantIdx);
  }
}

}  // namespace
}  // namespace kavro::utils
