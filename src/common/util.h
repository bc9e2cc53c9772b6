#pragma once
// Parsers of the shared options that select systems, satellites and the output time system,
// and the change of the satellite-system sort order. The option parsers are lenient: a bad
// character or item is skipped with a warning and the rest is kept.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/types.h"

namespace kavro::common {

/// Systems of --inclSat, --exclSat, --sortorder-sys ("GRE"): each of C E G I J R S once, in order
/// of first appearance; any other character is skipped with a warning.
std::vector<SatSys> ParseSatOpt(std::string_view text);

/// Satellites of --inclPRN, --exclPRN ("G01,R05"): comma-separated, each item trimmed and read by
/// ParsePrnOptionItem; a bad item is skipped with a warning. Repeats stay in.
std::vector<PRN> ParsePRNOpt(std::string_view text);

/// The output time system of --outsystime: a system letter or three-letter name, or "BDT".
/// SBAS time counts as GPS time; anything else gives the empty system with a warning.
SatSys ParseSysTimeOpt(std::string_view text);

/// One item of --inclPRN / --exclPRN: system letter (a blank means GPS) and a two-character
/// number; Str keeps the first three characters as given.
/// Not utils::Str2PRN: that one reads satellite fields of RINEX records, rebuilds Str in the
/// canonical "G05" form and words its errors for readers; an option item keeps what the user
/// typed, so warnings quote it, and its errors name the option's own rules.
Result<PRN> ParsePrnOptionItem(std::string_view text);

/// Puts the given systems first in the sort order, keeping the existing rank values; the rest
/// follow in their current order. Fails, changing nothing, unless each given system is in the
/// order exactly once.
Status ChangeSatSortOrder(const std::vector<SatSys>& systems);

/// Reorders the systems alphabetically by their letters, keeping the existing rank values.
void ChangeSatSortOrderAlphabetical();

/// The current satellite-system sort order as letters ("GRJECIS").
std::string SatSortOrderText();

/// Keys of a map keyed by PRN, sorted by ascending Order().
template <class M>
std::vector<PRN> SortedKeysPRN(const M& m) {
  std::vector<PRN> keys;
  keys.reserve(m.size());
  for (const auto& kv : m) keys.push_back(kv.first);
  std::stable_sort(keys.begin(), keys.end(), [](const PRN& a, const PRN& b) { return a.Order() < b.Order(); });
  return keys;
}

/// Copies the time window and the system and satellite selection, which the shared options, the
/// writers' options and the editor's selection all carry under the same names.
template <class To, class From>
void CopySelection(To& to, const From& from) {
  to.Stime = from.Stime;
  to.Etime = from.Etime;
  to.ExclSat = from.ExclSat;
  to.ExclPRN = from.ExclPRN;
  to.InclSat = from.InclSat;
  to.InclPRN = from.InclPRN;
}

}  // namespace kavro::common
