/*
 * Decides whether a path names a regular file and reads such a file whole, failing once its
 * content would go past kSmallInputMaxBytes.
 */
#include "common/small_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace kavro::common {

bool IsRegularFile(std::string_view path, std::string* statErr) {
  std::string p(path);
  struct stat st {};
  // An empty path is reported without calling stat.
  if (p.empty() || ::stat(p.c_str(), &st) != 0) {
    if (statErr) *statErr = Sprintf("stat %s: %s", p, p.empty() ? "no such file or directory" : ErrnoText(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (statErr) *statErr = Sprintf("stat %s: not a regular file", p);
    return false;
  }
  return true;
}

Result<std::string> ReadSmallFile(std::string_view path) {
  std::string p(path);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(p.c_str(), "rb"), &std::fclose);
  if (!f) return Fail(Errorf(ErrCode::Io, "open %s: %s", p, ErrnoText(errno)));
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0) {
      // The size check comes before the append, so a file of exactly kSmallInputMaxBytes bytes is
      // accepted and one byte more fails.
      if (out.size() + n > kSmallInputMaxBytes) {
        return Fail(Errorf(ErrCode::Io, "read %s: file larger than %d bytes", p, kSmallInputMaxBytes));
      }
      out.append(buf, n);
    }
    // A short read means end of file or an error; ferror tells the two apart.
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return Fail(Errorf(ErrCode::Io, "read %s: %s", p, ErrnoText(errno)));
      break;
    }
  }
  return out;
}

}  // namespace kavro::common
