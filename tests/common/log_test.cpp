/*
 * Checks the logger. Each line is a timestamp, the caller's file and line, a level tag, and the
 * message ending in one line end, and concurrent writers never mix lines. Held collects lines into
 * a vector instead of writing them, and WriteHeld writes them later, honouring SkipLines and
 * Muted. WarningLimit caps warnings per cause and reports the rest in one summary, per input file
 * or per run. Together turns several lines into one report.
 */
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
    // m[7] is the caller's line and m[8] the level tag with its trailing space.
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
    // A line end is added only where the message lacks one, so an empty message becomes a bare
    // line end.
    EXPECT_EQ(log.Messages()[0], c.tail);
  }
}

TEST(LoggerTest, CallerLineIsTheLogCall) {
  LogCapture log;
  // The header must name the line of the Warnf call itself.
  const int line = __LINE__ + 1;
  Warnf("here");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(Sprintf(" log_test.cpp:%d: [warning] here\n", line)), std::string::npos)
      << log.Lines()[0];
}

// Standard error goes to a file for the life of the object.
class StderrToFile {
 public:
  // fflush first so that output already buffered goes to the old target; dup saves descriptor 2,
  // dup2 puts the file in its place, and the file's own descriptor is closed because 2 now refers
  // to it.
  explicit StderrToFile(const std::filesystem::path& p) {
    ::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Puts the saved descriptor back as 2 and closes the copy.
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
  // 8 tasks on 4 threads with 200 lines each, so 1600 lines must come back, 200 per task.
  constexpr int kTasks = 8, kLinesPerTask = 200;
  // Lines far longer than the pipe's atomic-write size, so a writer that splits them shows up.
  const std::string body(6000, 'x');
  {
    // The pool is declared after the redirect and so is destroyed first: every task has finished
    // before stderr is restored and the file is read.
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
    // Each line must match whole, with one header and one 6000-x body, so a split or joined line
    // fails here.
    ASSERT_TRUE(std::regex_match(line, m, layout)) << "line " << n << ": " << line.substr(0, 120);
    ++perTask[static_cast<size_t>(std::stoi(m[1].str()))];
  }
  EXPECT_EQ(n, kTasks * kLinesPerTask);
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(perTask[static_cast<size_t>(t)], kLinesPerTask) << t;
}

TEST(LoggerHeldTest, HeldLinesAreCountedAndSkippedWhenWritten) {
  LogCapture log;
  std::vector<HeldLine> held;
  const uint64_t before = LinesWritten();
  {
    // While h lives, warnings go into held rather than out, and LinesWritten does not move.
    Held h(held);
    Warnf("one\n");
    Warnf("two\n");
  }
  EXPECT_EQ(LinesWritten(), before);
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_EQ(held.size(), 2u);
  // SkipLines(1) leaves out the next line written: of 'one' and 'two' only 'two' appears, and only
  // it counts.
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

using kavro::testing::WarningLimit;

void warnA(int i) { Warnf("a %d", i); }
void warnB(int i) { Warnf("b %d", i); }
// One report of three lines, as a reader gives for one bad line.
void report(int i) {
  // While one lives, the three warnings reach the limit as a single report.
  Together one;
  Warnf("skipped %d", i);
  Warnf("s='line %d'", i);
  Warnf("err='bad %d'", i);
}

TEST(WarningLimitTest, FirstOfEachCauseThenOneSummary) {
  struct Case {
    const char* name;
    uint32_t limit;
    void (*log)();
    std::vector<std::string> want;  // the messages, summaries included
  };
  // With limit 3, five warnings from warnA show a 0 to a 2, and the other 2 go into one summary; a
  // cause is its calling place, so warnA and warnB count apart.
  const Case cases[] = {
      {"first n of a cause, then a count",
       3,
       [] {
         for (int i = 0; i < 5; ++i) warnA(i);
       },
       {"a 0\n", "a 1\n", "a 2\n", "and 2 more warnings like 'a 0' (suppressed)\n"}},
      {"causes counted apart, summed up in the order they came",
       2,
       [] {
         for (int i = 0; i < 4; ++i) {
           warnB(i);
           warnA(i);
         }
       },
       {"b 0\n", "a 0\n", "b 1\n", "a 1\n", "and 2 more warnings like 'b 0' (suppressed)\n",
        "and 2 more warnings like 'a 0' (suppressed)\n"}},
      {"no more than the limit: no summary",
       2,
       [] {
         for (int i = 0; i < 2; ++i) warnA(i);
       },
       {"a 0\n", "a 1\n"}},
      {"information and errors are never held back",
       1,
       [] {
         for (int i = 0; i < 2; ++i) {
           Infof("i %d", i);
           Errorf("e %d", i);
         }
       },
       {"i 0\n", "e 0\n", "i 1\n", "e 1\n"}},
      {"limit 0 writes all",
       0,
       [] {
         for (int i = 0; i < 3; ++i) warnA(i);
       },
       {"a 0\n", "a 1\n", "a 2\n"}},
      {"each file its own allowance, summed up at its end",
       1,
       [] {
         // With limit 1, each file shows its first warning and holds back the second; EndInputFile
         // writes f2's summary at once, while f1, never ended, and the run's own count are summed
         // up when the limit ends, the file first.
         for (const char* f : {"f1.rnx", "f2.rnx"}) {
           InputFile in(f);
           warnA(1);
           warnA(2);
         }
         EndInputFile("f2.rnx");
         warnA(3);  // the run's own
         warnA(4);
       },
       {"a 1\n", "a 1\n", "and 1 more warnings like 'a 1' in 'f2.rnx' (suppressed)\n", "a 3\n",
        "and 1 more warnings like 'a 1' in 'f1.rnx' (suppressed)\n", "and 1 more warnings like 'a 3' (suppressed)\n"}},
      {"a file read in turns keeps one count",
       2,
       [] {
         // a.rnx comes back with its count of 2 already used, so its third and fourth warnings are
         // held back.
         for (const char* f : {"a.rnx", "b.rnx", "a.rnx"}) {
           InputFile in(f);
           warnA(0);
           warnA(1);
         }
       },
       {"a 0\n", "a 1\n", "a 0\n", "a 1\n", "and 2 more warnings like 'a 0' in 'a.rnx' (suppressed)\n"}},
      {"a file name shown escaped",
       1,
       [] {
         // The summary names the file given to ReadingFile, with its escape byte shown as \x1b.
         ReadingFile reading("d/\x1b[31m.rnx");
         warnA(0);
         warnA(1);
       },
       {"a 0\n", "and 1 more warnings like 'a 0' in 'd/\\x1b[31m.rnx' (suppressed)\n"}},
      {"a report is shown or held back whole and counted once",
       1,
       [] {
         for (int i = 0; i < 3; ++i) report(i);
       },
       {"skipped 0\n", "s='line 0'\n", "err='bad 0'\n", "and 2 more warnings like 'skipped 0' (suppressed)\n"}},
      {"muted warnings do not count",
       1,
       [] {
         {
           // Muted warnings are neither written nor counted, so a 9 still fits the allowance of 1.
           Muted m;
           for (int i = 0; i < 3; ++i) warnA(i);
         }
         warnA(9);
       },
       {"a 9\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    {
      // Any summary still pending comes out as limit leaves scope, before the capture is compared.
      WarningLimit limit(c.limit);
      c.log();
    }
    EXPECT_EQ(log.Messages(), c.want);
  }
}

TEST(WarningLimitTest, SummaryNamesTheCauseAndItsPlace) {
  LogCapture log;
  {
    WarningLimit limit(1);
    for (int i = 0; i < 3; ++i) warnA(i);
  }
  ASSERT_EQ(log.Lines().size(), 2u);
  const std::regex layout(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (log_test\.cpp:\d+): \[warning\] (.*)\n)");
  std::smatch first, summary;
  ASSERT_TRUE(std::regex_match(log.Lines()[0], first, layout)) << log.Lines()[0];
  ASSERT_TRUE(std::regex_match(log.Lines()[1], summary, layout)) << log.Lines()[1];
  // The summary carries the file and line of its cause's first warning.
  EXPECT_EQ(summary[1].str(), first[1].str());
  EXPECT_EQ(summary[2].str(), "and 2 more warnings like 'a 0' (suppressed)");
}

// Lines read ahead count when they are written, in the file of the thread that writes them; those
// never written (a piece only looked at) do not count at all.
TEST(WarningLimitTest, HeldLinesCountWhenWritten) {
  LogCapture log;
  WarningLimit limit(1);
  std::vector<HeldLine> held, dropped;
  {
    // The five warnings held in dropped are never written, so they take none of the allowance.
    Held h(dropped);
    for (int i = 0; i < 5; ++i) warnB(i);
  }
  {
    Held h(held);
    for (int i = 0; i < 3; ++i) report(i);
  }
  EXPECT_TRUE(log.Lines().empty());
  {
    InputFile in("x.rnx");
    // Written inside InputFile, the held reports count against x.rnx: the first shows whole, and
    // the other two go into its summary at EndInputFile.
    WriteHeld(held);
    EndInputFile("x.rnx");
  }
  EndRun();
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"skipped 0\n", "s='line 0'\n", "err='bad 0'\n",
                                      "and 2 more warnings like 'skipped 0' in 'x.rnx' (suppressed)\n"}));
}

// A reading repeated from the start says again, as the first attempt did, and SkipLines leaves
// out exactly what that attempt wrote: the counts start afresh.
TEST(WarningLimitTest, RepeatedReadingCountsAfresh) {
  LogCapture log;
  WarningLimit limit(2);
  const uint64_t before = LinesWritten();
  for (int i = 0; i < 5; ++i) warnA(i);
  const uint64_t said = LinesWritten() - before;
  EXPECT_EQ(said, 2u);
  // The second pass writes a 0 and a 1 again, and SkipLines leaves them out; the summary counts 3,
  // not 6, because the pass started its count afresh.
  SkipLines(said);
  for (int i = 0; i < 5; ++i) warnA(i);
  warnB(0);
  EndRun();
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"a 0\n", "a 1\n", "b 0\n", "and 3 more warnings like 'a 0' (suppressed)\n"}));
}

}  // namespace
}  // namespace kavro::logger
