#pragma once
// The source-location prefix that errors built deep in the readers start with.

#include <source_location>
#include <string>

namespace kavro::common {

/// "2006/01/02 15:04:05 reader.cpp:119: ": local time, the caller's base name and the caller's
/// line minus one (format "%19s %s:%d: "); "???" and -1 when the caller is unknown.
std::string MsgHeader(std::source_location loc = std::source_location::current());

}  // namespace kavro::common
