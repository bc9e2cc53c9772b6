#pragma once
// Observation-code tables: per system and RINEX version range, the code as written in a file
// ("C1", "LA", "C1C") to its canonical RINEX 3.03-and-later ObsCode.
//
// The tables are process-wide objects built once, on first use. Versions that select the same
// table get the very same object, so an edit made through "2" is seen through "2.11" too; the
// Galileo and SBAS 2.12 tables start as copies of the 2.00-2.11 ones and are separate objects.
// Only the configured code mapping edits them, on the main thread before any command runs;
// afterwards they are read-only and any number of threads may read them without a lock.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/types.h"

namespace kavro::common {

/// Code text as written in a file (two characters for RINEX 2, three for RINEX 3 and 4) to the
/// canonical code; every value's Str is Type, Band digit and Chan run together.
using ObsCodeTable = std::map<std::string, ObsCode, std::less<>>;

/// The process-wide table of a system ("G", exactly one character) for a version text, or
/// nullptr when there is none. Version 2 tables go by the exact texts of the supported versions;
/// from 3.00 on the version's value decides ("3" and "4" count as 3.00 and later). Valid for the
/// whole run.
const ObsCodeTable* GetObsCodeTable(std::string_view system, std::string_view version);
const ObsCodeTable* GetObsCodeTable(SatSys system, std::string_view version);

/// The same table for editing; only for the configured code mapping during the preparation step,
/// before any other thread exists.
ObsCodeTable* EditableObsCodeTable(std::string_view system, std::string_view version);

/// The code looked up in the one table of system and version; UnknownObsCode and false when
/// there is no table or no such key.
std::pair<ObsCode, bool> toObsCodeWithVer(std::string_view code, std::string_view version, SatSys system);

/// A two-character code of a RINEX 2 "# / TYPES OF OBSERV" record, which applies to every system
/// of the file: the first system of SatSysOfRinexVersion(version) whose table holds the code gives
/// Type, Band and Chan; Str stays the input code. UnknownObsCode and false when none does.
std::pair<ObsCode, bool> ToObsCodeVer2(std::string_view code, std::string_view version);

}  // namespace kavro::common
