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
#include "utils/byte_source.h"

extern char** environ;

namespace kavro::utils {

namespace {

bool isExecutableFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

/// Go's exec.LookPath texts, over the search that skips relative and empty PATH entries.
Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    int err = errno;
    struct stat st;
    std::string why = ::stat(name.c_str(), &st) != 0 ? ErrnoText(err) : "permission denied";
    return Failf("exec: %q: stat %s: %s", name, name, why);
  }
  // Only absolute PATH entries are searched, so the working directory never supplies the command.
  if (auto found = common::LookPath(name)) return *found;
  return Fail(Error(Sprintf("exec: %q: executable file not found in $PATH", name), ErrCode::NotFound));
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
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
}

std::string signalName(int sig) {
  std::string s = ::strsignal(sig);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

Result<LineScanner> NewHatanakaRinexScanner(LineScanner& in, const std::string& cmd) {
  auto path = lookPath(cmd);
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
  sigaddset(&deflt, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &deflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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

  // The command runs; from here on every path joins the feeder and reaps the command.
  std::optional<Error> inErr, readErr;
  std::thread feeder;
  try {
    feeder = std::thread(feed, std::ref(in), toChild[1], std::ref(inErr));
  } catch (const std::system_error& e) {
    readErr = Error(Sprintf("starting the feeder of %s: %s", cmd, e.what()));
    closeFd(toChild[1]);
  }

  std::string out;
  if (!readErr) {
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t r = ::read(fromChild[0], buf.data(), buf.size());
      if (r > 0) {
        out.append(buf.data(), static_cast<size_t>(r));
        continue;
      }
      if (r == 0) break;
      if (errno == EINTR) continue;
      readErr = Error(Sprintf("read output of %s: %s", cmd, ErrnoText(errno)), ErrCode::Io);
      break;
    }
  }
  if (readErr) ::kill(pid, SIGKILL);  // nobody will read what it writes
  closeFd(fromChild[0]);
  if (feeder.joinable()) feeder.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // What the command wrote before it failed is still handed out, so the reader keeps the epochs
  // it can; the failure comes after the last line as the scanner's error.
  std::optional<Error> failure;
  if (readErr) {
    failure = *readErr;
  } else if (inErr) {
    failure = *inErr;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    failure = Errorf("%s: exit status %d", cmd, WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    failure = Errorf("%s: signal: %s", cmd, signalName(WTERMSIG(status)));
  }
  return LineScanner(std::make_unique<MemorySource>(std::move(out), std::move(failure)));
}

}  // namespace kavro::utils
