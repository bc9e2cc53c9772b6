#pragma once
// The start of a Compact RINEX file: the two Compact RINEX lines and the embedded RINEX
// header with the observation-code lists that give each satellite's number of fields.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "utils/line_scanner.h"

namespace kavro::crinex {

/// A repair or fault found while decoding, with the line it belongs to.
struct Warning {
  int64_t Pos = 0;  ///< line number (header lines count from the first RINEX header line)
  std::string Msg;
};

/// System character (" ", "G", "R", ...) → observation-code texts in header order.
using ObsTypes = std::map<std::string, std::vector<std::string>>;

namespace detail {

/// The widest count a RINEX observation-type record can hold (three columns in RINEX 3);
/// larger counts are refused before anything is allocated.
inline constexpr int64_t kMaxObsCodes = 999;

/// Reads and checks the two Compact RINEX lines. Returns the version text ("1.0", "3.0",
/// "3.1"); linesRead is set in every case.
Result<std::string> setup(utils::LineScanner& sc, int64_t& linesRead, std::string& version);

struct HeaderResult {
  ObsTypes obsTypes;
  bool hasObsTypes = false;  ///< false when err is set
  std::string header;        ///< every header line as used, each followed by '\n'
  int64_t linesRead = 0;
  std::vector<Warning> warnings;
  std::optional<Error> err;
};

/// Reads the RINEX header up to END OF HEADER.
HeaderResult scanHeader(utils::LineScanner& sc);

/// RINEX 3 "SYS / # / OBS TYPES" lines → code lists; on error the lists read so far.
Status parseObsTypes(const std::vector<std::string>& lines, ObsTypes& out);
/// RINEX 2 "# / TYPES OF OBSERV" lines → one list entered for every system character.
Status parseObsTypesV2(const std::vector<std::string>& lines, ObsTypes& out);

}  // namespace detail
}  // namespace kavro::crinex
