#include "common/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/thread_pool.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::logger {
namespace {

using kavro::testing::LogCapture;

TEST(LoggerTest, LineLayoutPerLevel) {
  struct Case {
    const char* name;
    void (*log)(int);
    std::string prefix;
  };
  const Case cases[] = {
      {"debug", [](int n) { Debugf("value %d", n); }, "[debug] "},
      {"info", [](int n) { Infof("value %d", n); }, "[info] "},
      {"warning", [](int n) { Warnf("value %d", n); }, "[warning] "},
      {"error", [](int n) { Errorf("value %d", n); }, "[error] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    c.log(7);
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::regex layout(
        R"((\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) log_test\.cpp:(\d+): (\[[a-z]+\] )value 7\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log.Lines()[0], m, layout)) << log.Lines()[0];
    EXPECT_EQ(m[8].str(), c.prefix);
    EXPECT_GT(std::stoi(m[7].str()), 0);
  }
}

TEST(LoggerTest, LineEndAndFormatSafety) {
  struct Case {
    const char* name;
    void (*log)();
    std::string tail;  // the line after the prefix
  };
  const Case cases[] = {
      {"line end added", [] { Warnf("no end"); }, "no end\n"},
      {"line end not doubled", [] { Warnf("has end\n"); }, "has end\n"},
      {"empty message", [] { Warnf(""); }, "\n"},
      {"text from a file is no format", [] { Warnf("%s", "100%d %s"); }, "100%d %s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    c.log();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Messages()[0], c.tail);
  }
}

TEST(LoggerTest, CallerLineIsTheLogCall) {
  LogCapture log;
  const int line = __LINE__ + 1;
  Warnf("here");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(Sprintf(" log_test.cpp:%d: [warning] here\n", line)), std::string::npos)
      << log.Lines()[0];
}

// Standard error goes to a file for the life of the object.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& p) {
    ::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(LoggerTest, ConcurrentLinesNeverInterleave) {
  kavro::testing::TempDir dir;
  const auto path = dir / "stderr.txt";
  constexpr int kTasks = 8, kLinesPerTask = 200;
  // Lines far longer than the pipe's atomic-write size, so a writer that splits them shows up.
  const std::string body(6000, 'x');
  {
    StderrToFile redirect(path);
    ThreadPool pool(4);
    pool.ParallelFor(kTasks, [&](size_t task) {
      for (int i = 0; i < kLinesPerTask; ++i) Warnf("task=%d i=%d %s", static_cast<int>(task), i, body);
    });
  }
  std::istringstream in(kavro::testing::ReadFileText(path));
  const std::regex layout(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d log_test\.cpp:\d+: \[warning\] task=(\d) i=(\d+) x{6000})");
  std::vector<int> perTask(kTasks, 0);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, layout)) << "line " << n << ": " << line.substr(0, 120);
    ++perTask[static_cast<size_t>(std::stoi(m[1].str()))];
  }
  EXPECT_EQ(n, kTasks * kLinesPerTask);
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(perTask[static_cast<size_t>(t)], kLinesPerTask) << t;
}

TEST(LoggerHeldTest, HeldLinesAreCountedAndSkippedWhenWritten) {
  LogCapture log;
  std::vector<std::string> held;
  const uint64_t before = LinesWritten();
  {
    Held h(held);
    Warnf("one\n");
    Warnf("two\n");
  }
  EXPECT_EQ(LinesWritten(), before);
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_EQ(held.size(), 2u);
  SkipLines(1);
  WriteHeld(held);
  EXPECT_EQ(LinesWritten(), before + 1);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"two\n"});
  {
    Muted m;
    WriteHeld(held);
  }
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace kavro::logger
