/*
 * Runs a reading thread that fills a ring of slots, each up to chunk bytes, ahead of Read(), which
 * copies out of the slot at consumed_ % depth and gives it back once emptied. filled_ and
 * consumed_ are running totals shared under mu_, and each change is announced on cv_. The last
 * slot filled carries the source's end or error, and the thread stops after it.
 */
#include "utils/prefetch_source.h"

#include <algorithm>
#include <cstring>

#include "common/thread_pool.h"

namespace kavro::utils {

PrefetchSource::PrefetchSource(std::unique_ptr<ByteSource> src, size_t chunk, size_t depth)
    : src_(std::move(src)), chunk_(std::max<size_t>(chunk, 1)), slots_(std::max<size_t>(depth, 2)) {
  for (auto& s : slots_) s.data = std::make_unique_for_overwrite<char[]>(chunk_);
  worker_ = StartWorkerThread([this] { produce(); });
}

PrefetchSource::~PrefetchSource() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void PrefetchSource::produce() {
  const size_t depth = slots_.size();
  for (size_t i = 0;; ++i) {
    {
      std::unique_lock lk(mu_);
      // With depth 4 and consumed_ 1, slots up to i = 4 may be filled; i = 4 reuses slot 0, which
      // Read() has already given back.
      cv_.wait(lk, [&] { return stop_ || i - consumed_ < depth; });
      if (stop_) return;
    }
    // The slot is ours until it is handed over: Read() touches only slots below filled_.
    Slot& s = slots_[i % depth];
    s.len = 0;
    s.err.reset();
    s.last = false;
    while (s.len < chunk_) {
      auto r = src_->Read(s.data.get() + s.len, chunk_ - s.len);
      if (!r) {
        s.err = r.error();
        s.last = true;
        break;
      }
      if (*r == 0) {
        s.last = true;
        break;
      }
      s.len += *r;
    }
    {
      std::lock_guard lk(mu_);
      filled_ = i + 1;
    }
    cv_.notify_all();
    if (s.last) return;
  }
}

Result<size_t> PrefetchSource::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  const size_t depth = slots_.size();
  for (;;) {
    // done_ and pos_ are touched only by Read(), so they need no lock.
    if (done_) return size_t{0};
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return filled_ > consumed_; });
    }
    Slot& s = slots_[consumed_ % depth];
    if (pos_ < s.len) {
      const size_t k = std::min(n, s.len - pos_);
      std::memcpy(buf, s.data.get() + pos_, k);
      pos_ += k;
      return k;
    }
    // The last slot, now emptied, ends the stream with nothing or with its error.
    if (s.last) {
      // An error stays the answer to every later read, as the source itself would give it.
      if (s.err) return Fail(*s.err);
      done_ = true;
      return size_t{0};
    }
    {
      std::lock_guard lk(mu_);
      // Giving the slot back wakes a producer waiting for a free slot.
      ++consumed_;
    }
    pos_ = 0;
    cv_.notify_all();
  }
}

}  // namespace kavro::utils
