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

namespace {

// What the first bytes of the file at path say: ".bz2", ".Z", ".gz", ".zip" or "" (also when
// the file cannot be read).
std::string magicKind(const std::string& path) {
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
  // PKWARE's APPNOTE.TXT: an archive starts with a member's local header "PK\3\4", a split
  // archive with "PK\7\8", an empty one with its end record "PK\5\6".
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 7 && b[3] == 8) || (b[2] == 5 && b[3] == 6)))
    return ".zip";
  return {};
}

// The decompression of an input by its first bytes, else by its extension. A zip archive is
// refused: its members are compressed each on its own behind a directory, and read as text it
// gives a first line of binary bytes that no reader could name.
Result<std::string> inputKind(const std::string& path) {
  std::string kind = magicKind(path);
  if (kind == ".zip") return Fail(Errorf(ErrCode::Unsupported, "zip archives are not read: '%s'", path));
  if (!kind.empty()) return kind;
  const std::string_view ext = FileExt(path);
  if (ext == ".gz" || ext == ".bz2" || ext == ".Z") return std::string(ext);
  return std::string();
}

}  // namespace

std::string CheckCompressFormat(const std::string& path) {
  std::string kind = magicKind(path);
  return kind == ".zip" ? std::string() : kind;
}

std::string CompressionKind(const std::string& path) {
  auto kind = inputKind(path);
  return kind ? *kind : std::string();
}

Result<std::unique_ptr<ByteSource>> NewCompressedFileReader(FileSource& file) {
  auto kind = inputKind(file.Name());
  if (!kind) return Fail(kind.error());
  return NewSourceForKind(file, *kind);
}

Result<std::unique_ptr<ByteSource>> NewPrefetchedFileReader(FileSource& file) {
  auto kind = inputKind(file.Name());
  if (!kind) return Fail(kind.error());
  auto r = NewSourceForKind(file, *kind);
  if (!r || kind->empty()) return r;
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
