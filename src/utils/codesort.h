#pragma once
// Canonical order of observation-code lists, with the permutation that produced it so that the
// caller can reorder parallel lists (values, index maps) the same way.

#include <string>
#include <utility>
#include <vector>

#include "common/types.h"

namespace kavro::utils {

/// The codes sorted by ascending ObsCode::Order(), and idx where idx[k] is the input position of
/// the k-th returned code. Equal keys keep their input order. The input is not changed.
std::pair<std::vector<common::ObsCode>, std::vector<int>> SortObsCodesArgsorted(
    const std::vector<common::ObsCode>& codes);

/// RINEX 2 code texts sorted by their ObsCodeRankRinex2 rank (texts outside that table last),
/// and the permutation as above. Equal ranks keep their input order.
std::pair<std::vector<std::string>, std::vector<int>> SortObsCodesStrArgsorted(const std::vector<std::string>& codes);

}  // namespace kavro::utils
