#include "utils/line_scanner.h"

#include <cstring>

namespace kavro::utils {

LineScanner::LineScanner(ByteSource& src, size_t chunk)
    : src_(&src), buf_(std::max(chunk, kMaxLineBytes) * 2), chunk_(std::max<size_t>(chunk, 1)) {}

LineScanner::LineScanner(std::unique_ptr<ByteSource> src, size_t chunk)
    : owned_(std::move(src)), src_(owned_.get()), buf_(std::max(chunk, kMaxLineBytes) * 2),
      chunk_(std::max<size_t>(chunk, 1)) {}

bool LineScanner::fill() {
  // The buffer holds at least two longest lines: with the unread tail moved to the front, a read
  // always has room to complete a line that fits.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buf_.size()) return false;
  // A reader that wants a few lines (a type check) does not decompress a whole chunk for them.
  auto r = src_->Read(buf_.data() + end_, std::min(buf_.size() - end_, chunk_));
  if (!r) {
    err_ = r.error();
    return false;
  }
  if (*r == 0) eof_ = true;
  end_ += *r;
  return *r > 0;
}

bool LineScanner::Next() {
  if (err_) return false;
  size_t searched = begin_;
  for (;;) {
    const char* base = buf_.data();
    const void* nl = std::memchr(base + searched, '\n', end_ - searched);
    if (nl) {
      size_t pos = static_cast<size_t>(static_cast<const char*>(nl) - base);
      if (pos + 1 - begin_ > kMaxLineBytes) {
        err_ = ErrTooLong();
        return false;
      }
      size_t len = pos - begin_;
      if (len > 0 && base[pos - 1] == '\r') --len;
      line_ = std::string_view(base + begin_, len);
      begin_ = pos + 1;
      ++lineNo_;
      return true;
    }
    if (end_ - begin_ >= kMaxLineBytes) {
      err_ = ErrTooLong();
      return false;
    }
    if (eof_) {
      if (end_ == begin_) return false;
      size_t len = end_ - begin_;
      if (base[end_ - 1] == '\r') --len;
      line_ = std::string_view(base + begin_, len);
      begin_ = end_;
      ++lineNo_;
      return true;
    }
    searched = end_ - begin_;
    fill();
    searched += begin_;
    if (err_) return false;
  }
}

}  // namespace kavro::utils
