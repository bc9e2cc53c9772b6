#pragma once
// The one check of a run's files made before anything is read: an output must not replace an
// input with another kind of file, must not be an input written while it is read, and two
// outputs of one run must not name the same file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kavro::utils {

/// What a file of a run holds: an output may replace a file only with the same kind.
enum class Content : std::uint8_t {
  Observation,  ///< RINEX or Compact RINEX observation
  Navigation,
  Ionex,
  Rtcm3,
  Binex,
  Summary,
  SlipLog,
  QcLog,
  Csv,
  Page,
  ExtraData,
  Script,
};

/// One input or output of a run. An output with an empty path is standard output.
struct RunFile {
  std::string path;
  Content content;
};

/// Refuses, naming both files: an output that would replace an input, or another RINEX file
/// (a RINEX, Compact RINEX or IONEX file by the label of its first line), with another kind of
/// content (rewriting an input with the same kind, as `merge a b -o a`,
/// stays allowed); an output written in place (standard output, a descriptor, a link to one)
/// that is an input; two outputs that are the same file (same device and inode where it
/// exists, else the same path) unless both are written in place. Standard output as an output
/// must be open for writing.
Status CheckRunFiles(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

/// How messages name a kind of content as an input ("the observation input") or an output.
std::string_view InputName(Content c);
std::string_view OutputName(Content c);

}  // namespace kavro::utils
