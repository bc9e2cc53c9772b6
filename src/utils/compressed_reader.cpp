#include "utils/compressed_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "logger/logger.h"
#include "utils/decompress.h"
#include "utils/prefetch_source.h"

namespace kavro::utils {

std::string_view FileExt(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::string CheckCompressFormat(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  unsigned char b[4] = {};
  ssize_t n = 0;
  while (n < 4) {
    ssize_t r = ::read(fd, b + n, sizeof b - static_cast<size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += r;
  }
  ::close(fd);
  if (n >= 4 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9') return ".bz2";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x9D) return ".Z";
  if (n >= 3 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08) return ".gz";
  return {};
}

namespace {

// The compression of a file: by its magic bytes, else by its extension.
std::string compressKind(const FileSource& file) {
  std::string kind = CheckCompressFormat(file.Name());
  if (kind.empty()) kind = FileExt(file.Name());
  return kind;
}

}  // namespace

Result<std::unique_ptr<ByteSource>> NewCompressedFileReader(FileSource& file) {
  return NewSourceForKind(file, compressKind(file));
}

Result<std::unique_ptr<ByteSource>> NewPrefetchedFileReader(FileSource& file) {
  const std::string kind = compressKind(file);
  auto r = NewSourceForKind(file, kind);
  if (!r || (kind != ".gz" && kind != ".bz2" && kind != ".Z")) return r;
  return std::unique_ptr<ByteSource>(std::make_unique<PrefetchSource>(std::move(*r)));
}

Result<LineScanner> NewCompressedFileScanner(FileSource& file, size_t chunk) {
  auto r = NewCompressedFileReader(file);
  if (!r) return Fail(r.error());
  return LineScanner(std::move(*r), chunk);
}

OutFile CreateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
  if (!f) {
    std::string msg = logger::LocalStamp() + " open " + path + ": " + ErrnoText(errno) + "\n";
    if (fd >= 0) ::close(fd);
    (void)!::write(STDERR_FILENO, msg.data(), msg.size());
    std::exit(1);
  }
  return OutFile(f);
}

}  // namespace kavro::utils
