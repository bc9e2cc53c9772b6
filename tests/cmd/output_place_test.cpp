// Where an output goes when it is no plain new file: standard output appended to, redirected
// or closed, a descriptor or device named as the output, a small temporary folder, an output
// that is an input, a name at the length limit. The built binary is run as a user would run it,
// with its standard output set up in the child before it starts.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;

// The exit status a child gives when the set-up before the run cannot be made.
constexpr int kNoSetup = 77;

// Runs the binary with standard error (and standard output, unless setup replaces it) read
// through pipes; setup runs in the child just before the binary starts.
RunResult runWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::function<void()>& setup = {}) {
  RunResult r;
  std::vector<std::string> argStore = {KavroBinary()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::map<std::string, std::string> e = env;
  e.try_emplace("PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  e.try_emplace("TZ", "UTC");
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) e.try_emplace(name, v);
  }
  std::vector<std::string> envStore;
  for (const auto& [k, v] : e) envStore.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& a : envStore) envp.push_back(a.data());
  envp.push_back(nullptr);
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    if (setup) setup();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// In the child: standard output becomes path, opened with flags (appended, or at its end).
std::function<void()> stdoutTo(const fs::path& path, int flags) {
  return [path, flags] {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) ::_exit(kNoSetup);
    if ((flags & O_APPEND) == 0) ::lseek(fd, 0, SEEK_END);
    ::dup2(fd, 1);
    ::close(fd);
  };
}

// The output without the comment lines that carry the time of the run.
std::string withoutRunTimes(const std::string& text) {
  std::string out;
  for (const auto& l : Lines(text)) {
    if (Label(l) == "COMMENT" && (l.find("kavro") != std::string::npos || l.find("UTC") != std::string::npos)) continue;
    out += l + "\n";
  }
  return out;
}

// kavro started with args in a child process whose standard streams are /dev/null; with
// defaultSignals the cleanup signals start with their default action, whatever this process set;
// setup, when given, runs in the child last. The child's pid, or -1.
pid_t spawnQuiet(const std::vector<std::string>& args, bool defaultSignals, const std::function<void()>& setup = {}) {
  std::vector<std::string> all = {KavroBinary()};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(devnull, 0);
  ::dup2(devnull, 1);
  ::dup2(devnull, 2);
  if (defaultSignals) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
  }
  if (setup) setup();
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

class OutputPlaceTest : public MergeTest {
 protected:
  std::map<std::string, std::string> env() const { return {{"HOME", home_.Path().string()}}; }
  fs::path obs() const { return FixtureFile("rinex/obs_mixed_304.rnx"); }
  fs::path nav() {
    const fs::path p = work_ / "brdc.rnx";
    if (!fs::exists(p)) WriteFileText(p, OneRecordNavText());
    return p;
  }
  // What args write with "-o FILE", the times of the run left out.
  std::string expected(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
    const fs::path out = work_ / "expected.out";
    fs::remove(out);
    args.insert(args.end(), {"-o", out.string()});
    auto e = env();
    e.insert(extra.begin(), extra.end());
    const RunResult r = runWith(args, e);
    EXPECT_EQ(r.status, 0) << r.err;
    return fs::exists(out) ? withoutRunTimes(ReadFileText(out)) : std::string();
  }
};

// The commands whose main output goes to standard output, each as a row of the tables below.
struct Command {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

std::vector<Command> stdoutCommands(const fs::path& obs, const fs::path& nav) {
  return {
      {"merge, written while read", {"merge", obs.string()}, {}},
      {"merge, header shorter than first written", {"merge", obs.string(), "-s", "2024/01/02 03:04:30"}, {}},
      {"merge, header longer than first written", {"merge", obs.string(), "--h.add-new-record"}, {}},
      {"merge, read whole first", {"merge", obs.string()}, {{"KAVRO_MERGE_IN_MEMORY", "1"}}},
      {"merge of navigation files", {"merge", nav.string()}, {}},
      {"clock jump correction", {"clkcorr", obs.string()}, {}},
      {"CSV export", {"rnxcsv", obs.string()}, {}},
  };
}

// Standard output appended to (>>), redirected after other output (a shell group), or a pipe:
// each gets the output whole after what was there, as -o FILE gets it.
TEST_F(OutputPlaceTest, StandardOutputAppendedRedirectedOrPiped) {
  enum Mode { Append, AtEnd, Pipe };
  for (const Command& c : stdoutCommands(obs(), nav())) {
    const std::string want = expected(c.args, c.env);
    for (Mode m : {Append, AtEnd, Pipe}) {
      SCOPED_TRACE(std::string(c.name) + (m == Append ? ", >> file" : m == AtEnd ? ", > file after text" : ", pipe"));
      const fs::path file = work_ / "stdout.txt";
      WriteFileText(file, "earlier line\n");
      auto e = env();
      e.insert(c.env.begin(), c.env.end());
      const RunResult r =
          runWith(c.args, e, m == Pipe ? std::function<void()>{} : stdoutTo(file, O_WRONLY | (m == Append ? O_APPEND : 0)));
      ASSERT_EQ(r.status, 0) << r.err;
      if (m == Pipe) {
        EXPECT_EQ(withoutRunTimes(r.out), want);
      } else {
        const std::string got = ReadFileText(file);
        ASSERT_TRUE(got.starts_with("earlier line\n")) << got.substr(0, 200);
        EXPECT_EQ(withoutRunTimes(got.substr(13)), want);
      }
    }
  }
}

// Standard output and standard error into one file (> file 2>&1, as cron jobs and nohup runs
// are captured): the output is written as a stream, whole and as -o gives it, with one end of
// header; the messages stay in the file as whole lines, before it (those given while reading)
// or after it, in the order they were given.
TEST_F(OutputPlaceTest, StandardOutputSharedWithStandardError) {
  // A satellite line no reader accepts: a warning while the file is read.
  std::string text = ReadFileText(obs());
  const size_t firstEpoch = text.find("> 2024");
  text.insert(text.find('\n', firstEpoch) + 1, "X?? this is no satellite line\n");
  const fs::path in = work_ / "damaged.rnx";
  WriteFileText(in, text);
  const std::regex message(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .*)");
  for (const Command& c : stdoutCommands(in, nav())) {
    if (c.args[0] != "merge" || c.args[1] != in.string()) continue;
    SCOPED_TRACE(c.name);
    const std::string want = expected(c.args, c.env);
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(earlier ? "after a line already there" : "file emptied by the shell");
      const fs::path file = work_ / "both.txt";
      WriteFileText(file, earlier ? "earlier line\n" : "");
      auto e = env();
      e.insert(c.env.begin(), c.env.end());
      const auto setup = [into = stdoutTo(file, O_WRONLY)] {
        into();
        ::dup2(1, 2);
      };
      const RunResult r = runWith(c.args, e, setup);
      ASSERT_EQ(r.status, 0);
      std::string got = ReadFileText(file);
      if (earlier) {
        ASSERT_TRUE(got.starts_with("earlier line\n")) << got.substr(0, 300);
        got.erase(0, 13);
      }
      size_t ends = 0;
      for (size_t at = 0; (at = got.find("END OF HEADER", at)) != std::string::npos; ++at) ++ends;
      EXPECT_EQ(ends, 1u) << got.substr(0, 3000);
      // The lines that are not messages are the output, in one piece.
      std::string output, messages;
      int pieces = 0;
      bool inOutput = false;
      for (const std::string& l : Lines(got)) {
        const bool isMessage = std::regex_match(l, message);
        if (!isMessage && !inOutput) ++pieces;
        inOutput = !isMessage;
        (isMessage ? messages : output) += l + "\n";
      }
      EXPECT_EQ(pieces, 1) << got.substr(0, 3000);
      EXPECT_EQ(withoutRunTimes(output), want);
      EXPECT_NE(messages.find("X?? this is no satellite line"), std::string::npos) << messages;
    }
  }
}

// A limit on file size (ulimit -f) that the output passes: the run fails, saying so, with
// status 1, and leaves its output file as it was before: the file named by -o untouched and no
// temporary file beside it; standard output's file (> or >>) cut back to what it held.
TEST_F(OutputPlaceTest, FileSizeLimitLeavesTheOutputAsItWas) {
  enum Mode { Named, Redirected, Appended };
  for (const Command& c : stdoutCommands(obs(), nav())) {
    const std::string want = expected(c.args, c.env);
    for (Mode m : {Named, Redirected, Appended}) {
      SCOPED_TRACE(std::string(c.name) + (m == Named ? ", -o FILE" : m == Redirected ? ", > file" : ", >> file"));
      TempDir dir;
      const fs::path file = dir / "out.txt";
      WriteFileText(file, "earlier line\n");
      // Room for what the file holds and half of the output.
      const rlim_t limit = 13 + want.size() / 2;
      std::vector<std::string> args = c.args;
      if (m == Named) args.insert(args.end(), {"-o", file.string()});
      auto e = env();
      e.insert(c.env.begin(), c.env.end());
      const auto setup = [&] {
        if (m != Named) stdoutTo(file, O_WRONLY | (m == Appended ? O_APPEND : 0))();
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(kNoSetup);
      };
      const RunResult r = runWith(args, e, setup);
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string name = m == Named ? file.string() : "/dev/stdout";
      EXPECT_NE(r.err.find("failed to write '" + name + "': File too large"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFileText(file), "earlier line\n");
      EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{"out.txt"});
    }
  }
}

// -o naming standard output (through /proc, /dev/stdout or a link to it) or a FIFO writes in
// place: the link stays, nothing is made beside it, the file standard output is open on gets
// the output after what it held.
TEST_F(OutputPlaceTest, DescriptorsDevicesAndLinksToThemAreWrittenInPlace) {
  const std::vector<std::string> args = {"merge", obs().string()};
  const std::string want = expected(args);
  const fs::path links = work_ / "links";
  fs::create_directories(links);
  fs::create_symlink("/dev/stdout", links / "to-dev-stdout");
  fs::create_symlink("/proc/self/fd/1", links / "to-proc-fd");
  struct Case {
    const char* name;
    std::string target;
    bool append;
  };
  const Case cases[] = {
      {"/proc/self/fd/1", "/proc/self/fd/1", false},
      {"/proc/self/fd/1, appended", "/proc/self/fd/1", true},
      {"/dev/stdout", "/dev/stdout", false},
      {"/dev/fd/1, appended", "/dev/fd/1", true},
      {"link to /dev/stdout", (links / "to-dev-stdout").string(), false},
      {"link to /proc/self/fd/1", (links / "to-proc-fd").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = work_ / "stdout.txt";
    WriteFileText(file, "earlier line\n");
    std::vector<std::string> a = args;
    a.insert(a.end(), {"-o", c.target});
    const RunResult r = runWith(a, env(), stdoutTo(file, O_WRONLY | (c.append ? O_APPEND : 0)));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = ReadFileText(file);
    ASSERT_TRUE(got.starts_with("earlier line\n")) << got.substr(0, 200);
    EXPECT_EQ(withoutRunTimes(got.substr(13)), want);
    EXPECT_TRUE(fs::is_symlink(links / "to-dev-stdout"));
    EXPECT_TRUE(fs::is_symlink(links / "to-proc-fd"));
    EXPECT_EQ(EntryNames(links), (std::set<std::string>{"to-dev-stdout", "to-proc-fd"}));
  }

  // A FIFO: read while written, for each kind of writer.
  const fs::path fifo = work_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Command& c : stdoutCommands(obs(), nav())) {
    SCOPED_TRACE(std::string(c.name) + ", -o FIFO");
    const std::string w = expected(c.args, c.env);
    std::string got;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::vector<std::string> a = c.args;
    a.insert(a.end(), {"-o", fifo.string()});
    auto e = env();
    e.insert(c.env.begin(), c.env.end());
    const RunResult r = runWith(a, e);
    if (r.status != 0) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader end
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutRunTimes(got), w);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// Started with standard output closed (>&-): no file takes its place; a command writing there
// fails with a message and status 1, one writing to -o is not disturbed.
TEST_F(OutputPlaceTest, ClosedStandardOutputFailsTheCommandsThatWriteThere) {
  const auto closeStdout = [] { ::close(1); };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message = "failed to write '/dev/stdout': Bad file descriptor";
  };
  // The commands that print through the standard stream say it as every failed print does.
  const char* printed = "write /dev/stdout: bad file descriptor\n";
  const Case cases[] = {
      {"merge", {"merge", obs().string()}},
      {"merge of navigation files", {"merge", nav().string()}},
      {"quality check", {"qc", obs().string(), nav().string()}},
      {"clock jump correction", {"clkcorr", obs().string()}},
      {"CSV export", {"rnxcsv", obs().string()}},
      {"viewer", {"viewer", obs().string()}},
      {"configuration template", {"genconf"}, printed},
      {"completion script", {"completion", "bash"}, printed},
      {"version", {"version"}, printed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    auto e = env();
    e["TMPDIR"] = tmp.Path().string();
    const RunResult r = runWith(c.args, e, closeStdout);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(EntryNames(tmp.Path()).empty());
  }
  const fs::path out = work_ / "closed.rnx";
  const RunResult r = runWith({"merge", obs().string(), "-o", out.string()}, env(), closeStdout);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutRunTimes(ReadFileText(out)), expected({"merge", obs().string()}));
}

// A RINEX 3 observation file of about 40 MB: the fixture's header, then its first epoch again
// and again, one second apart.
fs::path bigObservationFile(const fs::path& dir) {
  const fs::path p = dir / "big.rnx";
  const std::string text = ReadFileText(FixtureFile("rinex/obs_mixed_304.rnx"));
  const size_t headEnd = text.find('\n', text.find("END OF HEADER")) + 1;
  const size_t second = text.find("> 2024", text.find("> 2024") + 1);
  const std::string firstEpoch = text.substr(headEnd, second - headEnd);
  const std::string body = firstEpoch.substr(firstEpoch.find('\n'));  // the satellite lines
  std::string out = text.substr(0, headEnd);
  out.reserve(41 << 20);
  // From 03:05 of the header's first day on.
  for (int i = 11100; out.size() < (40u << 20); ++i) {
    const int day = 2 + i / 86400, sec = i % 86400;
    char line[80];
    std::snprintf(line, sizeof line, "> 2024 01 %02d %02d %02d %2d.0000000  0  3      -0.000123456789", day,
                  sec / 3600, sec / 60 % 60, sec % 60);
    out += line;
    out += body;
  }
  WriteFileText(p, out);
  return p;
}

// The spool of a pipe's output stays in memory up to its budget: standard output redirected to
// a file needs no room in the temporary folder, nor does a pipe's output within the budget; a
// larger one fails naming the temporary folder that lacks room, leaving nothing there. The
// folder is a 1 MB file system of its own where one can be mounted, else it does not exist, and
// then /tmp takes the spool instead.
TEST_F(OutputPlaceTest, SmallTemporaryFolder) {
  const fs::path big = bigObservationFile(work_.Path());
  const std::vector<std::string> bigArgs = {"merge", big.string(), "--h.no-inpfiles"};
  const std::string bigWant = expected(bigArgs);
  ASSERT_GT(bigWant.size(), size_t{33} << 20);
  const std::string smallWant = expected({"merge", obs().string()});
  const fs::path tmp = work_ / "tmp";
  fs::create_directories(tmp);
  // In the child: a private 1 MB file system over tmp.
  auto tiny = [tmp](std::function<void()> more) {
    return [tmp, more] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m") != 0) {
        ::_exit(kNoSetup);
      }
      if (more) more();
    };
  };
  const fs::path file = work_ / "stdout.rnx";
  for (bool mounted : {true, false}) {
    SCOPED_TRACE(mounted ? "1 MB temporary folder" : "missing temporary folder");
    auto e = env();
    e["TMPDIR"] = mounted ? tmp.string() : (work_ / "missing").string();
    auto setup = [&](std::function<void()> more) { return mounted ? std::function<void()>(tiny(more)) : more; };
    WriteFileText(file, "");
    RunResult r = runWith(bigArgs, e, setup(stdoutTo(file, O_WRONLY)));
    if (r.status == kNoSetup) {
      std::cerr << "skipped the mounted temporary folder: no file system can be mounted here\n";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutRunTimes(ReadFileText(file)), bigWant);

    r = runWith({"merge", obs().string()}, e, setup({}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutRunTimes(r.out), smallWant);

    r = runWith(bigArgs, e, setup({}));
    if (!mounted) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(withoutRunTimes(r.out), bigWant);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes written";
    EXPECT_NE(r.err.find("failed to write a spool file in '" + tmp.string() + "': No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("/dev/stdout"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(EntryNames(tmp).empty());
}

// A run killed outright (SIGKILL, the OOM killer) while its output waits in the spool leaves
// nothing in the temporary folder: the spool has no name there. The run is killed once it has a
// file open in the folder.
TEST_F(OutputPlaceTest, KilledRunLeavesNoSpool) {
  const fs::path big = bigObservationFile(work_.Path());
  const fs::path tmp = work_ / "tmp";
  fs::create_directories(tmp);
  struct Case {
    const char* name;
    std::function<void()> stdoutSetup;  // in the child; none: /dev/null
  };
  const fs::path file = work_ / "stdout.rnx";
  const Case cases[] = {
      {"standard output a device", {}},
      {"standard output appended to (>>)", stdoutTo(file, O_WRONLY | O_APPEND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    WriteFileText(file, "earlier line\n");
    const pid_t pid = spawnQuiet({"merge", big.string()}, true, [&] {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      if (c.stdoutSetup) c.stdoutSetup();
    });
    ASSERT_GE(pid, 0);
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    bool spooling = false;
    int st = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!spooling && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &st, WNOHANG) == 0) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(fds, ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().starts_with(tmp.string() + "/")) spooling = true;
      }
      if (!spooling) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(spooling) << "the run never had a spool file open";
    EXPECT_TRUE(EntryNames(tmp).empty());
    EXPECT_EQ(ReadFileText(file), "earlier line\n");
  }
}

// An output that would replace an input with another kind of file, an output written in place
// that is an input, and two outputs that are one file are refused before anything is read,
// naming both; rewriting an input with the same command's output stays allowed.
TEST_F(OutputPlaceTest, OutputsThatAreInputsOrEachOther) {
  const std::string obsText = ReadFileText(obs());
  const std::string rtcm = FixtureFile("rtcm3/msm7-week-end.rtcm3").string();
  const std::string binex = FixtureFile("binex/binex_nav-gps").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // OBS, OBS2 and NAV: copies made for the case; OUT: a new name
    std::string message;            // empty: the run is allowed
    bool appendToObs = false;       // standard output appended to OBS
  };
  const Case cases[] = {
      {"slip log over an observation file that is no input",
       {"qc", "--sliplog", "OBS2", "OBS", "NAV"},
       "the slip log 'OBS2' would replace the RINEX observation file 'OBS2'"},
      {"summary over the navigation input",
       {"qc", "OBS", "NAV", "-o", "NAV"},
       "the summary 'NAV' would replace the navigation input 'NAV'"},
      {"qc log and summary the same file",
       {"qc", "OBS", "NAV", "--qclog", "OUT", "-o", "OUT"},
       "the qc log 'OUT' and the summary 'OUT' are the same file"},
      {"observation output over the navigation input",
       {"merge", "OBS", "NAV", "--elmaskf", "10", "-o", "NAV"},
       "the observation output 'NAV' would replace the navigation input 'NAV'"},
      {"CSV over the observation input",
       {"rnxcsv", "OBS", "-o", "OBS"},
       "the CSV output 'OBS' would replace the observation input 'OBS'"},
      {"viewer page over the observation input",
       {"viewer", "OBS", "-o", "OBS"},
       "the viewer page 'OBS' would replace the observation input 'OBS'"},
      {"RTCM 3 outputs the same file",
       {"dorvan", "--outobs", "OUT", "--outnav", "OUT", rtcm},
       "the observation output 'OUT' and the navigation output 'OUT' are the same file"},
      {"BINEX outputs the same file",
       {"tesmo", "--outobs", "OUT", "--outnav", "OUT", "--outextra", "OUT", binex},
       "the navigation output 'OUT' and the observation output 'OUT' are the same file"},
      {"standard output appended to the input", {"merge", "OBS"},
       "the observation output '/dev/stdout' is the observation input 'OBS', which would be overwritten while it is read",
       true},
      {"merge rewriting its input", {"merge", "OBS", "OBS2", "-o", "OBS"}, ""},
      {"clock jump correction rewriting its input", {"clkcorr", "OBS", "-o", "OBS"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path o = dir / "arlm200a.15o", o2 = dir / "arlm200b.15o", n = dir / "arlm200a.15n",
                   out = dir / "out.txt";
    WriteFileText(o, obsText);
    WriteFileText(o2, obsText);
    WriteFileText(n, OneRecordNavText());
    std::vector<std::string> args = c.args;
    std::string message = c.message;
    for (auto& [token, path] : std::vector<std::pair<std::string, fs::path>>{
             {"OBS2", o2}, {"OBS", o}, {"NAV", n}, {"OUT", out}}) {
      for (auto& a : args) {
        if (a == token) a = path.string();
      }
      for (size_t at; (at = message.find("'" + token + "'")) != std::string::npos;) {
        message.replace(at + 1, token.size(), path.string());
      }
    }
    const RunResult r = runWith(args, env(), c.appendToObs ? stdoutTo(o, O_WRONLY | O_APPEND) : std::function<void()>{});
    if (message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(ReadFileText(o).find("END OF HEADER"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Refused before anything was read: no other message, every file as it was.
    EXPECT_EQ(Lines(StripLogPrefixes(r.err)).size(), 1u) << r.err;
    EXPECT_EQ(ReadFileText(o), obsText);
    EXPECT_EQ(ReadFileText(o2), obsText);
    EXPECT_EQ(ReadFileText(n), OneRecordNavText());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(HasTemporaryFile(dir.Path()));
  }
}

// A name that Linux accepts (up to 255 bytes) is accepted whatever the temporary name beside it
// needs, by every kind of writer.
TEST_F(OutputPlaceTest, LongOutputNames) {
  for (const Command& c : stdoutCommands(obs(), nav())) {
    const std::string want = expected(c.args, c.env);
    for (size_t len : {244u, 250u, 255u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(len) + " bytes");
      TempDir dir;
      const fs::path out = dir / (std::string(len - 4, 'a') + ".rnx");
      std::vector<std::string> a = c.args;
      a.insert(a.end(), {"-o", out.string()});
      auto e = env();
      e.insert(c.env.begin(), c.env.end());
      const RunResult r = runWith(a, e);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(withoutRunTimes(ReadFileText(out)), want);
      EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{out.filename().string()});
    }
  }
}

// The signal mask of every thread of a run, read again and again while it runs: each thread
// but the main one keeps the cleanup signals blocked, so that they reach the main thread only.
TEST_F(OutputPlaceTest, EveryThreadButTheMainOneBlocksTheCleanupSignals) {
  const fs::path big = bigObservationFile(work_.Path());
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"merge to a file", {"merge", big.string(), "-o", (work_ / "out.rnx").string()}},
      {"merge to standard output", {"merge", big.string()}},
      {"merge read whole first", {"merge", big.string(), big.string(), "-o", (work_ / "out.rnx").string()}},
      {"CSV export per satellite", {"rnxcsv", big.string(), "--outdir", (work_ / "csv").string()}},
  };
  const uint64_t cleanup =
      (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1)) | (1ULL << (SIGQUIT - 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = spawnQuiet(c.args, false);
    ASSERT_GE(pid, 0);
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, uint64_t> masks;  // of every thread seen
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      std::error_code ec;
      for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(t.path() / "status");
        for (std::string l; std::getline(in, l);) {
          if (l.starts_with("SigBlk:")) masks.try_emplace(t.path().filename().string(), std::stoull(l.substr(7), nullptr, 16));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    EXPECT_GE(masks.size(), 3u) << "too few threads seen";
    for (const auto& [tid, m] : masks) {
      if (tid == std::to_string(pid)) {
        EXPECT_EQ(m & cleanup, 0u) << "main thread";
      } else {
        EXPECT_EQ(m & cleanup, cleanup) << "thread " << tid;
      }
    }
  }
}

// Under a limit of 9 processes for its user (ulimit -u 9, prlimit --nproc=9) a run starts the
// threads it cannot do without before its pools take the rest, whatever the number of cores, and
// writes what it writes without the limit. The limit is real: the run is made under a user of
// its own, which only root can do (root itself is above the limit).
TEST_F(OutputPlaceTest, RunsUnderALimitOfNineProcesses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run under a user with no other process";
  const uid_t uid = 54119;
  const fs::path dir = work_ / "limited";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const fs::path input = dir / "in.rnx";
  fs::copy_file(obs(), input);
  const fs::path navIn = dir / "brdc.rnx";
  WriteFileText(navIn, OneRecordNavText());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the output is written with "-o" into the folder
  };
  const Case cases[] = {
      {"merge, written while read", {"merge", input.string()}},
      {"merge, read whole first", {"merge", input.string(), input.string()}},
      {"clock jump correction", {"clkcorr", input.string()}},
      {"CSV export with elevations", {"rnxcsv", input.string(), navIn.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = expected(c.args);
    const fs::path out = dir / "out.txt";
    fs::remove(out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out.string()});
    const RunResult r = runWith(args, env(), [uid] {
      const rlimit lim{9, 9};
      if (::setrlimit(RLIMIT_NPROC, &lim) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 ||
          ::setuid(uid) != 0) {
        ::_exit(kNoSetup);
      }
    });
    ASSERT_NE(r.status, kNoSetup) << "the limit or the user could not be set";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutRunTimes(ReadFileText(out)), want);
  }
}

// Replacing an existing output keeps its permission bits, for every writer; a new one gets the
// writer's mode less the mask.
TEST_F(OutputPlaceTest, ReplacedOutputKeepsItsMode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // OUT: the output file; DIR: the folder it is in
    const char* file;               // the output's name in DIR
  };
  const Case cases[] = {
      {"merge", {"merge", obs().string(), "-o", "OUT"}, "out.rnx"},
      {"quality check summary", {"qc", obs().string(), nav().string(), "-o", "OUT"}, "out.rnx"},
      {"CSV export", {"rnxcsv", obs().string(), "-o", "OUT"}, "out.rnx"},
      {"CSV export per satellite", {"rnxcsv", obs().string(), "--outdir", "DIR"}, "G12.csv"},
  };
  for (const Case& c : cases) {
    for (mode_t mode : {0600, 0640, 0604}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      TempDir dir;
      const fs::path out = dir / c.file;
      WriteFileText(out, "old\n");
      ::chmod(out.c_str(), mode);
      std::vector<std::string> args = c.args;
      for (auto& a : args) {
        if (a == "OUT") a = out.string();
        if (a == "DIR") a = dir.Path().string();
      }
      const RunResult r = runWith(args, env());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(ReadFileText(out), "old\n");
      struct stat st {};
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
    }
  }
}

// "failed to create" names the failure that happened: an output that exists where no file can
// be made beside it is named with the folder of the temporary file.
TEST_F(OutputPlaceTest, CreateFailureNamesTheTemporaryFile) {
  const RunResult r = runWith({"qc", obs().string(), nav().string(), "--qclog", "/proc/version"}, env());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed to create '/proc/version': no temporary file can be made in '/proc': "),
            std::string::npos)
      << r.err;
}

// A run of the per-satellite export stopped by a signal while one of its files is being
// written leaves none of them half made. The run is frozen (SIGSTOP) as soon as a temporary
// file appears, and ended with SIGTERM only when one is there.
TEST_F(OutputPlaceTest, PerSatelliteExportStoppedBySignalLeavesNoTemporaryFile) {
  const fs::path day = DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
  KAVRO_REQUIRE_DATA(day);
  const fs::path dir = work_ / "csv";
  fs::create_directories(dir);
  const int ino = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(ino, 0);
  ASSERT_GE(::inotify_add_watch(ino, dir.c_str(), IN_CREATE), 0);
  const pid_t pid = spawnQuiet({"rnxcsv", day.string(), "--outdir", dir.string()}, true);
  ASSERT_GE(pid, 0);
  bool caught = false;
  char buf[4096];
  pollfd p{ino, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // ended before one was caught
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::read(ino, buf, sizeof buf) <= 0) continue;
    ::kill(pid, SIGSTOP);
    int st = 0;
    ::waitpid(pid, &st, WUNTRACED);
    if (!WIFSTOPPED(st)) break;
    if (HasTemporaryFile(dir)) {
      caught = true;
      ::kill(pid, SIGTERM);
    }
    ::kill(pid, SIGCONT);
  }
  ::close(ino);
  if (!caught) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "no temporary file was seen while the export ran";
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << "status " << st;
  EXPECT_FALSE(HasTemporaryFile(dir));
}

}  // namespace
}  // namespace kavro::testing
