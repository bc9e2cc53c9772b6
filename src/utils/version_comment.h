#pragma once
// The texts by which output headers name the tool, its version, the user and the time of the
// run: the PGM / RUN BY / DATE fields and the tool line of a COMMENT record.

#include <string>
#include <string_view>

#include "common/gtime.h"

namespace kavro::utils {

/// "merge by kavro software v0.9.6   " cut or padded to 39 columns, a blank, the current UTC
/// time as "yyyymmdd hh:mm:ss" and "UTC": 60 columns for a version of up to 8 characters.
std::string KavroVersionComment(std::string_view program, std::string_view version);
/// The same line stamped with the time t instead of the current time.
std::string KavroVersionCommentAt(std::string_view program, std::string_view version, Time t);
/// The line with the tool's own version (common::kVersion).
std::string KavroVersionComment(std::string_view program);

/// "kavro v." and the tool's own version: what the PGM field of a converted file names.
std::string ProgramStamp();

/// Values the writing program puts into the PGM / RUN BY / DATE fields of output headers.
struct HeaderStamp {
  std::string Pgm;    ///< ProgramStamp()
  std::string RunBy;  ///< user name
  Time Now;           ///< the time of the run, UTC
  /// "20240131 09:05:07UTC".
  std::string Date() const;
};

/// The stamp of this run: ProgramStamp(), the user's login name (UserName) and the current time.
HeaderStamp RunStamp();

}  // namespace kavro::utils
