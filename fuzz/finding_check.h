#pragma once
// The checks of the fuzz targets: a failed one names what it checked and the text it checked,
// so that a finding explains itself, then aborts as libFuzzer expects of a finding.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kavro::fuzz {

inline void check(bool ok, std::string_view what = {}, std::string_view text = {}) {
  if (ok) return;
  // Written as bytes: an empty view may hold no pointer at all, which a "%.*s" must not get.
  std::fputs("check failed: ", stderr);
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fputs("\n  ", stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("\n", stderr);
  std::abort();
}

/// Columns of a line as the RINEX writers pad and cut text fields: characters, not bytes (a UTF-8
/// sequence is one column; continuation bytes are not counted).
inline size_t columns(std::string_view line) {
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace kavro::fuzz
