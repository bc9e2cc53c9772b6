#pragma once
// What an input file is (RINEX observation, Compact RINEX, navigation, ...), the split of a
// list of inputs into observation and navigation files, and the expansion of file patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace kavro::utils {

/// What a file holds, by the type letter of its first header line.
enum class FileKind : std::uint8_t {
  Observation,         ///< O
  CompactObservation,  ///< D: Compact RINEX observation (a Compact RINEX file of another type keeps its letter)
  Navigation,          ///< N; also the RINEX 2 letters C, E and J of BeiDou, Galileo and QZSS navigation
  GlonassNavigation,   ///< G
  GeoNavigation,       ///< H: SBAS navigation
  Meteo,               ///< M
  Summary,             ///< S
  Ionex,               ///< I
};

/// The letter of a kind as messages print it ("O", "D", "N", "G", "H", "M", "S", "I").
char FileKindLetter(FileKind k);
/// The kinds the observation readers take (O and D).
constexpr bool IsObservationKind(FileKind k) { return k == FileKind::Observation || k == FileKind::CompactObservation; }
/// The kinds the navigation readers take (N, G and H).
constexpr bool IsNavigationKind(FileKind k) {
  return k == FileKind::Navigation || k == FileKind::GlonassNavigation || k == FileKind::GeoNavigation;
}

/// The type of a RINEX file as its header states it.
struct RinexType {
  std::string Version;  ///< the header's version text, trimmed ("3.04")
  FileKind Kind = FileKind::Observation;
  std::string Satsys;  ///< the system letter, set for O, S, G, H and N only
};

/// Whether the path names a tar archive (.tar, .tar.gz, .tgz, .tar.bz2, .tbz).
bool IsTarPath(std::string_view path);

/// Reads the type from the header of path: plain, .Z, gzip, bzip2, or the first regular member
/// of a tar archive that opens (".tgz", ".tar.gz", ".tbz", ".tar.bz2", ".tar").
Result<RinexType> CheckRinexType(const std::string& path);

/// Whether the first header line of a file declares a RINEX, Compact RINEX or IONEX file: the
/// label in columns 61-80 is "RINEX VERSION / TYPE", "CRINEX VERS   / TYPE" or "IONEX VERSION / TYPE".
bool HasRinexLabel(std::string_view line1);

/// CheckRinexType of a file that declares itself by that label; a file whose first header line
/// has none is refused before its type letter is read (any text has some letter in column 21).
Result<RinexType> CheckLabelledRinexType(const std::string& path);

/// Splits paths into observation files (types O and D) and navigation files (N, G and H), keeping
/// their order. Missing and unreadable paths, files of other types and tar archives of
/// observation files are left out, each with a warning that names it and the reason.
std::pair<std::vector<std::string>, std::vector<std::string>> FindRinexFiles(const std::vector<std::string>& paths);

/// The files matching each pattern, pattern after pattern, each pattern's matches in lexical
/// order (a path that exists stands for itself, wildcard characters or backslashes in it
/// included; a path without wildcards gives nothing else). A pattern that matches
/// nothing, or is malformed, is named in a warning.
std::vector<std::string> ExpandWildCard(const std::vector<std::string>& patterns);

/// The matches of one pattern, without the warning; nothing for a malformed pattern.
std::vector<std::string> ExpandWildCardSinglePath(const std::string& pattern);

}  // namespace kavro::utils
