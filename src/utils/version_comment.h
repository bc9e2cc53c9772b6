#pragma once
// The tool line that output headers carry in a COMMENT record.

#include <string>
#include <string_view>

#include "common/gtime.h"

namespace kavro::utils {

/// "merge by kavro software v0.9.6   " cut or padded to 39 columns, a blank, the current UTC
/// time as "yyyymmdd hh:mm:ss" and "UTC": 60 columns for a version of up to 8 characters.
std::string KavroVersionComment(std::string_view program, std::string_view version);
/// The same line stamped with the time t instead of the current time.
std::string KavroVersionCommentAt(std::string_view program, std::string_view version, Time t);

}  // namespace kavro::utils
