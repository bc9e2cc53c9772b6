#include "rinex/obs/obs_read_ahead.h"

#include <algorithm>
#include <iterator>
#include <utility>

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
    {
      logger::Held held(b.lines);
      try {
        b.last = fill_(b.eps, batch_) < batch_;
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

bool EpochReadAhead::take() {
  if (cur_.last) return false;
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !ready_.empty(); });
    cur_ = std::move(ready_.front());
    ready_.pop_front();
  }
  cv_.notify_all();
  pos_ = 0;
  logger::WriteHeld(cur_.lines);
  if (cur_.err) {
    done_ = true;
    std::rethrow_exception(std::exchange(cur_.err, nullptr));
  }
  return true;
}

size_t EpochReadAhead::Next(std::vector<ObsData>& out, size_t max) {
  if (done_ || max == 0) return 0;
  if (first_) {
    first_ = false;
    done_ = true;  // a reading that throws is not taken up again
    const size_t n = fill_(out, max);
    done_ = n < max;
    return n;
  }
  if (!worker_.joinable()) worker_ = std::thread([this] { produce(); });
  size_t n = 0;
  while (n < max) {
    if (pos_ == cur_.eps.size()) {
      cur_.eps.clear();
      if (!take()) {
        done_ = true;
        break;
      }
      continue;
    }
    const size_t k = std::min(max - n, cur_.eps.size() - pos_);
    auto from = cur_.eps.begin() + static_cast<std::ptrdiff_t>(pos_);
    out.insert(out.end(), std::make_move_iterator(from), std::make_move_iterator(from + static_cast<std::ptrdiff_t>(k)));
    pos_ += k;
    n += k;
  }
  return n;
}

}  // namespace kavro::rinex::detail
