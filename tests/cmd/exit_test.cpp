// The process's last line of defence when memory runs out: one line, the temporary outputs
// removed, status 1. The sanitizer builds cannot make the allocator fail, so the failure is
// thrown here as the allocator would throw it.

#include "cmd/exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/root.h"
#include "common/thread_pool.h"
#include "csv/csv_export.h"
#include "support/testdata.h"
#include "utils/output_target.h"

namespace kavro::cmd {
namespace {

namespace fs = std::filesystem;
using kavro::testing::TempDir;

// The death tests here run "threadsafe": the child process runs the test again from its start,
// so a TempDir made there would be a folder of its own that the parent never looks into. The
// parent names its folder in the environment, which the child inherits; both then use that one,
// and the parent's check of the folder sees what the dying run left.
class DeathTestDir {
 public:
  DeathTestDir() {
    if (const char* inherited = std::getenv(kVariable); inherited != nullptr && *inherited != '\0') {
      path_ = inherited;
      return;
    }
    own_.emplace();
    path_ = own_->Path();
    ::setenv(kVariable, path_.c_str(), 1);
  }
  ~DeathTestDir() {
    if (own_) ::unsetenv(kVariable);
  }
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static constexpr const char* kVariable = "KAVRO_DEATH_TEST_DIR";
  std::optional<TempDir> own_;
  fs::path path_;
};

// As a run does: handlers installed, a temporary output made by the one maker, then fail(); what
// it throws in the main thread ends the run as the command line's last catch ends it.
void failWhileWriting(const std::string& out, void (*fail)()) {
  InstallExitHandlers();
  SetActivity("writing 'out.rnx'");
  if (utils::MakeTempBeside(out).first < 0) std::_Exit(2);
  try {
    fail();
  } catch (...) {
    ExitUncaught(std::current_exception());
  }
  std::_Exit(3);
}

// A temporary output made the way every writer makes one, then memory running out where the
// case says: the child process ends with the message and status 1, and the folder is empty.
TEST(ExitOutOfMemoryTest, OneLineNoTemporaryStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*fail)();
  };
  const Case cases[] = {
      {"called directly", [] { ExitOutOfMemory(); }},
      {"std::bad_alloc escaping a thread", [] { std::thread([] { throw std::bad_alloc(); }).join(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeathTestDir dir;
    const std::string out = (dir / "out.rnx").string();
    EXPECT_EXIT(failWhileWriting(out, c.fail), ::testing::ExitedWithCode(1),
                "^out of memory while writing 'out.rnx'\n$");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

// Any other exception nobody caught, in the main thread or in another: one line that says what
// the run was doing, the temporary outputs removed, status 1 (before: an abort, status 134, and
// nothing said).
TEST(ExitUncaughtTest, OneLineNoTemporaryStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*fail)();
    const char* want;
  };
  const Case cases[] = {
      {"a pool that cannot start a thread",
       [] {
         detail::g_threadStartsLeft = 0;
         ThreadPool pool(2);
       },
       "^cannot start a thread while writing 'out.rnx': resource temporarily unavailable\n$"},
      {"a thread that cannot start, from another thread",
       [] {
         std::thread([] {
           detail::g_threadStartsLeft = 0;
           StartWorkerThread([] {}).join();
         }).join();
       },
       "^cannot start a thread while writing 'out.rnx': resource temporarily unavailable\n$"},
      {"an exception escaping a thread", [] { std::thread([] { throw std::runtime_error("no such entry"); }).join(); },
       "^internal error while writing 'out.rnx': no such entry\n$"},
      {"an exception of no standard type", [] { throw 42; },
       "^internal error while writing 'out.rnx': unknown exception\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeathTestDir dir;
    const std::string out = (dir / "out.rnx").string();
    EXPECT_EXIT(failWhileWriting(out, c.fail), ::testing::ExitedWithCode(1), c.want);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

// A whole run under a process that may start no thread, or only one: whichever start fails (a
// pool's first, or the writer's own once the one thread went to a pool), the run says so in one
// line and ends with status 1, leaving no output.
TEST(ExitUncaughtTest, RunThatCannotStartAThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string obs = testing::FixtureFile("rinex/obs_mixed_304.rnx").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output file
    int startsAllowed;
  };
  const Case cases[] = {
      {"merge, no thread", {"merge", obs, "-o", "OUT"}, 0},
      {"merge, one thread", {"merge", obs, "-o", "OUT"}, 1},
      {"rnxcsv, no thread", {"rnxcsv", obs, "-o", "OUT"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeathTestDir dir;
    const std::string out = (dir / "out").string();
    std::vector<std::string> args = {"kavro"};
    for (const auto& a : c.args) args.push_back(a == "OUT" ? out : a);
    auto run = [&] {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      detail::g_threadStartsLeft = c.startsAllowed;
      std::_Exit(Execute(static_cast<int>(argv.size()), argv.data()));
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "^cannot start a thread while [^\n]*: resource temporarily unavailable\n$");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

// Memory running out while the export builds one satellite's block, on a worker of its pool:
// the run ends as anywhere else, with the one line and status 1, and leaves none of its files
// (before: a warning per satellite file and a raw "std::bad_alloc" in the error). The hook
// makes the allocator fail there.
TEST(ExitOutOfMemoryTest, CsvExportRunningOutInItsPool) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string obs = testing::FixtureFile("rinex/obs_mixed_304.rnx").string();
  struct Case {
    const char* name;
    bool perSatellite;
    int block;  // whose building runs out of memory
  };
  const Case cases[] = {
      {"one file per satellite, the first", true, 0},
      {"one file per satellite, the last", true, 2},
      {"one output", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeathTestDir dir;
    const fs::path sub = dir / "csv";
    std::vector<std::string> args = {"kavro", "rnxcsv", obs};
    if (c.perSatellite) {
      args.insert(args.end(), {"--outdir", sub.string()});
    } else {
      args.insert(args.end(), {"-o", (dir / "out.csv").string()});
    }
    auto run = [&] {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      csv::detail::g_blockOutOfMemory = c.block;
      std::_Exit(Execute(static_cast<int>(argv.size()), argv.data()));
    };
    const std::string want = c.perSatellite ? "writing the CSV files in '" + sub.string() + "'"
                                            : "writing '" + (dir / "out.csv").string() + "'";
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^out of memory while " + want + "\n$");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

// The output without the lines that carry the time of the run.
std::string withoutRunTimes(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.find("UTC") == std::string_view::npos && line.find("Executed at") == std::string_view::npos) {
      out.append(line);
      out.push_back('\n');
    }
    at = end + 1;
  }
  return out;
}

// A whole run under a limit on the threads running at once (ulimit -u) that its pools would
// reach before the threads it cannot do without (a reader's, the writer's) have started: the
// pools give threads back, and the run writes what it writes without the limit. Three threads
// besides the main one are what a merge needs at least. The limit is the test hook's.
TEST(ThreadLimitTest, RunsWithThePoolsGivingThreadsBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string obs = testing::FixtureFile("rinex/obs_mixed_304.rnx").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output, "DIR" for the case's folder
    const char* output;             // the file compared, in DIR
  };
  const Case cases[] = {
      {"merge, written while read", {"merge", obs, "-o", "OUT"}, "out"},
      {"merge, read whole first", {"merge", obs, obs, "-o", "OUT"}, "out"},
      {"clock jump correction", {"clkcorr", obs, "-o", "OUT"}, "out"},
      {"CSV export per satellite", {"rnxcsv", obs, "--outdir", "DIR"}, "G12.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeathTestDir dir;
    std::vector<std::string> args = {"kavro"};
    for (const auto& a : c.args) args.push_back(a == "OUT" ? (dir / "out").string() : a == "DIR" ? dir.Path().string() : a);
    auto run = [&](int limit) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      detail::g_threadLimit = limit;
      std::_Exit(Execute(static_cast<int>(argv.size()), argv.data()));
    };
    EXPECT_EXIT(run(-1), ::testing::ExitedWithCode(0), "");
    const std::string want = withoutRunTimes(testing::ReadFileText(dir / c.output));
    fs::remove(dir / c.output);
    EXPECT_EXIT(run(3), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(withoutRunTimes(testing::ReadFileText(dir / c.output)), want);
  }
}

}  // namespace
}  // namespace kavro::cmd
