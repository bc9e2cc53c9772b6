#include "utils/output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "common/log.h"
#include "common/thread_pool.h"
#include "utils/output_group.h"
#include "utils/prefault.h"

namespace kavro::utils {

namespace {

// ---- registry of temporary files ----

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

// Writes all of s: 0 or the errno value of the failure; done counts what was written, also
// when a failure (a full disk, the limit on file size) stops the write partway.
// Async-signal-safe: the signal handlers write their lines with it.
int writeCounted(int fd, std::string_view s, int64_t& done) {
  done = 0;
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    s.remove_prefix(static_cast<size_t>(n));
    done += n;
  }
  return 0;
}

bool writeAllTo(int fd, std::string_view s) {
  int64_t done = 0;
  return writeCounted(fd, s, done) == 0;
}

// As writeCounted, at offset off.
int pwriteCounted(int fd, std::string_view s, int64_t off, int64_t& done) {
  done = 0;
  while (!s.empty()) {
    const ssize_t n = ::pwrite(fd, s.data(), s.size(), off + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    s.remove_prefix(static_cast<size_t>(n));
    done += n;
  }
  return 0;
}

// The line the end of a run gives for a file left as it is. Async-signal-safe.
void sayLeft(const Watch& w, Cut c) {
  writeAllTo(STDERR_FILENO, "what was written to '");
  writeAllTo(STDERR_FILENO, std::string_view(w.name, w.nameLen));
  writeAllTo(STDERR_FILENO, "' stays in the file: ");
  writeAllTo(STDERR_FILENO, cutReason(c));
  writeAllTo(STDERR_FILENO, "\n");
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

// One write to a watched file (nothing to do for any other): write() returns 0 or an errno
// value; EINTR when the run is ending, and the write is then not made. The cleanup signals are
// held meanwhile: the end of the run waits for the writes under way, which must not include
// one that its own thread was interrupted in.
template <class F>
int watchedWrite(bool watched, F&& write) {
  if (!watched) return write();
  CleanupSignalsHeld held;
  g_cutWriters.fetch_add(1);
  const int err = g_cutShut.load() ? EINTR : write();
  g_cutWriters.fetch_sub(1);
  return err;
}

// Cuts the file of watch w back to what it held before this run and says why it could not; empty
// when it was cut or nothing of this run's was in it.
std::string cutWatchOrWhy(Watch& w) {
  Cut c = Cut::Nothing;
  watchedWrite(true, [&] {
    c = cutWatch(w);
    return 0;
  });
  if (c == Cut::Done || c == Cut::Nothing) return {};
  std::string why = cutReason(c);
  if (c == Cut::Failed && w.cutErr != 0) why += ": " + std::string(std::strerror(w.cutErr));
  return why;
}

// The watch of the regular file open as fd, shared with the outputs of this run that already
// write into it; -1 when none can be had.
int watchFile(int fd, const std::string& name) {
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

std::vector<std::string> SpoolFolders() {
  std::vector<std::string> dirs;
  if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && *dir != '\0') dirs.emplace_back(dir);
  if (dirs.empty() || dirs.front() != "/tmp") dirs.emplace_back("/tmp");
  return dirs;
}

std::pair<int, std::string> OpenSpool() {
  const std::vector<std::string> dirs = SpoolFolders();
  int firstErr = 0;
  for (const std::string& dir : dirs) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // A file system without unnamed files: a named one, removed at once. A signal cannot
      // come in between; only a SIGKILL there could leave it.
      std::string tmpl = dir + "/kavro-spool-XXXXXX";
      CleanupSignalsHeld held;
      fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(tmpl.c_str());
    }
    if (fd >= 0) return {fd, dir};
    if (firstErr == 0) firstErr = errno;
  }
  errno = firstErr;
  return {-1, dirs.front()};
}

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

namespace detail {

void HoldWatch(int w) {
  CleanupSignalsHeld held;
  std::lock_guard lk(g_watchMu);
  ++g_watch[w].users;
}

void ReleaseWatch(int w) {
  // Inside a write's gate: the end of the run, looking at the file, never sees its descriptor
  // closed under it; once the run is ending the watch stays for the end to look at.
  watchedWrite(true, [&] {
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

std::string CutWatch(int w) {
  const std::string why = cutWatchOrWhy(g_watch[w]);
  if (why.empty()) return {};
  return MessageSprintf("what was written to '%s' stays in the file: %s",
                        SafeText{std::string_view(g_watch[w].name, g_watch[w].nameLen)}, SafeText{why});
}

}  // namespace detail

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free number, which is this one: the lower ones are open.
    const int got = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

namespace {

// How an output path is reached.
struct Place {
  enum How : uint8_t { NewFile, InPlace, Descriptor } how = NewFile;
  int fd = -1;  ///< Descriptor: the process's own descriptor the path names
};

// The descriptor N of ".../fd/N" when dir is this process's descriptor folder (/proc/PID/fd or
// /proc/PID/task/TID/fd, as /proc/self, /proc/thread-self and /dev/fd resolve), else -1.
int ownDescriptor(const std::string& dir, const std::string& name) {
  std::string_view d = dir;
  const std::string self = "/proc/" + std::to_string(::getpid());
  if (!d.starts_with(self)) return -1;
  d.remove_prefix(self.size());
  if (d.starts_with("/task/")) {
    d.remove_prefix(6);
    const size_t slash = d.find('/');
    if (slash == std::string_view::npos) return -1;
    d.remove_prefix(slash);
  }
  if (d != "/fd") return -1;
  int n = -1;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size() || n < 0) return -1;
  return n;
}

// Follows the links of path one by one: a regular file, or nothing, is made anew (a link to it
// is replaced, never followed); anything else, and whatever is reached through a link in
// /proc (a descriptor's link resolves to a name that may not be the file at all), is written
// in place.
Place placeOf(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return {S_ISREG(st.st_mode) ? Place::NewFile : Place::InPlace};
    const std::filesystem::path fp(p);
    const std::string dir = fp.parent_path().empty() ? std::string(".") : fp.parent_path().string();
    struct statfs sf {};
    if (::statfs(dir.c_str(), &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC) {
      char real[PATH_MAX];
      if (::realpath(dir.c_str(), real) != nullptr) {
        if (const int n = ownDescriptor(real, fp.filename().string()); n >= 0) return {Place::Descriptor, n};
      }
      return {Place::InPlace};
    }
    char target[PATH_MAX];
    const ssize_t len = ::readlink(p.c_str(), target, sizeof target - 1);
    if (len < 0) return {};
    const std::string_view t(target, static_cast<size_t>(len));
    p = t.starts_with('/') ? std::string(t) : dir + "/" + std::string(t);
  }
  return {};
}

mode_t processMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Not so for a descriptor the process was started without, or one open for reading only (as
// ReserveStandardDescriptors leaves a missing standard output).
bool openForWriting(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

}  // namespace

Error IoError(int err) { return Error(std::strerror(err), ErrCode::Io); }

bool WrittenInPlace(const std::string& path) { return placeOf(path).how != Place::NewFile; }

// ---- destination ----

Result<std::unique_ptr<OutputTarget>> OutputTarget::Open(const std::string& outfile, mode_t newMode) {
  return open(outfile, newMode, false);
}

Result<std::unique_ptr<OutputTarget>> OutputTarget::OpenRewritable(const std::string& outfile) {
  return open(outfile, 0666, true);
}

Result<std::unique_ptr<OutputTarget>> OutputTarget::open(const std::string& outfile, mode_t newMode, bool rewritable) {
  std::unique_ptr<OutputTarget> t(new OutputTarget);
  t->outfile_ = outfile;
  t->name_ = outfile.empty() ? "/dev/stdout" : outfile;
  if (outfile.empty()) {
    // Started without standard output, or with one open for reading only: nothing can reach it.
    if (!openForWriting(STDOUT_FILENO)) return Failf("failed to write '%s': %v", t->name_, IoError(EBADF));
    t->fd_ = STDOUT_FILENO;
  } else {
    const Place place = placeOf(outfile);
    if (place.how == Place::NewFile) {
      // Whatever stands under the output name, a link included, is replaced by the rename and
      // never written through; a regular file replaced keeps its permission bits.
      std::tie(t->fd_, t->tmpPath_) = MakeTempBeside(outfile);
      if (t->fd_ < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(outfile.c_str(), &st) != 0) return Failf("failed to create '%s': %v", outfile, IoError(err));
        // The output exists: what failed is the temporary file beside it.
        const std::filesystem::path dir = std::filesystem::path(outfile).parent_path();
        return Failf(
            "failed to create '%s': %v", outfile,
            Errorf("no temporary file can be made in '%s': %v", dir.empty() ? "." : dir.string(), IoError(err)));
      }
      t->kind_ = Kind::File;
      t->ownFd_ = true;
      struct stat st {};
      const bool replaced = ::lstat(outfile.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      ::fchmod(t->fd_, replaced ? (st.st_mode & 0777) : (newMode & ~processMask()));
      return t;
    }
    if (place.how == Place::Descriptor) {
      if (!openForWriting(place.fd)) return Failf("failed to create '%s': %v", outfile, IoError(EBADF));
      t->fd_ = ::fcntl(place.fd, F_DUPFD_CLOEXEC, 3);
    } else {
      // A device or a pipe (/dev/null, a FIFO, a terminal) is written in place.
      t->fd_ = ::open(outfile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    }
    if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, IoError(errno));
    t->ownFd_ = true;
  }
  // A closed pipe must end the run with an error, not with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  struct stat st {};
  t->regular_ = ::fstat(t->fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (rewritable && t->regular_) t->tryInPlace(st);
  return t;
}

void OutputTarget::tryInPlace(const struct stat& st) {
  const int fl = ::fcntl(fd_, F_GETFL);
  // Appending puts every write at the end, whatever its offset: such a file stays a stream.
  if (fl < 0 || (fl & O_APPEND) != 0) return;
  // Standard error writing into the same file (2>&1, or the file named twice) moves the
  // offset under the output, and its messages would be written over when the head is put
  // back: such a file stays a stream. Whether another process writes into the file cannot be
  // known from here; the file is taken to be this run's where nothing else of it is.
  struct stat es {};
  if (::fstat(STDERR_FILENO, &es) == 0 && es.st_dev == st.st_dev && es.st_ino == st.st_ino) return;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // Text after the output's start (a file opened with 1<>) would be written over and cut.
  if (at < 0 || at != st.st_size) return;
  // Moving the body behind a head of another length reads the file: the same file, opened
  // again for reading; where it cannot be, the output stays a stream.
  const int rfd = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) return;
  struct stat rst {};
  if (::fstat(rfd, &rst) != 0 || rst.st_dev != st.st_dev || rst.st_ino != st.st_ino) {
    ::close(rfd);
    return;
  }
  readFd_ = rfd;
  base_ = at;
  pos_ = 0;
  kind_ = Kind::InPlace;
  begin();
}

void OutputTarget::begin() {
  if (begun_ || !regular_) return;
  begun_ = true;
  watch_ = watchFile(fd_, name_);
}

void OutputTarget::wrote(int64_t off, int64_t n) {
  // In place, what this output wrote ends at counted_: written over again (a head put back), it
  // adds nothing.
  const int64_t add = kind_ == Kind::InPlace ? std::max<int64_t>(off + n - counted_, 0) : n;
  counted_ += add;
  if (watch_ >= 0 && add != 0) g_watch[watch_].own.fetch_add(add);
}

void OutputTarget::cutTo(int64_t end) {
  const int64_t add = end - counted_;
  counted_ = end;
  if (watch_ >= 0 && add != 0) g_watch[watch_].own.fetch_add(add);
}

std::string OutputTarget::cutBack() {
  pos_ = 0;
  if (!begun_ || counted_ == 0) return {};
  if (watch_ < 0) return cutReason(Cut::Unwatched);
  return cutWatchOrWhy(g_watch[watch_]);
}

void OutputTarget::unwatch() {
  if (watch_ >= 0) detail::ReleaseWatch(watch_);
  watch_ = -1;
}

OutputTarget::~OutputTarget() {
  // Only reached without Commit when the run is given up: nothing may stay behind, and what
  // this run wrote into a regular file reached as a descriptor is cut off again; where it
  // cannot be, that is said, as the run's own error will not say it.
  if (fd_ >= 0) {
    if (const std::string why = cutBack(); !why.empty()) {
      try {
        logger::Errorf("what was written to '%s' stays in the file: %s\n", name_, SafeText{why});
      } catch (...) {
        // Memory ran out: the run ends with its own line.
      }
    }
  }
  unwatch();
  if (ownFd_ && fd_ >= 0) ::close(fd_);
  if (readFd_ >= 0) ::close(readFd_);
  dropTemp();
  dropSpool();
}

void OutputTarget::dropTemp() {
  if (tmpPath_.empty()) return;
  ::unlink(tmpPath_.c_str());
  ForgetTemporary(tmpPath_);
  tmpPath_.clear();
}

void OutputTarget::dropSpool() {
  // Unnamed: closing it is all.
  if (spoolFd_ >= 0) ::close(spoolFd_);
  spoolFd_ = -1;
  spoolSize_ = 0;
  std::string().swap(held_);
  heldPresent_ = 0;
}

bool OutputTarget::fail(int err) {
  SetErr(Errorf("failed to write '%s': %v", name_, IoError(err)));
  return false;
}

bool OutputTarget::spoolFail(int err) {
  SetErr(Errorf("failed to write a spool file in '%s': %v", spoolFolder_, IoError(err)));
  return false;
}

bool OutputTarget::Write(std::string_view s) { return holding_ ? hold(s) : put(s); }

bool OutputTarget::put(std::string_view s) {
  if (err_) return false;
  begin();
  const int err = watchedWrite(watch_ >= 0, [&] {
    int64_t done = 0;
    const int e = writeCounted(fd_, s, done);
    wrote(pos_, done);
    pos_ += done;
    return e;
  });
  // Reported once out of the write: the report allocates, and may throw.
  if (err != 0) return fail(err);
  return true;
}

void OutputTarget::Hold() { holding_ = true; }

bool OutputTarget::hold(std::string_view s) {
  if (err_) return false;
  if (spoolFd_ < 0 && held_.size() + s.size() <= kHeldInMemory) {
    // The whole budget at once: a buffer grown by doubling is mapped anew and copied each
    // time, and every new mapping stalls the page faults of the formatting threads. Its pages
    // are made present a megabyte at a time, ahead of the copy, in one call each.
    if (held_.capacity() < kHeldInMemory) held_.reserve(kHeldInMemory);
    if (const size_t end = held_.size() + s.size(); end > heldPresent_) {
      constexpr size_t kStep = size_t{1} << 20;
      const size_t upTo = std::min(held_.capacity(), (end + kStep - 1) / kStep * kStep);
      PopulatePages(held_.data() + heldPresent_, upTo - heldPresent_);
      heldPresent_ = upTo;
    }
    held_.append(s);
    return true;
  }
  if (spoolFd_ < 0) {
    std::tie(spoolFd_, spoolFolder_) = OpenSpool();
    if (spoolFd_ < 0) return spoolFail(errno);
    // In pieces: one write of the whole budget costs the kernel more than the same bytes in
    // megabytes.
    for (size_t at = 0; at < held_.size(); at += size_t{1} << 20) {
      if (!writeAllTo(spoolFd_, std::string_view(held_).substr(at, size_t{1} << 20))) return spoolFail(errno);
    }
    spoolSize_ = static_cast<int64_t>(held_.size());
    std::string().swap(held_);
    heldPresent_ = 0;
  }
  if (!writeAllTo(spoolFd_, s)) return spoolFail(errno);
  spoolSize_ += static_cast<int64_t>(s.size());
  return true;
}

bool OutputTarget::ReleaseHeld(std::string_view head) {
  holding_ = false;
  if (put(head)) {
    if (spoolFd_ < 0) {
      put(held_);
    } else {
      appendFrom(spoolFd_, 0, spoolSize_, true);
    }
  }
  dropSpool();
  return !err_;
}

bool OutputTarget::WriteAt(std::string_view s, int64_t off) {
  if (kind_ == Kind::Stream) return fail(ESPIPE);
  if (err_) return false;
  const int err = watchedWrite(watch_ >= 0, [&] {
    int64_t done = 0;
    const int e = pwriteCounted(fd_, s, base_ + off, done);
    if (kind_ == Kind::InPlace) wrote(off, done);
    return e;
  });
  if (err != 0) return fail(err);
  return true;
}

bool OutputTarget::ReplaceHead(std::string_view head, int64_t skip) {
  if (err_) return false;
  if (kind_ == Kind::Stream) return fail(ESPIPE);
  if (kind_ == Kind::InPlace) {
    // The body moves within the file itself, no second copy made anywhere.
    const int64_t body = pos_ - skip;
    const int64_t to = static_cast<int64_t>(head.size());
    if (!shiftInPlace(skip, to, body)) return false;
    if (!WriteAt(head, 0)) return false;
    pos_ = to + body;
    const int err = watchedWrite(watch_ >= 0, [&] {
      if (to >= skip) return 0;
      if (::ftruncate(fd_, base_ + pos_) != 0) return errno;
      cutTo(pos_);
      return 0;
    });
    if (err != 0) return fail(err);
    if (::lseek(fd_, base_ + pos_, SEEK_SET) < 0) return fail(errno);
    return true;
  }
  // The body moves into a second temporary file behind the new head; the kernel copies it.
  auto [fd, path] = MakeTempBeside(outfile_);
  if (fd < 0) return fail(errno);
  const int oldFd = fd_;
  const std::string oldPath = tmpPath_;
  fd_ = fd;
  tmpPath_ = path;
  struct stat sb {};
  if (::fstat(oldFd, &sb) != 0) fail(errno);
  ::fchmod(fd_, sb.st_mode & 07777);
  if (put(head)) appendFrom(oldFd, skip, static_cast<int64_t>(sb.st_size) - skip, false);
  ::close(oldFd);
  ::unlink(oldPath.c_str());
  ForgetTemporary(oldPath);
  return !err_;
}

bool OutputTarget::shiftInPlace(int64_t from, int64_t to, int64_t len) {
  // Offsets from base_.
  if (from == to || len <= 0) return true;
  constexpr int64_t kChunk = 1 << 20;
  std::string buf;
  // Moving forward (a longer head) goes from the end back, moving backward from the start
  // on: each chunk is read before anything is written over it.
  for (int64_t done = 0; done < len && !err_;) {
    const int64_t n = std::min(kChunk, len - done);
    const int64_t at = to > from ? len - done - n : done;
    buf.resize(static_cast<size_t>(n));
    for (int64_t got = 0; got < n;) {
      const ssize_t r = ::pread(readFd_, buf.data() + got, static_cast<size_t>(n - got), base_ + from + at + got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(errno);
      if (r == 0) return fail(EIO);  // the file shrank under us
      got += r;
    }
    const int err = watchedWrite(watch_ >= 0, [&] {
      int64_t done = 0;
      const int e = pwriteCounted(fd_, std::string_view(buf.data(), static_cast<size_t>(n)), base_ + to + at, done);
      wrote(to + at, done);
      return e;
    });
    if (err != 0) return fail(err);
    done += n;
  }
  return !err_;
}

bool OutputTarget::appendFrom(int from, int64_t off, int64_t len, bool fromSpool) {
  const auto readFail = [&](int err) { return fromSpool ? spoolFail(err) : fail(err); };
  // In pieces, so that a signal held while one is copied waits no longer than that.
  constexpr int64_t kPiece = int64_t{16} << 20;
  loff_t at = off;
  if (len > 0 && !err_) begin();
  while (len > 0 && !err_) {
    ssize_t n = -1;
    const int err = watchedWrite(watch_ >= 0, [&] {
      n = ::copy_file_range(from, &at, fd_, nullptr, static_cast<size_t>(std::min(len, kPiece)), 0);
      if (n < 0) return errno;
      wrote(pos_, n);
      pos_ += n;
      return 0;
    });
    if (err == EINTR) {
      if (watch_ >= 0 && g_cutShut.load()) return fail(err);  // the run is ending
      continue;
    }
    // The kernel copies between regular files only, and not onto one opened for appending.
    if (err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF) break;
    if (err != 0) return fail(err);
    if (n == 0) return readFail(EIO);  // the file shrank under us
    len -= n;
  }
  // Where the kernel cannot copy between these files: through a buffer.
  std::string chunk;
  while (len > 0 && !err_) {
    chunk.resize(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
    const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readFail(errno);
    if (n == 0) return readFail(EIO);
    if (!put(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
    at += n;
    len -= n;
  }
  return !err_;
}

Status OutputTarget::Commit() {
  if (holding_) ReleaseHeld({});
  if (err_) {
    // A failed output leaves the file it was written into as it was before, as far as its end
    // is this run's own; so do the other outputs of its group written in place, at once, before
    // the failure is said (which may go into the same file).
    if (fd_ >= 0) {
      if (const std::string why = cutBack(); !why.empty()) {
        err_ = Errorf("%w (what was written stays in the file: %s)", *err_, SafeText{why});
      }
    }
    AbandonOpenGroup();
  } else if (watch_ >= 0) {
    // One of several outputs of a run: what it wrote in place stays watched until the group is
    // placed.
    HoldWatchForGroup(watch_);
  }
  unwatch();
  if (ownFd_) {
    ownFd_ = false;
    if (::close(fd_) != 0 && !err_) fail(errno);
  }
  fd_ = -1;
  if (readFd_ >= 0) {
    ::close(readFd_);
    readFd_ = -1;
  }
  if (!tmpPath_.empty()) {
    const std::string tmp = std::move(tmpPath_);
    tmpPath_.clear();
    if (err_) {
      ::unlink(tmp.c_str());
      ForgetTemporary(tmp);
      return Fail(*err_);
    }
    // One of several outputs of a run: placed with the others, or not at all.
    if (HoldForGroup(tmp, outfile_)) return {};
    const bool renamed = ::rename(tmp.c_str(), outfile_.c_str()) == 0;
    if (!renamed) {
      fail(errno);
      ::unlink(tmp.c_str());
    }
    ForgetTemporary(tmp);
    if (!renamed) return Fail(*err_);
    return {};
  }
  if (err_) return Fail(*err_);
  return {};
}

}  // namespace kavro::utils
