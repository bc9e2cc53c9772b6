// What the tool leaves on disk when its output cannot simply be written: a link planted under
// the output name, a run stopped by a signal, a run that runs out of memory. The built binary
// is run as a user would run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using OutputFileTest = MergeTest;

std::string script(const fs::path& p, const std::string& body) {
  WriteFileText(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

// The three header lines by which an input is taken for Compact RINEX: with --crxcmd the
// command's output is what is read, whatever follows.
std::string compactHead() {
  auto pad = [](std::string s, const char* label) {
    s.resize(60, ' ');
    return s + label + "\n";
  };
  return pad("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
         pad("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE") +
         pad("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
}

// Every writer makes its output under a random name beside the target and renames it into
// place: a link planted under the output name is replaced, and the file it points at (one
// the user can write) is left as it was.
TEST_F(OutputFileTest, PlantedLinkIsNotFollowed) {
  const auto obs = FixtureFile("rinex/obs_mixed_304.rnx");
  const fs::path nav = work_ / "brdc.rnx";
  WriteFileText(nav, OneRecordNavText());
  // The IONEX correction needs a map file: from the shared data, left out where it is absent.
  const fs::path ionObs = DataFile("obs-rinex2/aopr0010.17o"), ionNav = DataFile("nav-rinex2/07590920.05n"),
                 ionMap = DataFile("ionex/jplg0010.17i.gz");
  const bool ionData = fs::exists(ionObs) && fs::exists(ionNav) && fs::exists(ionMap);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the output file is OUT
    const char* marker;             // in the output written
    bool run = true;
    const char* link = "out.rnx";   // the output's name in DIR, the folder of the case
    std::set<std::string> left = {"out.rnx", "victim.txt"};  // DIR's entries afterwards
  };
  const Case cases[] = {
      {"observation file written while read", {"merge", obs.string(), "-o", "OUT"}, "END OF HEADER"},
      {"observation files read whole first", {"merge", obs.string(), obs.string(), "-o", "OUT"}, "END OF HEADER"},
      {"navigation file", {"merge", nav.string(), "-o", "OUT"}, "END OF HEADER"},
      {"completion script", {"completion", "bash", "-o", "OUT"}, "complete"},
      {"quality check summary", {"qc", obs.string(), nav.string(), "-o", "OUT"}, "Quality Check Summary"},
      {"quality check slip log", {"qc", obs.string(), nav.string(), "--sliplog", "OUT"}, ""},
      {"quality check log", {"qc", obs.string(), nav.string(), "--qclog", "OUT"}, ""},
      {"viewer page", {"viewer", obs.string(), "-o", "OUT"}, "<html"},
      {"viewer quality check page", {"viewer", "--qcmode", obs.string(), nav.string(), "-o", "OUT"}, "<html"},
      {"CSV export", {"rnxcsv", obs.string(), "-o", "OUT"}, "PRN,"},
      {"clock jump correction", {"clkcorr", obs.string(), "-o", "OUT"}, "END OF HEADER"},
      {"RTCM 3 observations",
       {"dorvan", "--outobs", "OUT", FixtureFile("rtcm3/msm7-week-end.rtcm3").string()},
       "END OF HEADER"},
      {"RTCM 3 navigation",
       {"dorvan", "--outnav", "OUT", FixtureFile("rtcm3/eph-each.rtcm3").string()},
       "END OF HEADER"},
      {"ionospheric correction",
       // No order asked for: with ephemerides of another day, a correction would write nothing.
       {"ioncorr", ionObs.string(), ionNav.string(), ionMap.string(), "-o", "OUT"},
       "END OF HEADER",
       ionData},
      {"CSV export per satellite",
       {"rnxcsv", obs.string(), "--outdir", "DIR"},
       "PRN,",
       true,
       "G12.csv",
       {"G03.csv", "G12.csv", "R05.csv", "victim.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.run) {
      std::cerr << "skipped '" << c.name << "': shared data absent\n";
      continue;
    }
    TempDir dir;
    const fs::path victim = dir / "victim.txt";
    WriteFileText(victim, "precious\n");
    const fs::path out = dir / c.link;
    fs::create_symlink(victim, out);
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a == "OUT") a = out.string();
      if (a == "DIR") a = dir.Path().string();
    }
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_NE(ReadFileText(out).find(c.marker), std::string::npos);
    EXPECT_EQ(EntryNames(dir.Path()), c.left);
  }
}

// A run stopped while it writes removes its temporary output and still ends by the signal, as
// the shell and a job scheduler expect. The decompression command hands over part of a file
// and then waits, so the signal comes while the output is being written. Standard output
// redirected to a file (> or >>) is left as it was before the run.
TEST_F(OutputFileTest, StoppedRunLeavesNoTemporaryFile) {
  // More epochs than the first batch read of a file: the output has begun when the command
  // stops handing over.
  std::string obsText = ReadFileText(FixtureFile("rinex/obs_mixed_304.rnx"));
  obsText.resize(obsText.find('\n', obsText.find("END OF HEADER")) + 1);
  for (int i = 0; i < 200; ++i) {
    obsText += Sprintf("> 2024 01 02 04 %02d %2d.0000000  0  1\nG12  20000030.123 7 105000030.456 7\n", i / 60,
                       i % 60);
  }
  const fs::path body = work_ / "body.rnx";
  WriteFileText(body, obsText);
  // The marker says the command has handed over all it will before it waits.
  const fs::path handedOver = work_ / "handed-over";
  const std::string cmd =
      script(work_ / "slow.sh", "cat '" + body.string() + "'\n: > '" + handedOver.string() + "'\nexec sleep 30");
  const fs::path in = work_ / "in.crx";
  WriteFileText(in, compactHead());
  // Standard output: a file in the folder after a line already there, redirected (>) or
  // appended to (>>).
  enum Out { Named, Redirected, Appended };
  struct Case {
    int sig;
    Out to;
  };
  const Case cases[] = {{SIGTERM, Named},      {SIGINT, Named},      {SIGHUP, Named},   {SIGQUIT, Named},
                        {SIGTERM, Redirected}, {SIGINT, Redirected}, {SIGINT, Appended}};
  for (const auto& [sig, to] : cases) {
    const bool toStdout = to != Named;
    SCOPED_TRACE(std::string(strsignal(sig)) + (to == Redirected ? ", > file" : to == Appended ? ", >> file" : ""));
    TempDir dir;
    const fs::path out = dir / "out.rnx";
    if (toStdout) WriteFileText(out, "earlier line\n");
    const std::string bin = KavroBinary();
    std::vector<std::string> args = {bin, "merge", "--crxcmd", cmd, in.string()};
    if (!toStdout) args.insert(args.end(), {"-o", out.string()});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A group of its own, so the waiting command can be cleared away afterwards.
      ::setpgid(0, 0);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::string home = "HOME=" + home_.Path().string();
      std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
      std::vector<std::string> envStore = {home, path, "TZ=UTC"};
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(name)) envStore.push_back(std::string(name) + "=" + v);
      }
      std::vector<char*> envp;
      for (auto& e : envStore) envp.push_back(e.data());
      envp.push_back(nullptr);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      if (toStdout) {
        const int fd = ::open(out.c_str(), O_WRONLY | (to == Appended ? O_APPEND : 0));
        ::lseek(fd, 0, SEEK_END);
        ::dup2(fd, 1);
      }
      // SIGQUIT would leave a core file.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      // A signal ignored by whoever runs the tests would stay ignored across exec.
      for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    // The temporary output exists once writing has begun. Standard output is held until the
    // input ends, so there the run is stopped while it waits for the rest of its input.
    fs::remove(handedOver);
    auto written = [&] { return toStdout ? fs::exists(handedOver) : HasTemporaryFile(dir.Path()); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!written() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool began = written();
    // Time for the run to take in what was handed over.
    if (began && toStdout) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, began ? sig : SIGKILL);
    int st = 0;
    // Bounded: a handler that failed to end the run must fail the test, not hang it.
    pid_t done = 0;
    for (int i = 0; i < 3000 && (done = ::waitpid(pid, &st, WNOHANG)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      ADD_FAILURE() << "the run went on after the signal";
    }
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(began) << "the run never began to write";
    EXPECT_TRUE(WIFSIGNALED(st)) << "status " << st;
    if (WIFSIGNALED(st)) {
      EXPECT_EQ(WTERMSIG(st), sig);
    }
    if (toStdout) {
      EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{"out.rnx"});
      EXPECT_EQ(ReadFileText(out), "earlier line\n");
    } else {
      EXPECT_TRUE(EntryNames(dir.Path()).empty());
    }
  }
}

// A decompression command that writes without end (a wrong --crxcmd) is read as a stream: the
// run ends on the header that never ends, with a message, instead of growing to all memory.
TEST_F(OutputFileTest, EndlessDecompressionOutputEndsTheRun) {
  const std::string cmd = script(work_ / "endless.sh", "exec yes y");
  const fs::path in = work_ / "in.crx";
  WriteFileText(in, compactHead());
  const RunResult r = Run({"merge", "--crxcmd", cmd, in.string(), "-o", (work_ / "out.rnx").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("END OF HEADER not found in the first 100000 lines"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "out.rnx"));
  EXPECT_FALSE(HasTemporaryFile(work_.Path()));
}

// Memory running out ends the run with one line naming what it was doing, not an abort, and
// with its temporary files removed. A sanitizer's allocator ends the process itself before
// the program sees the failure, so this runs in the plain builds only.
TEST_F(OutputFileTest, OutOfMemoryIsOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator does not throw std::bad_alloc";
#else
  // A header, then the same epoch for ever: reading it all needs all memory.
  std::string obsText = ReadFileText(FixtureFile("rinex/obs_mixed_304.rnx"));
  const std::string header = obsText.substr(0, obsText.find("END OF HEADER") + 14);
  WriteFileText(work_ / "header.rnx", header);
  const std::string cmd =
      script(work_ / "forever.sh", "cat '" + (work_ / "header.rnx").string() +
                                       "'\nexec yes '> 2024 01 02 03 04  5.5000000  0  1\nG12  20000000.123 7'");
  const fs::path in = work_ / "in.crx";
  WriteFileText(in, compactHead());
  const fs::path dir = work_ / "out";
  fs::create_directories(dir);
  // Two inputs, the same epoch again and again: the file is read whole to be put in order.
  const std::string bin = KavroBinary();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{1u << 30, 1u << 30};
    ::setrlimit(RLIMIT_AS, &lim);
    const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    std::vector<std::string> args = {bin,         "merge",     "--crxcmd", cmd,
                                     in.string(), in.string(), "-o",       (dir / "out.rnx").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + home_.Path().string();
    std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    char* envp[] = {home.data(), path.data(), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(ReadFileText(dir / "err.txt"),
            "out of memory while reading the observation files and writing '" + (dir / "out.rnx").string() + "'\n");
  EXPECT_EQ(EntryNames(dir), std::set<std::string>{"err.txt"});
#endif
}

}  // namespace
}  // namespace kavro::testing
