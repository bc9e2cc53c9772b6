#pragma once
// The comparison of the two readings of a fuzz target: on a difference it prints where the two
// texts part (line number and both lines) before aborting, so that a finding explains itself.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kavro::fuzz {

inline void CheckSameText(std::string_view whole, std::string_view pieces) {
  if (whole == pieces) return;
  size_t line = 1, start = 0, i = 0;
  for (; i < whole.size() && i < pieces.size() && whole[i] == pieces[i]; ++i) {
    if (whole[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  auto rest = [start](std::string_view s) {
    const std::string_view r = s.substr(std::min(start, s.size()));
    return r.substr(0, std::min(r.find('\n'), size_t{300}));
  };
  const std::string_view a = rest(whole), b = rest(pieces);
  std::fprintf(stderr, "read whole and read in pieces differ at line %zu:\n  whole:  %.*s\n  pieces: %.*s\n", line,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace kavro::fuzz
