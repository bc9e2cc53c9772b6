#include "utils/line_scanner.h"

#include <cstring>

namespace kavro::utils {

namespace {

// The buffer starts at this size and doubles while the input fills it.
constexpr size_t kFirstBuffer = 4096;

}  // namespace

LineScanner::LineScanner(ByteSource& src, size_t chunk)
    : src_(&src), chunk_(std::max<size_t>(chunk, 1)), maxCap_(std::max(chunk, kMaxLineBytes) * 2) {}

LineScanner::LineScanner(std::unique_ptr<ByteSource> src, size_t chunk)
    : owned_(std::move(src)),
      src_(owned_.get()),
      chunk_(std::max<size_t>(chunk, 1)),
      maxCap_(std::max(chunk, kMaxLineBytes) * 2) {}

LineScanner::LineScanner(std::string_view text)
    : src_(nullptr), text_(text.data()), chunk_(1), maxCap_(text.size()), end_(text.size()), eof_(true) {
  cap_ = text.size();
}

bool LineScanner::fill() {
  // The buffer grows to hold at least two longest lines: with the unread tail moved to the front,
  // a read then always has room to complete a line that fits. It grows only as the input
  // demands (a line that does not fit yet, or reads that fill all the room offered), so a text
  // of a few lines (a header parsed from memory, a type check) never pays for the whole buffer,
  // and a long input reaches full-size reads within a few of them.
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (cap_ < maxCap_ && (end_ == cap_ || (lastReadFull_ && cap_ - end_ < chunk_))) {
    const size_t cap = cap_ == 0 ? std::min(kFirstBuffer, maxCap_) : std::min(cap_ * 2, maxCap_);
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (end_ > 0) std::memcpy(grown.get(), buf_.get(), end_);
    buf_ = std::move(grown);
    cap_ = cap;
  }
  if (end_ == cap_) return false;
  // A reader that wants a few lines (a type check) does not decompress a whole chunk for them.
  const size_t want = std::min(cap_ - end_, chunk_);
  auto r = src_->Read(buf_.get() + end_, want);
  if (!r) {
    err_ = r.error();
    return false;
  }
  if (*r == 0) eof_ = true;
  lastReadFull_ = *r == want;
  end_ += *r;
  return *r > 0;
}

bool LineScanner::Next() {
  if (err_) return false;
  size_t searched = begin_;
  for (;;) {
    const char* base = this->base();
    const void* nl = end_ > searched ? std::memchr(base + searched, '\n', end_ - searched) : nullptr;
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
