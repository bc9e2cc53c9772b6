/*
 * Opens regular files and reads them through ByteSource implementations, and holds the shared
 * end-of-input errors. OpenRegularFile checks the file type on the descriptor and records the size
 * at open. FileSource keeps that size so Read and ReadAt can report a zero-byte read below it as
 * ShrunkWhileRead. ReadFull loops over any source until n bytes arrive or it ends. MemorySource
 * serves a string, then optionally a stored error.
 */
#include "utils/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavro::utils {

// Function-local statics give one Error for the whole process, so callers may keep the returned
// reference.
const Error& ErrEOF() {
  static const Error e("EOF", ErrCode::Io);
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e("unexpected EOF", ErrCode::Io);
  return e;
}

Result<OpenedFile> OpenRegularFile(const std::string& path) {
  // Opened without waiting, so that a FIFO with no writer is refused rather than waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(Errorf(ErrCode::Io, "open %s: %s", path, ErrnoText(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return Fail(Errorf(ErrCode::Io, "stat %s: %s", path, ErrnoText(err)));
  }
  // Checked on the open descriptor, so the type tested is that of the file that will actually be
  // read.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(Errorf(ErrCode::Io, "not a regular file: %s", path));
  }
  // Reads from here on wait for their bytes.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OpenedFile{fd, static_cast<std::uint64_t>(st.st_size)};
}

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  auto f = OpenRegularFile(path);
  if (!f) return Fail(f.error());
  return std::unique_ptr<FileSource>(new FileSource(f->fd, path, f->size));
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileSource::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    // A zero read while offset_ is still below the size at open means the file shrank; with n == 0
    // it is a plain empty read.
    if (r == 0 && n > 0 && offset_ < size_) return Fail(ShrunkWhileRead(path_, offset_, size_));
    if (r >= 0) {
      offset_ += static_cast<uint64_t>(r);
      return static_cast<size_t>(r);
    }
    if (errno == EINTR) continue;
    return Fail(Errorf(ErrCode::Io, "read %s: %s", path_, ErrnoText(errno)));
  }
}

Result<size_t> FileSource::ReadAt(char* buf, size_t n, uint64_t offset) const {
  for (;;) {
    ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (r == 0 && n > 0 && offset < size_) return Fail(ShrunkWhileRead(path_, offset, size_));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    return Fail(Errorf(ErrCode::Io, "read %s: %s", path_, ErrnoText(errno)));
  }
}

Error ShrunkWhileRead(const std::string& path, uint64_t end, uint64_t size) {
  return Errorf(ErrCode::Io, "read %s: the file ended at %d bytes, before the %d bytes it had when opened", path, end,
                size);
}

Result<size_t> ReadFull(ByteSource& src, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto r = src.Read(buf + got, n - got);
    if (!r) return Fail(r.error());
    // End of input returns the short count, not an error.
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

Result<size_t> MemorySource::Read(char* buf, size_t n) {
  // The stored error comes only once the text is used up, and only for a non-empty request.
  if (pos_ == text_.size() && endErr_ && n > 0) return Fail(*endErr_);
  size_t k = std::min(n, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, k);
  pos_ += k;
  return k;
}

}  // namespace kavro::utils
