#pragma once
// A file holding an input's text, for the readers that take a path: one file per process, made
// on first use and rewritten for every input, so that a run of millions of inputs makes no more.
// It is removed when the process ends normally, so that a test run leaves nothing in /tmp.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kavro::fuzz {

inline const std::string& ScratchFile(std::string_view text) {
  struct Owned {
    std::string path;
    Owned() {
      char name[] = "/tmp/kavro-fuzz-XXXXXX";
      const int fd = mkstemp(name);
      if (fd < 0) std::abort();
      close(fd);
      path = name;
    }
    ~Owned() { unlink(path.c_str()); }
  };
  static const Owned owned;
  const std::string& path = owned.path;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
  return path;
}

}  // namespace kavro::fuzz
