#pragma once
// What a failed or stopped run takes back, kept in one place: the temporary files made beside
// the outputs (removed), the regular files written in place (cut back to what they held before
// the run), the outputs a group holds back until it places them all, and the stop signals
// (Ctrl-C, SIGTERM) that set it going, held while a group is being put in place. The writer of
// one output (OutputTarget) and the group of outputs (OutputGroup) hand their files to it; it
// knows neither of them.

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/thread_pool.h"

namespace kavro::utils {

// ---- temporary files ----

/// A new empty file beside path, named ".NAME.tmp-XXXXXX" with random letters (NAME cut short
/// where the whole would pass the folder's limit on name length), created with O_EXCL (a link
/// planted under any name is never followed) and registered for removal by RemoveTemporaries.
/// The descriptor and the name; -1 and errno set on failure.
std::pair<int, std::string> MakeTempBeside(const std::string& path);

/// Takes a temporary file out of the registry: it has been renamed into place or removed.
void ForgetTemporary(const std::string& tmpPath);

/// Removes every registered temporary file, and cuts off the regular files written in place
/// (standard output redirected with > or >>, a descriptor named as the output) what this run put
/// into them: only while their end is still this run's own, that is while each file's size is its
/// size when this run's first output to it began plus the bytes this run wrote into it. A file
/// that another writer added to, or that was cut short meanwhile, is left as it is, and a line on
/// standard error says that what was written stays in it. Async-signal-safe (fixed tables, fstat,
/// unlink, ftruncate, lseek and write only): it runs from the signal handlers and when memory
/// runs out.
void RemoveTemporaries();

/// As RemoveTemporaries, when the process is about to end: waits for the temporaries other
/// threads are making (they are removed too) and for the writes to standard output's file
/// under way; no temporary can be made, and no such write begun, afterwards.
/// Async-signal-safe.
void RemoveTemporariesAtEnd();

// ---- stop signals ----

/// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: removes the registered temporaries, then lets the
/// signal end the process as it would have (so the exit status is the usual one for the
/// signal). While a group of outputs is being put in place (OutputGroup::Place) the signal waits
/// for the placement to end, in whichever thread it comes. SIGXFSZ is ignored: a write past the
/// limit on file size fails with EFBIG.
void InstallTemporaryCleanup();

/// While in scope, the cleanup signals wait: held in the calling thread, and deferred by the
/// handler in any other thread that takes one; the first of them is raised again when the
/// scope ends. For work that must not be cut in two, such as putting a group of outputs in place.
class StopSignalsDeferred {
 public:
  StopSignalsDeferred();
  ~StopSignalsDeferred();
  StopSignalsDeferred(const StopSignalsDeferred&) = delete;
  StopSignalsDeferred& operator=(const StopSignalsDeferred&) = delete;

 private:
  sigset_t old_;
};

// ---- regular files written in place ----
//
// A regular file written in place (standard output redirected to a file, a descriptor named as
// the output) cannot be replaced, so what this run puts into it is cut off again when the run
// fails or is stopped. Every output writing into one file, and the group it belongs to, holds
// the file's one watch, numbered; the watch counts the bytes the run put into the file.

/// The watch of the regular file open as fd (name: for messages), shared with the outputs of this
/// run that already write into it, with one holder more; -1 when none can be had.
int WatchFile(int fd, const std::string& name);
/// One more holder of watched file w.
void HoldWatch(int w);
/// One holder fewer; the last one lets the file go (its outputs are final).
void ReleaseWatch(int w);
/// Adds n bytes (fewer when n is negative: the output cut its own end) to what this run has put
/// into watched file w. Called inside the write (WatchedWrite) that made the change.
void CountInWatch(int w, int64_t n);
/// Cuts off watched file w what this run wrote into it (see RemoveTemporaries): "" when done or
/// nothing was left to cut, else why the file is left as it is (said once: later calls return
/// ""). For w < 0, an output that wrote into a file no watch could be had for: why nothing
/// can be cut.
std::string CutWatchWhy(int w);
/// As CutWatchWhy, as the line that says it: "what was written to '%s' stays in the file: REASON".
std::string CutWatch(int w);
/// True once the end of the run has shut the watched files: no write to one is let in.
bool WatchedWritesShut();

namespace detail {
/// The gate of WatchedWrite: false when the run is ending.
bool EnterWatchedWrite();
void LeaveWatchedWrite();
}  // namespace detail

/// One write to a watched file (nothing to do for any other): write() returns 0 or an errno
/// value; EINTR when the run is ending, and the write is then not made. The cleanup signals are
/// held meanwhile: the end of the run waits for the writes under way, which must not include
/// one that its own thread was interrupted in.
template <class F>
int WatchedWrite(bool watched, F&& write) {
  if (!watched) return write();
  CleanupSignalsHeld held;
  const int err = detail::EnterWatchedWrite() ? write() : EINTR;
  detail::LeaveWatchedWrite();
  return err;
}

// ---- outputs held back by a group ----

/// A complete output under its temporary name, and the name it is to have.
struct HeldOutput {
  std::string tmp;
  std::string target;
};

/// What an open group of outputs (OutputGroup) holds back until it places them or fails: the
/// complete outputs under their temporary names (still registered for removal), the folders the
/// run made for them, and the watches of the files its outputs wrote in place. One is open at a
/// time: the first made while none is; one made while another is open leaves everything to that
/// one. Made and dropped by the command's own thread.
class HeldOutputs {
 public:
  HeldOutputs();
  /// No longer open; drops what it still holds.
  ~HeldOutputs();
  HeldOutputs(const HeldOutputs&) = delete;
  HeldOutputs& operator=(const HeldOutputs&) = delete;

  /// Held while the outputs are put in place: no output is handed over meanwhile.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }
  /// Under Lock(): the outputs handed over, in the order they were committed.
  std::vector<HeldOutput>& Outputs() { return held_; }
  /// Under Lock(): removes the outputs held and the folders made (when empty), and cuts off what
  /// the outputs wrote in place, saying where a file is left as it is.
  void Drop();
  /// Under Lock(): every output is in place: nothing is held any longer, the folders made stay,
  /// and what was written in place is final.
  void Placed();

 private:
  friend bool HoldForGroup(const std::string& tmpPath, const std::string& target);
  friend void MadeFolder(const std::string& dir);
  friend bool HoldWatchForGroup(int watch);
  friend void AbandonOpenGroup();

  /// Cuts off what the outputs wrote in place, saying where a file is left as it is.
  void cutWatches();

  std::mutex mu_;
  std::vector<HeldOutput> held_;      // in the order they were committed
  std::vector<std::string> folders_;  // made by this run, parents first
  std::vector<int> watches_;          // files written in place by its outputs
};

/// For OutputTarget::Commit: hands the open group a complete temporary file, to be renamed to
/// target by OutputGroup::Place (it stays registered for removal on a signal until then). False
/// when no group is open; the caller then renames it itself.
bool HoldForGroup(const std::string& tmpPath, const std::string& target);

/// Notes a folder this run made for its outputs: removed again, when empty, if the open group
/// is closed without Place. Nothing happens without an open group.
void MadeFolder(const std::string& dir);

/// For OutputTarget::Commit: the open group keeps watch of a file an output of it wrote in place,
/// until the group is placed or fails. False when no group is open.
bool HoldWatchForGroup(int watch);

/// For OutputTarget::Commit of a failed output: the open group fails with it, and what its outputs
/// wrote in place is cut off at once. Nothing happens without an open group.
void AbandonOpenGroup();

}  // namespace kavro::utils
