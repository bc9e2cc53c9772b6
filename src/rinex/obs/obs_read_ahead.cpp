#include "rinex/obs/obs_read_ahead.h"

#include <algorithm>
#include <utility>

#include "common/thread_pool.h"
#include "logger/logger.h"

namespace kavro::rinex::detail {

EpochReadAhead::EpochReadAhead(Fill fill, size_t batch, size_t depth)
    : fill_(std::move(fill)), batch_(std::max<size_t>(batch, 1)), depth_(std::max<size_t>(depth, 1)) {}

EpochReadAhead::~EpochReadAhead() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void EpochReadAhead::produce() {
  for (;;) {
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || ready_.size() < depth_; });
      if (stop_) return;
    }
    Batch b;
    b.eps.reserve(batch_);
    b.cut.reserve(batch_);
    {
      logger::Held held(b.lines);
      try {
        // An epoch at a time, to know which messages came with which epoch.
        while (b.eps.size() < batch_) {
          if (fill_(b.eps, 1) == 0) {
            b.last = true;
            break;
          }
          b.cut.push_back(b.lines.size());
        }
      } catch (...) {
        b.err = std::current_exception();
        b.last = true;
      }
    }
    const bool last = b.last;
    {
      std::lock_guard lk(mu_);
      ready_.push_back(std::move(b));
    }
    cv_.notify_all();
    if (last) return;
  }
}

void EpochReadAhead::take() {
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !ready_.empty(); });
    cur_ = std::move(ready_.front());
    ready_.pop_front();
  }
  cv_.notify_all();
  haveCur_ = true;
  pos_ = 0;
  said_ = 0;
}

void EpochReadAhead::say(size_t from, size_t to) const {
  if (from >= to) return;
  logger::WriteHeld(std::span<const logger::HeldLine>(cur_.lines).subspan(from, to - from));
}

size_t EpochReadAhead::Next(std::vector<ObsData>& out, size_t max) {
  if (done_ || max == 0) return 0;
  if (first_) {
    // The first epochs in the caller's thread (a file only looked at costs no thread); the
    // rest of a larger first call already from the thread.
    first_ = false;
    done_ = true;  // a reading that throws is not taken up again
    const size_t lead = std::min(max, kLead);
    const size_t n = fill_(out, lead);
    done_ = n < lead;
    if (done_ || n == max) return n;
    return n + Next(out, max - n);
  }
  if (!worker_.joinable()) worker_ = StartWorkerThread([this] { produce(); });
  size_t n = 0;
  while (n < max) {
    if (!haveCur_ || pos_ == cur_.eps.size()) {
      if (haveCur_ && cur_.last) {
        // The end of the input in this call: its messages, then its exception if any.
        say(said_, cur_.lines.size());
        said_ = cur_.lines.size();
        done_ = true;
        if (cur_.err) std::rethrow_exception(std::exchange(cur_.err, nullptr));
        break;
      }
      take();
      continue;
    }
    say(said_, cur_.cut[pos_]);
    said_ = cur_.cut[pos_];
    out.push_back(std::move(cur_.eps[pos_++]));
    ++n;
  }
  return n;
}

}  // namespace kavro::rinex::detail
