/*
 * Sorts observation-code lists by an integer key per code and returns both the sorted copy and the
 * permutation, where idx[k] is the input position of the k-th result. Both public functions build
 * a key list and share the argsorted template. ObsCode lists use Order() as the key; text lists
 * use their RINEX 2 rank.
 */
#include "utils/codesort.h"

#include <algorithm>
#include <numeric>

namespace kavro::utils {
namespace {

// Rank of a text that is not a RINEX 2 code: after every ranked one.
constexpr int kUnrankedRinex2 = 9999;

template <class T>
std::pair<std::vector<T>, std::vector<int>> argsorted(const std::vector<T>& items, const std::vector<int>& keys) {
  std::vector<int> idx(items.size());
  std::iota(idx.begin(), idx.end(), 0);
  // The sort is stable, so equal keys keep their input order: keys {3,1,3} give idx {1,0,2}.
  std::stable_sort(idx.begin(), idx.end(),
                   [&](int a, int b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (int i : idx) sorted.push_back(items[static_cast<size_t>(i)]);
  return {std::move(sorted), std::move(idx)};
}

}  // namespace

std::pair<std::vector<common::ObsCode>, std::vector<int>> SortObsCodesArgsorted(
    const std::vector<common::ObsCode>& codes) {
  std::vector<int> keys;
  keys.reserve(codes.size());
  for (const auto& c : codes) keys.push_back(c.Order());
  return argsorted(codes, keys);
}

std::pair<std::vector<std::string>, std::vector<int>> SortObsCodesStrArgsorted(const std::vector<std::string>& codes) {
  std::vector<int> keys;
  keys.reserve(codes.size());
  for (const auto& c : codes) {
    const int rank = common::ObsCodeRankRinex2(c);
    // A negative rank marks an unlisted text, which is mapped to 9999 so that it sorts after every
    // ranked one.
    keys.push_back(rank < 0 ? kUnrankedRinex2 : rank);
  }
  return argsorted(codes, keys);
}

}  // namespace kavro::utils
