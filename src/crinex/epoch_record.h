#pragma once
// Reading the current epoch record of a Compact RINEX file: its time and its satellite list,
// with the repairs of malformed lists that real files need. The repairs shape the list handed
// back; the stored record is never changed.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "crinex/header.h"

namespace kavro::crinex::detail {

/// The calendar time of an epoch record, labelled UTC (no time-system conversion).
/// Every malformed field gives ErrInvalidEpochStr().
Result<Time> epochRecBytestoTime(std::string_view rec, std::string_view version);

/// Satellite ids of an epoch record; repairs and mismatches are appended to warnings with
/// the given line number. Ids are appended to ids (cleared first).
Status getSatListWithCorrection(std::string_view rec, std::string_view version, int64_t lineNum,
                                std::vector<std::string>& ids, std::vector<Warning>& warnings);

/// Three-character groups from the list start (column 33 for 1.0, 42 for 3.x).
void getSatListV1(std::string_view rec, std::vector<std::string>& ids);
void getSatList(std::string_view rec, std::vector<std::string>& ids);

/// "G5" → "G 5": a system character and a single digit written without the blank.
bool repairInvalidSatID(std::string_view two, std::string& id);

/// Blank (GPS in RINEX 2 lists), G, R, E, J, C, I or S.
inline bool IsSatSysChar(char c) {
  switch (c) {
    // clang-format off
    case ' ': case 'G': case 'R': case 'E': case 'J': case 'C': case 'I': case 'S':
      return true;
    default:
      return false;
      // clang-format on
  }
}

}  // namespace kavro::crinex::detail
