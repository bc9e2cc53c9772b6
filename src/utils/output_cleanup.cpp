#include "utils/output_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/escape.h"
#include "common/log.h"
#include "common/message_format.h"

namespace kavro::utils {

namespace {

// ---- what a signal handler reads: the temporaries and the watched files ----

// A signal handler may only read plain memory and call async-signal-safe functions, so the
// names live in a fixed table, each slot claimed and released through its atomic state.
// Enough for a file per satellite of every system, all held until the run places them
// (OutputGroup).
constexpr size_t kSlots = 512;
constexpr size_t kMaxPath = 4096;
enum SlotState : int { kFree = 0, kBusy = 1, kUsed = 2 };
// Constant-initialised, so the 2 MiB of names stay in untouched zero pages until a temporary
// file is made: filling them at start-up cost every command some 60 page faults. The states lie
// apart from the names, so that looking for a slot touches one page, not one per slot.
constinit std::atomic<int> g_slotState[kSlots]{};
constinit char g_slotPath[kSlots][kMaxPath]{};
static_assert(std::atomic<int>::is_always_lock_free);

void remember(const std::string& path) {
  if (path.size() >= kMaxPath) return;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slotState[i].compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    std::memcpy(g_slotPath[i], path.c_str(), path.size() + 1);
    g_slotState[i].store(kUsed, std::memory_order_release);
    return;
  }
  // More temporaries at once than slots: that one is not removed on a signal.
}

// The regular files written in place: standard output redirected to a file (> or >>), a
// descriptor named as the output. Such a file cannot be replaced, so what this run puts into it
// is cut off again when the run fails or is stopped. Only this run's own bytes go, and only while
// they are still the file's end: its size must be its size when this run's first output to it
// began plus the bytes this run's outputs have put into it since. A file that another writer
// added to meanwhile (another job appending to the same log), or that was cut short (logrotate's
// copytruncate), is left as it is. Several outputs of one run may share the file (qc's logs and
// summary all on standard output): they count into one watch, and are cut off together.
// A signal handler reads these, so they live in a fixed table, each watch set up while it is
// kWatchBusy and read by the handler only once kWatchActive.
constexpr size_t kWatches = 8;
constexpr size_t kWatchName = 400;
constexpr size_t kStamp = 16;
enum WatchState : int { kWatchFree = 0, kWatchBusy = 1, kWatchActive = 2 };
struct Watch {
  std::atomic<int> state{kWatchFree};
  int users = 0;    ///< outputs and groups holding it; under g_watchMu
  int fd = -1;      ///< a descriptor of the watch's own for the file, sharing the output's offset
  int readFd = -1;  ///< the file opened again for reading (an output is open for writing only)
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t start = 0;                 ///< the file's size when the first output began
  std::atomic<bool> atEnd{true};     ///< every output began at the file's end
  std::atomic<int64_t> own{0};       ///< bytes this run put into the file since start
  std::atomic<bool> settled{false};  ///< left as it is, and said so
  int cutErr = 0;                    ///< errno of a failed cut
  char stamp[kStamp] = {};           ///< the last bytes before start, as they were then
  size_t stampLen = 0;
  char name[kWatchName] = {};
  size_t nameLen = 0;
};
constinit Watch g_watch[kWatches];
std::mutex g_watchMu;  // claiming and letting go; never taken by a signal handler

// The writes to watched files under way, and whether more are let in. The end of the run shuts the
// door, waits for those under way and only then cuts the files: a write let through after the
// cut would land beyond the end and leave a hole of zeros before its text. Every change of a
// watch's count is made inside such a write, so that the count and the file agree whenever the
// handler looks.
std::atomic<bool> g_cutShut{false};
std::atomic<int> g_cutWriters{0};

// Temporaries being made by other threads while the run ends: the end waits for those already
// begun, and none begins after it (a worker keeps making files while the main thread takes a
// signal).
std::atomic<bool> g_ending{false};
std::atomic<int> g_making{0};

// A group of outputs being put in place, and the first signal that came meanwhile in a thread
// that does not hold the signals (StopSignalsDeferred).
std::atomic<int> g_deferring{0};
std::atomic<int> g_deferred{0};

// The group of outputs open, if any (HeldOutputs).
std::atomic<HeldOutputs*> g_open{nullptr};

enum class Cut : uint8_t { Done, Nothing, Appended, Shortened, NotAtEnd, Failed, Unwatched };

// Why a file is left as it is; what was written stays in it.
const char* cutReason(Cut c) {
  switch (c) {
    case Cut::Appended: return "other text was added to it after the output began";
    case Cut::Shortened: return "it was cut short after the output began";
    case Cut::NotAtEnd: return "the output did not begin at its end";
    case Cut::Failed: return "it could not be cut back";
    case Cut::Unwatched: return "too many files were written in place at once to watch them all";
    case Cut::Done:
    case Cut::Nothing: break;
  }
  return "";
}

// True when the bytes just before the output's start are still those the file held there when
// the output began. Async-signal-safe.
bool stampHolds(const Watch& w) {
  char now[kStamp];
  return w.stampLen == 0 || (::pread(w.readFd, now, w.stampLen, w.start - static_cast<int64_t>(w.stampLen)) ==
                                 static_cast<ssize_t>(w.stampLen) &&
                             std::memcmp(now, w.stamp, w.stampLen) == 0);
}

// Cuts off the file of w what this run wrote into it, when its end is this run's own; said only
// once. Async-signal-safe.
Cut cutWatch(Watch& w) {
  if (w.settled.load()) return Cut::Nothing;
  const int64_t own = w.own.load();
  if (own <= 0) return Cut::Nothing;
  Cut c = Cut::NotAtEnd;
  if (w.atEnd.load()) {
    struct stat st {};
    const int64_t want = w.start + own;
    if (::fstat(w.fd, &st) != 0) {
      w.cutErr = errno;
      c = Cut::Failed;
    } else if (st.st_size > want) {
      c = Cut::Appended;
    } else if (st.st_size < want || !stampHolds(w)) {
      // Never made larger again: that would bring back a hole of zeros, or this run's text
      // starting mid-line where the file was emptied. Emptied under an output written at its
      // offset, the file grows back to the same size, with zeros where its text was.
      c = Cut::Shortened;
    } else if (::ftruncate(w.fd, w.start) != 0) {
      w.cutErr = errno;
      c = Cut::Failed;
    } else {
      // The offset goes back with the end: whatever writes next to the same open file (the
      // error message through standard error, the next command of a shell group) goes at its
      // end, not beyond it.
      (void)::lseek(w.fd, w.start, SEEK_SET);
      w.own.store(0);
      return Cut::Done;
    }
  }
  w.settled.store(true);
  return c;
}

// Writes all of s to standard error, as far as it goes. Async-signal-safe.
void say(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// The line the end of a run gives for a file left as it is. Async-signal-safe.
void sayLeft(const Watch& w, Cut c) {
  say("what was written to '");
  say(std::string_view(w.name, w.nameLen));
  say("' stays in the file: ");
  say(cutReason(c));
  say("\n");
}

void onSignal(int sig) {
  const int saved = errno;
  if (g_deferring.load() > 0) {
    // A group of outputs is being put in place by another thread: this signal ends the run
    // once the group is all old or all new.
    int none = 0;
    g_deferred.compare_exchange_strong(none, sig);
    if (g_deferring.load() > 0) {
      errno = saved;
      return;
    }
    // The placement ended meanwhile; unless its thread took the signal over, it ends the run here.
    int mine = sig;
    if (!g_deferred.compare_exchange_strong(mine, 0)) {
      errno = saved;
      return;
    }
  }
  RemoveTemporariesAtEnd();
  // The default action back, and the signal again: it is held until this handler returns and
  // then ends the process as it would have without us.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved;
  ::raise(sig);
}

// Cuts the file of watch w back to what it held before this run and says why it could not; empty
// when it was cut or nothing of this run's was in it.
std::string cutWatchOrWhy(Watch& w) {
  Cut c = Cut::Nothing;
  WatchedWrite(true, [&] {
    c = cutWatch(w);
    return 0;
  });
  if (c == Cut::Done || c == Cut::Nothing) return {};
  std::string why = cutReason(c);
  if (c == Cut::Failed && w.cutErr != 0) why += ": " + std::string(std::strerror(w.cutErr));
  return why;
}

// Every temporary file is made here: from a name ending in "XXXXXX", with O_EXCL (mkostemp), and
// registered for removal before any cleanup signal can come in between.
std::pair<int, std::string> makeTemp(std::string tmpl) {
  CleanupSignalsHeld held;
  g_making.fetch_add(1);
  if (g_ending.load()) {
    g_making.fetch_sub(1);
    errno = EINTR;
    return {-1, std::string()};
  }
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) remember(tmpl);
  const int err = errno;
  g_making.fetch_sub(1);
  errno = err;
  if (fd < 0) return {fd, std::string()};
  return {fd, std::move(tmpl)};
}

}  // namespace

// ---- temporary files ----

std::pair<int, std::string> MakeTempBeside(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string dir = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
  std::string name = p.filename().string();
  // "." + NAME + ".tmp-XXXXXX" must fit where NAME itself fits: a long name gives up its end
  // (at a character boundary, so that messages stay readable).
  constexpr size_t kAdded = 1 + 11;
  long max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (max <= 0) max = NAME_MAX;
  const size_t room = static_cast<size_t>(max) > kAdded ? static_cast<size_t>(max) - kAdded : 1;
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return makeTemp(dir + "/." + name + ".tmp-XXXXXX");
}

void ForgetTemporary(const std::string& tmpPath) {
  for (size_t i = 0; i < kSlots; ++i) {
    if (g_slotState[i].load(std::memory_order_acquire) != kUsed) continue;
    if (std::strcmp(g_slotPath[i], tmpPath.c_str()) != 0) continue;
    int expected = kUsed;
    if (g_slotState[i].compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
      g_slotState[i].store(kFree, std::memory_order_release);
      return;
    }
  }
}

void RemoveTemporaries() {
  for (size_t i = 0; i < kSlots; ++i) {
    if (g_slotState[i].load(std::memory_order_acquire) == kUsed) ::unlink(g_slotPath[i]);
  }
  for (Watch& w : g_watch) {
    if (w.state.load(std::memory_order_acquire) != kWatchActive) continue;
    if (const Cut c = cutWatch(w); c != Cut::Done && c != Cut::Nothing) sayLeft(w, c);
  }
}

void RemoveTemporariesAtEnd() {
  g_ending.store(true);
  g_cutShut.store(true);
  while (g_making.load() > 0 || g_cutWriters.load() > 0) {}
  RemoveTemporaries();
}

// ---- stop signals ----

void InstallTemporaryCleanup() {
  // Past the limit on file size (ulimit -f) a write fails with EFBIG instead of the signal
  // ending the run where it stands: the ordinary failure removes the temporary file or cuts
  // standard output back, and says what failed.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal the caller set to be ignored (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
    // The handler puts the default action back itself when it ends the run; one that waits
    // for a placement stays, for the next signal to wait too.
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

StopSignalsDeferred::StopSignalsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
  g_deferring.fetch_add(1);
}

StopSignalsDeferred::~StopSignalsDeferred() {
  g_deferring.fetch_sub(1);
  const int sig = g_deferring.load() == 0 ? g_deferred.exchange(0) : 0;
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  // Comes in at once where this thread takes the signal, else when it next lets it in.
  if (sig != 0) ::raise(sig);
}

// ---- regular files written in place ----

int WatchFile(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  const int fl = ::fcntl(fd, F_GETFL);
  // Appended to, every write goes at the end; otherwise at the offset, which must be the end
  // for the file to be what it was once the output is cut off.
  const bool atEnd = (fl >= 0 && (fl & O_APPEND) != 0) || ::lseek(fd, 0, SEEK_CUR) == st.st_size;
  // Held while the lock is: the end of the run, in this thread, would wait for a release that
  // waits for this lock.
  CleanupSignalsHeld held;
  std::lock_guard lk(g_watchMu);
  for (size_t i = 0; i < kWatches; ++i) {
    Watch& w = g_watch[i];
    if (w.state.load(std::memory_order_acquire) != kWatchActive || w.dev != st.st_dev || w.ino != st.st_ino) continue;
    ++w.users;
    if (!atEnd) w.atEnd.store(false);
    return static_cast<int>(i);
  }
  for (size_t i = 0; i < kWatches; ++i) {
    Watch& w = g_watch[i];
    if (w.state.load(std::memory_order_acquire) != kWatchFree) continue;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return -1;
    w.state.store(kWatchBusy, std::memory_order_relaxed);
    w.users = 1;
    w.fd = own;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    w.start = st.st_size;
    w.atEnd.store(atEnd);
    w.own.store(0);
    w.settled.store(false);
    w.cutErr = 0;
    // Emptied under an output written at its offset, a file grows back to the same size; its
    // text before the output, gone, tells it.
    w.readFd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    const int64_t stampLen = std::min<int64_t>(kStamp, w.start);
    w.stampLen =
        w.readFd >= 0 && ::pread(w.readFd, w.stamp, static_cast<size_t>(stampLen), w.start - stampLen) == stampLen
            ? static_cast<size_t>(stampLen)
            : 0;
    std::string shown = name;
    EscapeMessageText(shown);
    w.nameLen = std::min(shown.size(), kWatchName);
    std::memcpy(w.name, shown.data(), w.nameLen);
    w.state.store(kWatchActive, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void HoldWatch(int w) {
  CleanupSignalsHeld held;
  std::lock_guard lk(g_watchMu);
  ++g_watch[w].users;
}

void ReleaseWatch(int w) {
  // Inside a write's gate: the end of the run, looking at the file, never sees its descriptor
  // closed under it; once the run is ending the watch stays for the end to look at.
  WatchedWrite(true, [&] {
    std::lock_guard lk(g_watchMu);
    Watch& x = g_watch[w];
    if (--x.users > 0) return 0;
    x.state.store(kWatchBusy, std::memory_order_relaxed);
    ::close(x.fd);
    if (x.readFd >= 0) ::close(x.readFd);
    x.fd = -1;
    x.readFd = -1;
    x.state.store(kWatchFree, std::memory_order_release);
    return 0;
  });
}

void CountInWatch(int w, int64_t n) { g_watch[w].own.fetch_add(n); }

std::string CutWatchWhy(int w) {
  if (w < 0) return cutReason(Cut::Unwatched);
  return cutWatchOrWhy(g_watch[w]);
}

std::string CutWatch(int w) {
  const std::string why = cutWatchOrWhy(g_watch[w]);
  if (why.empty()) return {};
  return MessageSprintf("what was written to '%s' stays in the file: %s",
                        SafeText{std::string_view(g_watch[w].name, g_watch[w].nameLen)}, SafeText{why});
}

bool WatchedWritesShut() { return g_cutShut.load(); }

namespace detail {

bool EnterWatchedWrite() {
  g_cutWriters.fetch_add(1);
  return !g_cutShut.load();
}

void LeaveWatchedWrite() { g_cutWriters.fetch_sub(1); }

}  // namespace detail

// ---- outputs held back by a group ----

HeldOutputs::HeldOutputs() {
  // A group opened inside another one leaves the outputs to the outer group.
  HeldOutputs* none = nullptr;
  g_open.compare_exchange_strong(none, this);
}

HeldOutputs::~HeldOutputs() {
  HeldOutputs* self = this;
  g_open.compare_exchange_strong(self, nullptr);
  std::lock_guard lk(mu_);
  Drop();
}

void HeldOutputs::cutWatches() {
  for (int w : watches_) {
    if (const std::string left = CutWatch(w); !left.empty()) logger::Errorf("%v\n", SafeText{left});
  }
}

void HeldOutputs::Drop() {
  cutWatches();
  for (int w : watches_) ReleaseWatch(w);
  watches_.clear();
  for (const HeldOutput& h : held_) {
    if (h.tmp.empty()) continue;
    ::unlink(h.tmp.c_str());
    ForgetTemporary(h.tmp);
  }
  held_.clear();
  // Deepest first; a folder something else was put into stays.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
  folders_.clear();
}

void HeldOutputs::Placed() {
  held_.clear();
  folders_.clear();
  for (int w : watches_) ReleaseWatch(w);
  watches_.clear();
}

bool HoldForGroup(const std::string& tmpPath, const std::string& target) {
  HeldOutputs* g = g_open.load();
  if (g == nullptr) return false;
  std::lock_guard lk(g->mu_);
  g->held_.push_back({tmpPath, target});
  return true;
}

void MadeFolder(const std::string& dir) {
  HeldOutputs* g = g_open.load();
  if (g == nullptr) return;
  std::lock_guard lk(g->mu_);
  g->folders_.push_back(dir);
}

bool HoldWatchForGroup(int watch) {
  HeldOutputs* g = g_open.load();
  if (g == nullptr) return false;
  std::lock_guard lk(g->mu_);
  if (std::find(g->watches_.begin(), g->watches_.end(), watch) == g->watches_.end()) {
    HoldWatch(watch);
    g->watches_.push_back(watch);
  }
  return true;
}

void AbandonOpenGroup() {
  HeldOutputs* g = g_open.load();
  if (g == nullptr) return;
  std::lock_guard lk(g->mu_);
  g->cutWatches();
}

}  // namespace kavro::utils
