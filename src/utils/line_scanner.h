#pragma once
// The line scanner under every text reader. A line ends at '\n'; one '\r' before it is
// dropped; a last line without '\n' still counts. A line with its line end must fit in
// 65,536 bytes: a longer one stops the scanner with an error (no reallocation).

#include <memory>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "utils/byte_source.h"

namespace kavro::utils {

inline constexpr size_t kMaxLineBytes = 65536;

/// The most lines a header reader takes while looking for END OF HEADER. Real headers hold a
/// few hundred; without a bound, input that never ends its header (a damaged file, a
/// decompression command gone wrong) would be held in memory whole.
inline constexpr int64_t kMaxHeaderLines = 100000;

/// The error of a line that does not fit in kMaxLineBytes.
inline const Error& ErrTooLong() {
  static const Error e("line longer than 65536 bytes", ErrCode::Format);
  return e;
}

class LineScanner {
 public:
  /// The scanner does not own src; it reads at most chunk bytes at a time.
  explicit LineScanner(ByteSource& src, size_t chunk = 256 * 1024);
  /// The scanner owns src (a decompressor set up for it).
  explicit LineScanner(std::unique_ptr<ByteSource> src, size_t chunk = 256 * 1024);
  /// The lines of a text held elsewhere (which must outlive the scanner), read in place.
  explicit LineScanner(std::string_view text);
  LineScanner(LineScanner&&) noexcept = default;
  LineScanner& operator=(LineScanner&&) noexcept = default;

  /// Advances to the next line; false at end of input or on error (see Err()).
  bool Next();
  /// The current line without its line end; valid until the next call of Next().
  std::string_view Line() const { return line_; }
  /// 1-based number of the current line.
  size_t LineNo() const { return lineNo_; }
  /// Whether the current line ends with '\n'. Only the last line of an input can lack it: the
  /// input ended inside that line, which may then be cut anywhere.
  bool LineEnded() const { return begin_ > 0 && base()[begin_ - 1] == '\n'; }
  /// The error that stopped the scanner, or null at a clean end of input.
  const Error* Err() const { return err_ ? &*err_ : nullptr; }
  /// The bytes taken from the source and not yet handed out as lines: the input after the
  /// current line, up to where the source has been read. Valid until the next call of Next().
  std::string_view Unread() const { return {base() + begin_, end_ - begin_}; }
  /// Whether the source has reported its end: no input follows Unread().
  bool SourceEnded() const { return eof_; }

 private:
  bool fill();
  const char* base() const { return text_ != nullptr ? text_ : buf_.get(); }

  std::unique_ptr<ByteSource> owned_;
  ByteSource* src_;
  std::unique_ptr<char[]> buf_;
  const char* text_ = nullptr;  // the text read in place, instead of buf_
  size_t cap_ = 0;
  size_t chunk_;
  size_t maxCap_;
  bool lastReadFull_ = false;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  std::optional<Error> err_;
  std::string_view line_;
  size_t lineNo_ = 0;
};

}  // namespace kavro::utils
