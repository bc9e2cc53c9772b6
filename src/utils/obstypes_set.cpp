/*
 * Builds per-system unions and intersections of observation-code lists under two rules. RINEX 3
 * and later compare codes in all fields, system by system. RINEX 2 compares code text over one
 * list shared by every system. MergeObsTypes and MergeObsTypesRinex2 fold their inputs pairwise
 * through MergeObsCodes and MergeObsCodesStr. IntersectionObsTypes chooses its rule from the
 * version text.
 */
#include "utils/obstypes_set.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/rinex_version.h"
#include "utils/codesort.h"

namespace kavro::utils {

using common::ObsCode;
using common::ObsTypes;
using common::SatSys;

// The first occurrence of each code is kept. The stable sort leaves codes with equal Order() in
// their a-then-b order.
std::vector<ObsCode> MergeObsCodes(const std::vector<ObsCode>& a, const std::vector<ObsCode>& b) {
  std::vector<ObsCode> out;
  out.reserve(a.size() + b.size());
  for (const auto* l : {&a, &b}) {
    for (const auto& c : *l) {
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ObsCode& x, const ObsCode& y) { return x.Order() < y.Order(); });
  return out;
}

// Duplicates are found by text alone, so a code that appears in both lists keeps a's fields.
std::vector<ObsCode> MergeObsCodesStr(const std::vector<ObsCode>& a, const std::vector<ObsCode>& b) {
  std::vector<ObsCode> uniq;
  uniq.reserve(a.size() + b.size());
  for (const auto* l : {&a, &b}) {
    for (const auto& c : *l) {
      bool seen = std::any_of(uniq.begin(), uniq.end(), [&](const ObsCode& u) { return u.Str == c.Str; });
      if (!seen) uniq.push_back(c);
    }
  }
  std::vector<std::string> texts;
  texts.reserve(uniq.size());
  for (const auto& c : uniq) texts.emplace_back(c.Str.View());
  // The permutation indexes uniq because texts was filled in the same order.
  auto perm = SortObsCodesStrArgsorted(texts).second;
  std::vector<ObsCode> out;
  out.reserve(uniq.size());
  for (int p : perm) out.push_back(uniq[static_cast<size_t>(p)]);
  return out;
}

bool allObsTypesAreEqual(const std::vector<ObsTypes>& lists) {
  for (size_t i = 1; i < lists.size(); ++i) {
    if (!lists[i].Equal(lists[0])) return false;
  }
  return true;
}

bool allObsTypesAreEqualByStr(const std::vector<ObsTypes>& lists) {
  for (size_t i = 1; i < lists.size(); ++i) {
    if (!lists[i].EqualByStr(lists[0])) return false;
  }
  return true;
}

ObsTypes MergeObsTypes(const std::vector<ObsTypes>& lists) {
  if (lists.empty()) return {};
  // Identical inputs are returned as the first list unchanged, skipping the merge and its re-sort.
  if (lists.size() == 1 || allObsTypesAreEqual(lists)) return lists[0];
  ObsTypes out = lists[0];
  for (size_t i = 1; i < lists.size(); ++i) {
    // Indexing out[sys] creates an empty list for a system seen only in later inputs, and the
    // merge then fills it.
    for (const auto& [sys, codes] : lists[i]) out[sys] = MergeObsCodes(out[sys], codes);
  }
  return out;
}

ObsTypes MergeObsTypesRinex2(const std::vector<ObsTypes>& lists) {
  if (lists.empty()) return {};
  if (lists.size() == 1 || allObsTypesAreEqualByStr(lists)) return lists[0];
  std::set<SatSys> systems;
  std::vector<ObsCode> shared;
  for (const auto& l : lists) {
    for (const auto& kv : l) systems.insert(kv.first);
    // Only each input's first map entry (its lowest SatSys) contributes codes. Inputs with no
    // systems add nothing.
    if (!l.empty()) shared = MergeObsCodesStr(shared, l.begin()->second);
  }
  ObsTypes out;
  for (SatSys s : systems) out[s] = shared;
  return out;
}

// Example: a G [C1,L1,P2] and b G [L1,C1] give kept G [C1,L1] and idx G [1,0]. A system of a that
// b lacks still gets empty entries in both results.
std::pair<ObsTypes, ObsTypeIndex> intersectionObstypes(const ObsTypes& a, const ObsTypes& b) {
  ObsTypes kept;
  ObsTypeIndex idx;
  for (const auto& [sys, codes] : a) {
    auto& k = kept[sys];
    auto& ix = idx[sys];
    auto it = b.find(sys);
    if (it == b.end()) continue;
    const auto& lb = it->second;
    for (const auto& c : codes) {
      auto pos = std::find(lb.begin(), lb.end(), c);
      if (pos == lb.end()) continue;
      k.push_back(c);
      ix.push_back(static_cast<int>(pos - lb.begin()));
    }
  }
  return {std::move(kept), std::move(idx)};
}

std::pair<ObsTypes, ObsTypeIndex> intersectionObstypesRinex2(const ObsTypes& a, const ObsTypes& b) {
  static const std::vector<ObsCode> kNone;
  const auto& la = a.empty() ? kNone : a.begin()->second;
  const auto& lb = b.empty() ? kNone : b.begin()->second;
  std::vector<ObsCode> k;
  std::vector<int> ix;
  for (const auto& c : la) {
    auto pos = std::find_if(lb.begin(), lb.end(), [&](const ObsCode& x) { return x.Str == c.Str; });
    if (pos == lb.end()) continue;
    // The kept code is b's, so its fields come from b's list.
    k.push_back(*pos);
    ix.push_back(static_cast<int>(pos - lb.begin()));
  }
  ObsTypes kept;
  ObsTypeIndex idx;
  for (const auto* side : {&a, &b}) {
    for (const auto& kv : *side) {
      // The same list and positions go to every system of either side.
      kept[kv.first] = k;
      idx[kv.first] = ix;
    }
  }
  return {std::move(kept), std::move(idx)};
}

std::pair<ObsTypes, ObsTypeIndex> IntersectionObsTypes(const ObsTypes& a, const ObsTypes& b, std::string_view version) {
  // A side without codes gives two empty maps, whatever the version.
  if (a.Len() == 0 || b.Len() == 0) return {};
  const RinexVersion v = RinexVersion::Of(version);
  if (v >= RinexVersion{3, 0}) return intersectionObstypes(a, b);
  if (v >= RinexVersion{2, 0}) return intersectionObstypesRinex2(a, b);
  return {};
}

}  // namespace kavro::utils
