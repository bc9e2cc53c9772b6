#pragma once
// The pieces of writing an observation file that the whole-data-set writer (ObsD::Output) and
// the writer that writes while it reads (obs_stream.h) share: the destination file, the header
// time settings, and the epoch records formatted in parallel and written in order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

namespace kavro::rinex::detail {

/// Where one write goes: a temporary file beside the target, renamed into place by Commit, so a
/// failed run never leaves a truncated file under the output name; a device or pipe named as
/// the output, written in place; or standard output. Every failure is kept, the first one
/// reported ("failed to write '%s': %v").
class OutputTarget {
 public:
  /// "failed to create '%s': %v" when the file cannot be made.
  static Result<std::unique_ptr<OutputTarget>> Open(const std::string& outfile);
  /// As Open, but standard output (outfile "") and a device or pipe are written through a
  /// temporary spool file in the temporary folder that Commit copies out, so that these too
  /// can be written at any offset.
  static Result<std::unique_ptr<OutputTarget>> OpenSpooled(const std::string& outfile);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  /// The name used in messages: the path, or "/dev/stdout".
  const std::string& Name() const { return name_; }
  /// True for the temporary file or spool, which can be written at any offset.
  bool Seekable() const { return !tmpPath_.empty(); }

  /// Appends s; false once any write has failed.
  bool Write(std::string_view s);
  /// Writes s at offset off of the temporary file.
  bool WriteAt(std::string_view s, int64_t off);
  /// Replaces the temporary file's first skip bytes by head (a header of another length).
  bool ReplaceHead(std::string_view head, int64_t skip);
  const std::optional<Error>& Err() const { return err_; }
  void SetErr(Error e) {
    if (!err_) err_ = std::move(e);
  }

  /// Closes and renames into place; on any earlier failure removes the temporary file and
  /// returns the first error.
  Status Commit();

 private:
  OutputTarget() = default;
  bool fail(int err);
  /// Appends len bytes of the file open as from, starting at offset off.
  bool appendFrom(int from, int64_t off, int64_t len);
  Status commitSpool();

  int fd_ = -1;
  bool ownFd_ = false;
  std::string name_;
  std::string outfile_;
  std::string tmpPath_;
  std::optional<Error> err_;
  bool spooled_ = false;
  int spoolFd_ = -1;  ///< while spooled: the real destination
  bool ownSpoolFd_ = false;
};

/// Settles the output time scale of obs from opt.SysTime and what the version allows; returns
/// the warning to give when the scale had to fall back to GPS ("" otherwise).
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
  /// field (written blank).
  int64_t Finish();
  /// Bytes handed to the target so far (valid after Finish).
  uint64_t Bytes() const { return bytes_; }

 private:
  static constexpr size_t kEpochsPerChunk = 32;

  void submit();
  void writeLoop();

  OutputTarget& out_;
  std::string version_;
  common::SatSys outSys_;
  bool sort_;
  const std::vector<size_t>& wList_;
  ThreadPool pool_;
  std::vector<ObsData*> chunk_;
  std::vector<ObsData> owned_;  // epochs of chunk_ taken over (then chunk_ is empty)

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
};

/// The one warning of a write about values too wide for their field (none when count is 0).
void WarnTooWide(int64_t count, const std::string& name);

/// The GPS C and L W-code positions whose loss-of-lock flags RINEX 2 marks.
std::vector<size_t> WCodeList(const common::ObsTypes& types);

}  // namespace kavro::rinex::detail
