/*
 * Holds the process-wide verbose and debug switches and opens and ends per-file warning scopes
 * under a terminal-escaped form of the path.
 */
#include "common/log.h"

#include "common/escape.h"

namespace kavro::logger {

bool g_verbose = false;
bool g_debug = false;

namespace {
std::string shown(std::string_view path) {
  std::string s(path);
  EscapeOutsideText(s);
  return s;
}
}  // namespace

InputFile::InputFile(std::string_view path) : scope_(shown(path)) {}

void EndInputFile(std::string_view path) { EndFile(shown(path)); }

}  // namespace kavro::logger
