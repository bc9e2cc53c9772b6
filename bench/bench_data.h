#pragma once
// Files the benchmarks read: the shared real data, found through KAVRO_TESTDATA or beside the
// project, and gzip files undone in memory outside the timed loops.

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavro::bench {

inline std::filesystem::path DataFile(std::string_view rel) {
  if (const char* env = std::getenv("KAVRO_TESTDATA"); env && *env) return std::filesystem::path(env) / rel;
  return std::filesystem::path(__FILE__).parent_path() / "../../shared/data" / rel;
}

/// The decompressed bytes of a gzip file (a plain file as it is); empty when it cannot be read.
inline std::string Gunzip(const std::filesystem::path& p) {
  std::string out;
  gzFile f = gzopen(p.c_str(), "rb");
  if (!f) return out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

}  // namespace kavro::bench
