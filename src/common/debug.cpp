/*
 * Builds the prefix for errors raised deep in the readers: the local time stamp, the caller's file
 * base name and the caller's line minus one.
 */
#include "common/debug.h"

#include "common/message_format.h"
#include "logger/logger.h"

namespace kavro::common {

std::string MsgHeader(std::source_location loc) {
  std::string_view file = loc.file_name() ? std::string_view(loc.file_name()) : std::string_view();
  if (file.empty() || loc.line() == 0) return Sprintf("%19s %s:%d: ", logger::LocalStamp(), "???", -1);
  return Sprintf("%19s %s:%d: ", logger::LocalStamp(), logger::BaseName(file), static_cast<int64_t>(loc.line()) - 1);
}

}  // namespace kavro::common
