#pragma once
// Byte input of the BINEX decoders: a record stream read from a regular file, or the bytes of one
// message. The record loop may go back to an earlier position (a false sync byte must never
// swallow the records behind it), so file input is random access underneath a buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/message_format.h"

namespace kavro::binex {

/// Byte order of the multi-byte fields of a record, chosen by its sync byte.
enum class ByteOrder : std::uint8_t { LittleEndian, BigEndian };

/// "%v" prints "LittleEndian" or "BigEndian".
void AppendFormatted(std::string& out, ByteOrder order, const FormatSpec& spec);

/// Bytes read one after the other; positions count from the start of the input.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  /// The next byte; utils::ErrEOF() at the end of input, or the source's read error.
  virtual Result<std::uint8_t> ReadByte() = 0;
  /// Exactly out.size() bytes. At the end of input the error is utils::ErrEOF() when no byte was
  /// left and utils::ErrUnexpectedEOF() when some were; *got (when given) counts the bytes that
  /// reached out, also on error.
  virtual Status ReadFull(std::span<std::uint8_t> out, size_t* got = nullptr) = 0;
  /// Position of the next byte from the start of the input.
  virtual std::uint64_t Offset() const = 0;
  /// Bytes from Offset() to the end of the input.
  virtual std::uint64_t Remaining() const = 0;
  /// Moves to an offset (clipped to the end); the next read starts there.
  virtual void Seek(std::uint64_t off) = 0;
  /// Up to out.size() bytes from offset off into out, fewer only at the end of input; the
  /// position stays where it is.
  virtual Result<size_t> ReadAt(std::span<std::uint8_t> out, std::uint64_t off) = 0;
};

/// Reads a span of bytes owned elsewhere; the span must outlive the reader.
class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Result<std::uint8_t> ReadByte() override;
  Status ReadFull(std::span<std::uint8_t> out, size_t* got = nullptr) override;
  std::uint64_t Offset() const override { return pos_; }
  std::uint64_t Remaining() const override { return bytes_.size() - pos_; }
  void Seek(std::uint64_t off) override { pos_ = off < bytes_.size() ? off : bytes_.size(); }
  Result<size_t> ReadAt(std::span<std::uint8_t> out, std::uint64_t off) override;

 private:
  std::span<const std::uint8_t> bytes_;
  size_t pos_ = 0;
};

/// Input whose bytes can be read at any offset.
class RandomAccessSource {
 public:
  virtual ~RandomAccessSource() = default;
  /// Up to n bytes from offset off into buf; fewer only at the end of the input.
  virtual Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) = 0;
  /// Size of the input in bytes.
  virtual std::uint64_t Size() const = 0;
};

/// A regular file, opened read-only. Only regular files are read: a directory, a pipe or a
/// device gives an error at Open.
class RegularFile final : public RandomAccessSource {
 public:
  /// "open <path>: <cause>" or "not a regular file: <path>".
  static Result<std::unique_ptr<RegularFile>> Open(const std::string& path);
  ~RegularFile() override;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) override;
  std::uint64_t Size() const override { return size_; }

 private:
  RegularFile(int fd, std::string path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
};

/// Sequential reading of a random-access input through a buffer, with Seek to any offset.
class BufferedReader final : public ByteReader {
 public:
  static constexpr size_t kDefaultBuffer = 256 << 10;
  /// src must outlive the reader.
  explicit BufferedReader(RandomAccessSource& src, size_t bufferSize = kDefaultBuffer);
  Result<std::uint8_t> ReadByte() override;
  Status ReadFull(std::span<std::uint8_t> out, size_t* got = nullptr) override;
  std::uint64_t Offset() const override { return bufOff_ + pos_; }
  std::uint64_t Remaining() const override;
  void Seek(std::uint64_t off) override;
  /// Straight from the source: the buffer is left as it is.
  Result<size_t> ReadAt(std::span<std::uint8_t> out, std::uint64_t off) override;

 private:
  /// Reads the next piece of input into the buffer; false at the end of input or on error.
  Result<bool> fill();

  RandomAccessSource& src_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t bufOff_ = 0;  ///< input offset of buf_[0]
  size_t len_ = 0;            ///< valid bytes in buf_
  size_t pos_ = 0;            ///< next byte in buf_
};

}  // namespace kavro::binex
