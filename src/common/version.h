#pragma once
// The tool's version, as the build states it: CMake's project(VERSION) is the one place it is
// set, and every program-and-version text of the tool (the version command, header PGM fields
// and comment lines) is made from it.

namespace kavro::common {

/// The version text, e.g. "0.9.6".
extern const char* const kVersion;

}  // namespace kavro::common
