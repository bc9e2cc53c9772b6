#pragma once
// Small user inputs that are "a file when one exists, else the text itself" (elevation mask,
// code mask, phase-shift table, GLONASS frequency numbers). Only a regular file counts as a file,
// so a text such as "/dev/zero" or a directory name is never opened as one, and a whole-file
// read is capped so a wrong path cannot pull a huge file into memory.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::common {

/// Largest file read as a small input.
inline constexpr size_t kSmallInputMaxBytes = 1 << 20;

/// True when path names a regular file. Otherwise, when statErr is given, it receives the
/// reason in the form "stat PATH: no such file or directory".
bool IsRegularFile(std::string_view path, std::string* statErr = nullptr);

/// The whole content of a regular file of at most kSmallInputMaxBytes bytes.
Result<std::string> ReadSmallFile(std::string_view path);

}  // namespace kavro::common
