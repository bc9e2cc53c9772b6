#pragma once
// Epochs of one observation file read on a thread of their own, a few batches ahead of the
// caller, so that decoding the text (Compact RINEX, RINEX columns) overlaps with merging,
// formatting and writing. The epochs, the messages of the reading and the order of both are
// those of reading in the caller's thread; only when the messages are given moves, to when the
// caller takes the batch they were given with.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logger/logger.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rinex::detail {

class EpochReadAhead {
 public:
  /// Appends up to max further epochs to out; fewer than max once the input is done.
  using Fill = std::function<size_t(std::vector<ObsData>& out, size_t max)>;

  /// batch: epochs per read on the thread; depth: batches read and not yet taken, at most.
  explicit EpochReadAhead(Fill fill, size_t batch = 32, size_t depth = 2);
  static constexpr size_t kLead = 2;
  /// Stops the thread (after the batch it is reading) and joins it; what it read ahead and the
  /// messages of that are dropped, as if never read.
  ~EpochReadAhead();
  EpochReadAhead(const EpochReadAhead&) = delete;
  EpochReadAhead& operator=(const EpochReadAhead&) = delete;

  /// Appends up to max further epochs to out, as fill does, and gives the messages that
  /// reading them in the caller's thread would have given in this call (so that a caller that
  /// mutes some of its calls mutes the same messages). The first kLead epochs are read in the
  /// caller's thread (a file only looked at costs no thread); the rest is taken from what the
  /// thread read. An exception of fill is rethrown here, after the epochs and messages
  /// before it; the reading ends with it.
  size_t Next(std::vector<ObsData>& out, size_t max);

 private:
  // Epochs read on the thread, with the messages given while reading them. The messages up to
  // cut[i] were given before epoch i was complete: they go with the call that hands epoch i
  // out, as they would have in the caller's thread; those after the last cut came with the end
  // of the input (or the exception), and go with the call that finds the end.
  struct Batch {
    std::vector<ObsData> eps;
    std::vector<logger::HeldLine> lines;
    std::vector<size_t> cut;
    std::exception_ptr err;
    bool last = false;
  };

  void produce();
  void take();                             // the next batch into cur_, waiting for it
  void say(size_t from, size_t to) const;  // lines [from, to) of cur_

  Fill fill_;
  size_t batch_;
  size_t depth_;
  bool first_ = true;
  bool done_ = false;
  Batch cur_;
  bool haveCur_ = false;
  size_t pos_ = 0;   // next epoch of cur_ to hand out
  size_t said_ = 0;  // lines of cur_ given so far

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Batch> ready_;  // guarded by mu_
  bool stop_ = false;        // guarded by mu_
  std::thread worker_;
};

}  // namespace kavro::rinex::detail
