#pragma once
// A file holding an input's text, for the readers that take a path: one file per process, made
// on first use and rewritten for every input, so that a run of millions of inputs makes no more.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kavro::fuzz {

inline const std::string& ScratchFile(std::string_view text) {
  static const std::string path = [] {
    char name[] = "/tmp/kavro-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
  return path;
}

}  // namespace kavro::fuzz
