#include "utils/hatanaka_cmd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "common/config.h"
#include "common/thread_pool.h"
#include "utils/byte_source.h"

extern char** environ;

namespace kavro::utils {

namespace {

bool isExecutableFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

/// The command's path: a name with a '/' as it is, else found along the absolute PATH entries.
Result<std::string> findCommand(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    int err = errno;
    struct stat st;
    std::string why = ::stat(name.c_str(), &st) != 0 ? ErrnoText(err) : "permission denied";
    return Failf("command %q: %s", name, why);
  }
  // Only absolute PATH entries are searched, so the working directory never supplies the command.
  if (auto found = common::LookPath(name)) return *found;
  return Fail(Error(Sprintf("command %q not found on the search path", name), ErrCode::NotFound));
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Writes all of data; false at the first failure (the command has gone, or the pipe broke).
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

/// The feeder: the lines of in, each with a line feed, into fd; then fd is closed. SIGPIPE is
/// blocked in this thread, so a command that stops reading gives EPIPE here instead of ending
/// the whole program; the pending signal is taken away before the thread ends.
void feed(LineScanner& in, int fd, std::optional<Error>& inErr) {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);

  std::string buf;
  buf.reserve(1 << 17);
  bool ok = true;
  while (ok && in.Next()) {
    buf.append(in.Line());
    buf.push_back('\n');
    if (buf.size() >= (1 << 16)) {
      ok = writeAll(fd, buf.data(), buf.size());
      buf.clear();
    }
  }
  if (ok && !buf.empty()) ok = writeAll(fd, buf.data(), buf.size());
  if (ok && in.Err()) inErr = *in.Err();  // cut input: the output is incomplete
  ::close(fd);

  const timespec zero{0, 0};
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {}
}

std::string signalName(int sig) {
  std::string s = ::strsignal(sig);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

// The command's standard output, read as it comes: memory stays that of the line scanner on
// top, whatever the command writes (a command that never stops included). At the end of its
// output the command is reaped and its failure, if any, is the answer to the next read.
class CommandOutput : public ByteSource {
 public:
  CommandOutput(std::string cmd, pid_t pid, int fd) : cmd_(std::move(cmd)), pid_(pid), fd_(fd) {}
  ~CommandOutput() override {
    // Given up before the end: nobody reads what the command still writes.
    if (!reaped_) ::kill(-pid_, SIGKILL);
    finish();
  }
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;

  /// Starts the feeder that writes the lines of in to the command's standard input fd.
  void StartFeeder(LineScanner& in, int fd) { feeder_ = StartWorkerThread([&in, fd, this] { feed(in, fd, inErr_); }); }

  Result<size_t> Read(char* buf, size_t n) override {
    if (failure_) return Fail(*failure_);
    if (reaped_) return size_t{0};
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      if (r > 0) return static_cast<size_t>(r);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        failure_ = Errorf(ErrCode::Io, "read output of %s: %s", cmd_, ErrnoText(errno));
        ::kill(-pid_, SIGKILL);
      }
      finish();
      if (failure_) return Fail(*failure_);
      return size_t{0};
    }
  }

 private:
  // Closes the output, joins the feeder and reaps the command; notes how it ended.
  void finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (feeder_.joinable()) feeder_.join();
    if (reaped_) return;
    reaped_ = true;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    if (failure_) return;
    if (inErr_) {
      failure_ = *inErr_;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      failure_ = Errorf("%s: exit status %d", cmd_, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      failure_ = Errorf("%s: signal: %s", cmd_, signalName(WTERMSIG(status)));
    }
  }

  std::string cmd_;
  pid_t pid_;
  int fd_;
  std::thread feeder_;
  std::optional<Error> inErr_;
  std::optional<Error> failure_;
  bool reaped_ = false;
};

}  // namespace

Result<LineScanner> NewHatanakaRinexScanner(LineScanner& in, const std::string& cmd) {
  auto path = findCommand(cmd);
  if (!path) return Fail(path.error());

  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  if (::pipe2(toChild, O_CLOEXEC) != 0) return Failf("pipe: %s", ErrnoText(errno));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    int err = errno;
    closeFd(toChild[0]);
    closeFd(toChild[1]);
    return Failf("pipe: %s", ErrnoText(err));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Whatever another part of the process opened without close-on-exec stays out of the command.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, deflt;
  sigemptyset(&none);
  sigemptyset(&deflt);
  // Ignored here for the tool's own writes; an ignored signal would stay ignored in the command.
  sigaddset(&deflt, SIGPIPE);
  sigaddset(&deflt, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &deflt);
  // A group of its own: a command that is a script and starts programs of its own is ended
  // whole when its output is given up.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // The command gets its own name as its only argument: nothing from the input reaches a shell.
  std::string argv0 = cmd;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeFd(toChild[0]);
  closeFd(fromChild[1]);
  if (rc != 0) {
    closeFd(toChild[1]);
    closeFd(fromChild[0]);
    return Failf("fork/exec %s: %s", *path, ErrnoText(rc));
  }

  // The command runs; from here on the output source joins the feeder and reaps the command.
  auto out = std::make_unique<CommandOutput>(cmd, pid, fromChild[0]);
  try {
    out->StartFeeder(in, toChild[1]);
  } catch (const ThreadStartError&) {
    // Ends the run, as every thread that cannot start does; the command goes with it.
    ::kill(-pid, SIGKILL);
    closeFd(toChild[1]);
    throw;
  }
  return LineScanner(std::move(out));
}

}  // namespace kavro::utils
