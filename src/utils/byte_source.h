#pragma once
// Sequential byte input: a plain file, a decompressor, a tar member or a memory buffer.
// Every reader of the tool sits on a ByteSource through the LineScanner.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::utils {

/// "EOF" and "unexpected EOF": an end of input that is an error (an empty compressed file, a
/// stream cut short).
const Error& ErrEOF();
const Error& ErrUnexpectedEOF();

using kavro::ErrnoText;

/// A regular file opened for reading: its descriptor (the caller closes it) and its size.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;  ///< bytes
};
/// Opens a regular file for reading without waiting: a FIFO with no writer is refused rather
/// than waited for. Anything else than a regular file (a pipe or a device, which cannot be read
/// twice and may never end; a directory, which has no bytes) is the error "not a regular file:
/// <path>"; a failed open or stat is "open <path>: <cause>" or "stat <path>: <cause>".
Result<OpenedFile> OpenRegularFile(const std::string& path);

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf; 0 means end of input. Errors carry the cause (I/O,
  /// corrupt compressed stream, failed external command).
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

/// Reads a file as it is stored.
class FileSource : public ByteSource {
 public:
  /// Opens a regular file for reading; anything else (a pipe, a device, a directory) is the
  /// error "not a regular file: PATH".
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path);
  ~FileSource() override;
  /// A file that ends before the size it had when opened (cut short while it was read: a copy
  /// being redone, a disk being cleaned) fails with ShrunkWhileRead instead of ending short.
  Result<size_t> Read(char* buf, size_t n) override;
  /// The path the file was opened with.
  const std::string& Name() const { return path_; }
  /// Reads up to n bytes from the given offset without moving the position of Read; safe from
  /// several threads at once. 0 means end of file; an end before the size the file had when
  /// opened fails, as Read does.
  Result<size_t> ReadAt(char* buf, size_t n, uint64_t offset) const;
  /// The position of Read: bytes read so far.
  uint64_t Offset() const { return offset_; }

 private:
  FileSource(int fd, std::string path, uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;  // bytes, when opened
  uint64_t offset_ = 0;
};

/// "read PATH: the file ended at END bytes, before the SIZE bytes it had when opened": a file
/// read to its end while it was being cut short.
Error ShrunkWhileRead(const std::string& path, uint64_t end, uint64_t size);

/// Hands on the reads of a source owned elsewhere (a plain file under a scanner that owns its
/// source).
class BorrowedSource : public ByteSource {
 public:
  explicit BorrowedSource(ByteSource& src) : src_(src) {}
  Result<size_t> Read(char* buf, size_t n) override { return src_.Read(buf, n); }

 private:
  ByteSource& src_;
};

/// Reads until n bytes are in or the source ends; the count, short only at end of input.
Result<size_t> ReadFull(ByteSource& src, char* buf, size_t n);

/// Reads from a text held in memory (tests, inline option texts).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string text) : text_(std::move(text)) {}
  /// After the text, every read fails with endErr (output of a command that then failed).
  MemorySource(std::string text, std::optional<Error> endErr) : text_(std::move(text)), endErr_(std::move(endErr)) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string text_;
  size_t pos_ = 0;
  std::optional<Error> endErr_;
};

}  // namespace kavro::utils
