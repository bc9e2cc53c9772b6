/*
 * Starts the kavro binary as a child process with an explicit argument list and environment,
 * collects its standard output and error through pipes and returns them with its exit status.
 * StripLogPrefixes lets tests compare log messages without their time and source prefixes.
 */
#include "run_kavro.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "support/testdata.h"

namespace kavro::testing {

RunResult RunKavro(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& stdoutPath, RunEnv how, const std::function<void()>& inChild) {
  RunResult r;
  std::string bin = KavroBinary();
  std::vector<std::string> argStore = {bin};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // The caller's map is copied, so the defaults added below never change it, and a key the caller
  // already gave always wins.
  std::map<std::string, std::string> e = env;
  if (how == RunEnv::WithPathAndTZ) {
    if (!e.contains("PATH")) e["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    if (!e.contains("TZ")) e["TZ"] = "UTC";
  }
  // Sanitizer runtime options must survive the clean environment.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name); v != nullptr && !e.contains(name)) e[name] = v;
  }
  std::vector<std::string> envStore;
  for (const auto& [k, v] : e) {
    if (!k.empty()) envStore.push_back(k + "=" + v);
  }
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& a : envStore) envp.push_back(a.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (stdoutPath.empty()) {
      dup2(outPipe[1], 1);
    } else {
      // Opened without O_CREAT or O_TRUNC, so the file must already exist and writing starts at
      // its beginning; 126 marks a failed open.
      int out = open(stdoutPath.c_str(), O_WRONLY);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // inChild runs after the redirections, so it can replace them or set a limit for the binary.
    if (inChild) inChild();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes its write ends so that a read returns 0 once the child's copies close;
  // otherwise the loop below would never end.
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are polled together, so a child filling one pipe is never blocked while the parent
  // waits on the other.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string StripLogPrefixes(const std::string& text) {
  // Matches a 'YYYY/MM/DD hh:mm:ss file:line: ' prefix at the start of the text or after a
  // newline; $1 puts the newline back.
  static const std::regex prefix(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^ :]+:\d+: )");
  return std::regex_replace(text, prefix, "$1");
}

}  // namespace kavro::testing
