#pragma once
// The pieces of writing an observation file that the whole-data-set writer (ObsD::Output) and
// the writer that writes while it reads (obs_stream.h) share: the destination file, the header
// time settings, and the epoch records formatted in parallel and written in order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/thread_pool.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_writer.h"
#include "utils/output_target.h"

namespace kavro::rinex::detail {

/// The destination of one write (temporary file renamed into place, device, or standard output).
using utils::OutputTarget;

/// Settles the output time scale of obs from opt.SysTime and what the version allows; returns
/// the warning to give when the scale had to fall back to GPS ("" otherwise), safe for a
/// terminal already.
std::string ResolveOutSysTime(ObsD& obs, const OutOptRinexObs& opt);

/// After clipping: the header's first and last epoch in the output time scale, with its label.
void SetHeaderTimes(ObsD& obs);

/// The header as text, each record ended by a line feed.
std::string HeaderText(const RinexObsHeader& hdr);

/// Epoch records formatted in chunks on a pool and written to the target in order by a thread
/// of their own, so that neither formatting nor writing holds up the caller.
class BodyWriter {
 public:
  /// version, time scale, sorting and the GPS W-code positions (RINEX 2) as AppendEpochRecord
  /// takes them; wList must outlive the writer.
  BodyWriter(OutputTarget& out, std::string version, common::SatSys outSys, bool sort,
             const std::vector<size_t>& wList);
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  /// Queues one epoch; it must stay in place, and untouched by the caller, until Finish.
  void Add(ObsData* ep);
  /// Queues one epoch the writer takes over; it is gone once written.
  void Add(ObsData&& ep);
  /// Writes what is queued and waits for it; returns the number of values too wide for their
  /// field (written blank). Rethrows std::bad_alloc when memory ran out while formatting.
  int64_t Finish();
  /// Bytes handed to the target so far (valid after Finish).
  uint64_t Bytes() const { return bytes_; }

 private:
  // A chunk closes at about this much text, or at this many epochs: each costs a few wake-ups
  // of the pool and the writer, so the chunks of small epochs (1 Hz, few codes) are as long as
  // those of large ones. Larger chunks wake less but hold more memory in flight, whose first
  // touch is what a short run pays most for.
  static constexpr size_t kChunkBytes = 512 * 1024;
  static constexpr size_t kEpochsPerChunk = 512;

  void added(const ObsData& ep, size_t epochs);

  void submit();
  void writeLoop();
  void finish();

  OutputTarget& out_;
  std::string version_;
  common::SatSys outSys_;
  bool sort_;
  const std::vector<size_t>& wList_;
  ThreadPool pool_;
  std::vector<ObsData*> chunk_;
  std::vector<ObsData> owned_;  // epochs of chunk_ taken over (then chunk_ is empty)
  size_t chunkBytes_ = 0;       // text of the chunk, about

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::future<std::string>> queue_;
  std::vector<std::string> spare_;
  size_t maxQueued_;
  bool closing_ = false;
  std::atomic<int64_t> tooWide_{0};
  uint64_t bytes_ = 0;
  std::thread writer_;
  bool finished_ = false;
  std::exception_ptr outOfMemory_;
};

/// The one warning of a write about values too wide for their field (none when count is 0).
void WarnTooWide(int64_t count, const std::string& name);

/// The one warning of a write about epochs marked by a power failure whose mark no written epoch
/// took (Clipper::PowerFailuresLeftOver), none when there are none; obs's output time scale
/// settled.
void WarnPowerFailuresLeftOver(const Clipper& clip, const ObsD& obs, const std::string& name);

/// The GPS C and L W-code positions whose loss-of-lock flags RINEX 2 marks.
std::vector<size_t> WCodeList(const common::ObsTypes& types);

}  // namespace kavro::rinex::detail
