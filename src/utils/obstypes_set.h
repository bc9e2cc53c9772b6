#pragma once
// Union and intersection of per-system observation-code lists. A merge builds the merged
// header's lists with the union and locates each file's codes in it with the intersection; the
// editor projects a data set onto a code mask the same way. Pure functions: arguments are never
// changed and every result is a new value.

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"

namespace kavro::utils {

/// Per system, for each kept code its position (from 0) in the second list.
using ObsTypeIndex = std::map<common::SatSys, std::vector<int>>;

/// Union of a and b (codes equal in all four fields count once), sorted by ObsCode::Order().
std::vector<common::ObsCode> MergeObsCodes(const std::vector<common::ObsCode>& a,
                                           const std::vector<common::ObsCode>& b);
/// Union of a and b by code text, ordered by RINEX 2 code rank (unknown texts last).
std::vector<common::ObsCode> MergeObsCodesStr(const std::vector<common::ObsCode>& a,
                                              const std::vector<common::ObsCode>& b);

/// True when every list equals the first in all four fields of every code.
bool allObsTypesAreEqual(const std::vector<common::ObsTypes>& lists);
/// True when every list equals the first by code text.
bool allObsTypesAreEqualByStr(const std::vector<common::ObsTypes>& lists);

/// Per-system union of the lists of RINEX 3 and 4 files.
common::ObsTypes MergeObsTypes(const std::vector<common::ObsTypes>& lists);
/// One shared union for all systems (RINEX 2 files, whose systems share one list).
common::ObsTypes MergeObsTypesRinex2(const std::vector<common::ObsTypes>& lists);

/// The codes of a that b holds and, per system, their positions in b's list. The version text
/// chooses the rule: from "3.00" per system by all four fields, from "2.00" (or "2") by text over
/// one shared list; any other version, or a side without codes, gives empty results.
std::pair<common::ObsTypes, ObsTypeIndex> IntersectionObsTypes(const common::ObsTypes& a, const common::ObsTypes& b,
                                                               std::string_view version);
std::pair<common::ObsTypes, ObsTypeIndex> intersectionObstypes(const common::ObsTypes& a, const common::ObsTypes& b);
std::pair<common::ObsTypes, ObsTypeIndex> intersectionObstypesRinex2(const common::ObsTypes& a,
                                                                     const common::ObsTypes& b);

}  // namespace kavro::utils
