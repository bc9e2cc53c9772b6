#include "utils/output_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>

namespace kavro::utils {

namespace {

// ---- registry of temporary files ----

// A signal handler may only read plain memory and call async-signal-safe functions, so the
// names live in a fixed table, each slot claimed and released through its atomic state.
constexpr size_t kSlots = 64;
constexpr size_t kMaxPath = 4096;
enum SlotState : int { kFree = 0, kBusy = 1, kUsed = 2 };
struct Slot {
  std::atomic<int> state{kFree};
  char path[kMaxPath]{};
};
// Constant-initialised, so the 256 KiB table stays in untouched zero pages until a temporary
// file is made: filling it at start-up cost every command some 60 page faults.
constinit Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

void remember(const std::string& path) {
  if (path.size() >= kMaxPath) return;
  for (Slot& s : g_slots) {
    int expected = kFree;
    if (!s.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(kUsed, std::memory_order_release);
    return;
  }
  // More temporaries at once than slots: that one is not removed on a signal.
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the cleanup signals back while a temporary is created and registered, so that none is
// left behind unregistered.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void onSignal(int sig) {
  const int saved = errno;
  RemoveTemporaries();
  errno = saved;
  // SA_RESETHAND has put the default action back and the signal is held until this handler
  // returns: it is then delivered again and ends the process as it would have without us.
  ::raise(sig);
}

Error ioError(int err) { return Error(std::strerror(err), ErrCode::Io); }

// Every temporary file is made here: from a name ending in "XXXXXX", with O_EXCL (mkostemp), and
// registered for removal before any cleanup signal can come in between.
std::pair<int, std::string> makeTemp(std::string tmpl) {
  SignalsHeld held;
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return {fd, std::string()};
  remember(tmpl);
  return {fd, std::move(tmpl)};
}

}  // namespace

std::pair<int, std::string> MakeTempBeside(const std::string& path) {
  std::filesystem::path p(path);
  return makeTemp((p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path()).string() + "/." +
                  p.filename().string() + ".tmp-XXXXXX");
}

std::pair<int, std::string> MakeTempSpool() {
  const char* dir = std::getenv("TMPDIR");
  return makeTemp(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavro-spool-XXXXXX");
}

void ForgetTemporary(const std::string& tmpPath) {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) != kUsed) continue;
    if (std::strcmp(s.path, tmpPath.c_str()) != 0) continue;
    int expected = kUsed;
    if (s.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
      s.state.store(kFree, std::memory_order_release);
      return;
    }
  }
}

void RemoveTemporaries() {
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) == kUsed) ::unlink(s.path);
  }
}

void InstallTemporaryCleanup() {
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal the caller set to be ignored (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

// ---- destination ----

Result<std::unique_ptr<OutputTarget>> OutputTarget::OpenSpooled(const std::string& outfile) {
  if (!outfile.empty()) {
    std::error_code ec;
    auto st = std::filesystem::status(outfile, ec);
    if (!std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return Open(outfile);
  }
  auto t = Open(outfile);
  if (!t) return t;
  OutputTarget& o = **t;
  std::tie(o.spoolFd_, o.tmpPath_) = MakeTempSpool();
  if (o.spoolFd_ < 0) return Failf("failed to create a temporary file for '%s': %v", o.name_, ioError(errno));
  // The spool is written through fd_; the real destination waits in spoolFd_ until Commit.
  std::swap(o.fd_, o.spoolFd_);
  std::swap(o.ownFd_, o.ownSpoolFd_);
  o.ownFd_ = true;
  o.spooled_ = true;
  return t;
}

Result<std::unique_ptr<OutputTarget>> OutputTarget::Open(const std::string& outfile) {
  std::unique_ptr<OutputTarget> t(new OutputTarget);
  t->outfile_ = outfile;
  t->name_ = outfile.empty() ? "/dev/stdout" : outfile;
  if (outfile.empty()) {
    // A closed pipe must end the run with an error, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    t->fd_ = STDOUT_FILENO;
    return t;
  }
  std::error_code ec;
  auto st = std::filesystem::status(outfile, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    // A device or a pipe (/dev/null, a FIFO, /dev/stdout) is written in place.
    std::signal(SIGPIPE, SIG_IGN);
    t->fd_ = ::open(outfile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, ioError(errno));
    t->ownFd_ = true;
    return t;
  }
  // Whatever stands under the output name, a link included, is replaced by the rename and
  // never written through.
  std::tie(t->fd_, t->tmpPath_) = MakeTempBeside(outfile);
  if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, ioError(errno));
  t->ownFd_ = true;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(t->fd_, 0666 & ~mask);
  return t;
}

OutputTarget::~OutputTarget() {
  // Only reached without Commit when the run is given up: nothing may stay behind.
  if (ownFd_ && fd_ >= 0) ::close(fd_);
  if (ownSpoolFd_ && spoolFd_ >= 0) ::close(spoolFd_);
  dropTemp();
}

void OutputTarget::dropTemp() {
  if (tmpPath_.empty()) return;
  ::unlink(tmpPath_.c_str());
  ForgetTemporary(tmpPath_);
  tmpPath_.clear();
}

bool OutputTarget::fail(int err) {
  SetErr(Errorf("failed to write '%s': %v", name_, ioError(err)));
  return false;
}

bool OutputTarget::Write(std::string_view s) {
  while (!s.empty() && !err_) {
    ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
  return !err_;
}

bool OutputTarget::WriteAt(std::string_view s, int64_t off) {
  while (!s.empty() && !err_) {
    ssize_t n = ::pwrite(fd_, s.data(), s.size(), off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    s.remove_prefix(static_cast<size_t>(n));
    off += n;
  }
  return !err_;
}

bool OutputTarget::ReplaceHead(std::string_view head, int64_t skip) {
  if (err_) return false;
  // The body moves into a second temporary file behind the new head; the kernel copies it.
  auto [fd, path] = spooled_ ? MakeTempSpool() : MakeTempBeside(outfile_);
  if (fd < 0) return fail(errno);
  const int oldFd = fd_;
  const std::string oldPath = tmpPath_;
  fd_ = fd;
  tmpPath_ = path;
  struct stat sb {};
  if (::fstat(oldFd, &sb) != 0) fail(errno);
  ::fchmod(fd_, sb.st_mode & 07777);
  if (Write(head)) appendFrom(oldFd, skip, static_cast<int64_t>(sb.st_size) - skip);
  ::close(oldFd);
  ::unlink(oldPath.c_str());
  ForgetTemporary(oldPath);
  return !err_;
}

bool OutputTarget::appendFrom(int from, int64_t off, int64_t len) {
  loff_t at = off;
  while (len > 0 && !err_) {
    const ssize_t n = ::copy_file_range(from, &at, fd_, nullptr, static_cast<size_t>(len), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (n < 0) return fail(errno);
    if (n == 0) return fail(EIO);  // the file shrank under us
    len -= n;
  }
  // Where the kernel cannot copy between these files: through a buffer.
  std::string chunk;
  while (len > 0 && !err_) {
    chunk.resize(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
    const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) return fail(EIO);
    if (!Write(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
    at += n;
    len -= n;
  }
  return !err_;
}

Status OutputTarget::Commit() {
  if (spooled_) return commitSpool();
  if (ownFd_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err_) fail(errno);
  }
  if (!tmpPath_.empty()) {
    const std::string tmp = std::move(tmpPath_);
    tmpPath_.clear();
    if (err_) {
      ::unlink(tmp.c_str());
      ForgetTemporary(tmp);
      return Fail(*err_);
    }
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

Status OutputTarget::commitSpool() {
  const int spool = fd_;
  fd_ = spoolFd_;
  spoolFd_ = -1;
  ownFd_ = ownSpoolFd_;
  ownSpoolFd_ = false;
  spooled_ = false;
  struct stat sb {};
  if (!err_ && ::fstat(spool, &sb) != 0) fail(errno);
  // The name in messages is the destination's, as when it is written directly.
  if (!err_) appendFrom(spool, 0, static_cast<int64_t>(sb.st_size));
  ::close(spool);
  dropTemp();
  if (ownFd_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err_) fail(errno);
  }
  if (err_) return Fail(*err_);
  return {};
}

}  // namespace kavro::utils
