/*
 * Implements the BINEX byte readers: SpanReader over bytes held in memory, RegularFile reading a
 * file at any offset with pread, and BufferedReader serving sequential reads from a
 * RandomAccessSource through one buffer. In BufferedReader, Offset() is bufOff_ + pos_, so every
 * path that drops the buffer must move bufOff_ to keep it right. Short reads at the end become
 * ErrEOF when nothing was read and ErrUnexpectedEOF otherwise. ReadAt never touches the sequential
 * position.
 */
#include "binex/byte_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utils/byte_source.h"

namespace kavro::binex {

void AppendFormatted(std::string& out, ByteOrder order, const FormatSpec& spec) {
  PadToWidth(out, order == ByteOrder::BigEndian ? "BigEndian" : "LittleEndian", spec);
}

namespace {

// Used by both ReadFull methods: zero bytes read is a clean end, a partial read is a truncated
// one.
Status endOfInput(size_t got) { return Fail(got == 0 ? utils::ErrEOF() : utils::ErrUnexpectedEOF()); }

}  // namespace

// ---- SpanReader ----

Result<std::uint8_t> SpanReader::ReadByte() {
  if (pos_ >= bytes_.size()) return Fail(utils::ErrEOF());
  return bytes_[pos_++];
}

Status SpanReader::ReadFull(std::span<std::uint8_t> out, size_t* got) {
  // Seek clips pos_ to the size, so this never underflows; e.g. 10 bytes, pos_ 7, out of 5 copies
  // 3, then returns ErrUnexpectedEOF with *got = 3.
  const size_t n = std::min(out.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  if (got) *got = n;
  if (n < out.size()) return endOfInput(n);
  return {};
}

Result<size_t> SpanReader::ReadAt(std::span<std::uint8_t> out, std::uint64_t off) {
  if (off >= bytes_.size()) return size_t{0};
  const size_t n = std::min<size_t>(out.size(), bytes_.size() - static_cast<size_t>(off));
  if (n > 0) std::memcpy(out.data(), bytes_.data() + off, n);
  return n;
}

// ---- RegularFile ----

Result<std::unique_ptr<RegularFile>> RegularFile::Open(const std::string& path) {
  // A pipe or a device has no size to check record lengths against.
  auto f = utils::OpenRegularFile(path);
  if (!f) return Fail(f.error());
  return std::unique_ptr<RegularFile>(new RegularFile(f->fd, path, f->size));
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> RegularFile::ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) {
  size_t got = 0;
  while (got < n) {
    // pread leaves the file position alone, and a short read just loops for the rest.
    const ssize_t r = ::pread(fd_, buf + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail(Errorf(ErrCode::Io, "read %s: %s", path_, utils::ErrnoText(errno)));
    }
    if (r == 0) {
      // A zero read before the size taken at Open means the file shrank; at or past that size it
      // is the normal end and got comes back short.
      if (off + got < size_) return Fail(utils::ShrunkWhileRead(path_, off + got, size_));
      break;
    }
    got += static_cast<size_t>(r);
  }
  return got;
}

// ---- BufferedReader ----

BufferedReader::BufferedReader(RandomAccessSource& src, size_t bufferSize)
    : src_(src), buf_(std::max<size_t>(bufferSize, 1)) {}

std::uint64_t BufferedReader::Remaining() const {
  const std::uint64_t size = src_.Size(), off = Offset();
  return off < size ? size - off : 0;
}

Result<bool> BufferedReader::fill() {
  // Called only once the buffer is used up (pos_ == len_), so the new window starts right after
  // the last byte consumed.
  bufOff_ += len_;
  len_ = pos_ = 0;
  auto r = src_.ReadAt(buf_.data(), buf_.size(), bufOff_);
  if (!r) return Fail(r.error());
  len_ = *r;
  return len_ > 0;
}

Result<std::uint8_t> BufferedReader::ReadByte() {
  if (pos_ == len_) {
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return Fail(utils::ErrEOF());
  }
  return buf_[pos_++];
}

Status BufferedReader::ReadFull(std::span<std::uint8_t> out, size_t* got) {
  size_t n = 0;
  auto done = [&](Status st) {
    if (got) *got = n;
    return st;
  };
  while (n < out.size()) {
    if (pos_ < len_) {
      const size_t k = std::min(out.size() - n, len_ - pos_);
      std::memcpy(out.data() + n, buf_.data() + pos_, k);
      pos_ += k;
      n += k;
      continue;
    }
    // A long message goes straight from the source into its place.
    if (out.size() - n >= buf_.size()) {
      const std::uint64_t off = Offset();
      auto r = src_.ReadAt(out.data() + n, out.size() - n, off);
      if (!r) return done(Fail(r.error()));
      n += *r;
      // The buffer is empty after a direct read, and its start moves past the copied bytes so
      // Offset() stays right.
      bufOff_ = off + *r;
      len_ = pos_ = 0;
      if (n < out.size()) return done(endOfInput(n));
      continue;
    }
    auto more = fill();
    if (!more) return done(Fail(more.error()));
    if (!*more) return done(endOfInput(n));
  }
  return done({});
}

Result<size_t> BufferedReader::ReadAt(std::span<std::uint8_t> out, std::uint64_t off) {
  return src_.ReadAt(out.data(), out.size(), off);
}

void BufferedReader::Seek(std::uint64_t off) {
  // Offsets up to and including the buffer's end keep it; e.g. bufOff_ 100, len_ 50, Seek(150)
  // sets pos_ 50 and the next read refills from 150.
  if (off >= bufOff_ && off <= bufOff_ + len_) {
    pos_ = static_cast<size_t>(off - bufOff_);
    return;
  }
  bufOff_ = off;
  len_ = pos_ = 0;
}

}  // namespace kavro::binex
