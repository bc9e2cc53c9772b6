#include "utils/hatanaka_cmd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/testdata.h"

namespace kavro::utils {
namespace {

using kavro::testing::TempDir;

/// A stand-in for the decompression command: a shell script of the test's own.
std::string makeCommand(const TempDir& dir, const std::string& name, const std::string& body) {
  auto p = dir / name;
  kavro::testing::WriteFileText(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

std::string manyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\r\n";
  return s;
}

std::vector<std::string> readAll(LineScanner& sc) {
  std::vector<std::string> out;
  while (sc.Next()) out.emplace_back(sc.Line());
  return out;
}

TEST(HatanakaRinexScannerTest, StandInCommands) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
    int inputLines;
    std::vector<std::string> want;  // first lines of the output
    size_t wantCount;
    std::string err;
  };
  const Case cases[] = {
      {"copies its input", "exec cat", 3, {"line 0 " + std::string(60, 'x'), "line 1 " + std::string(60, 'x')}, 3, ""},
      // Stops reading half-way while the feeder still writes: EPIPE for the feeder, and the
      // test process survives.
      {"fails half-way",
       "head -n 2\nexit 3",
       200000,
       {"line 0 " + std::string(60, 'x'), "line 1 " + std::string(60, 'x')},
       2,
       "exit status 3"},
      {"killed by a signal", "kill -9 $$", 10, {}, 0, "signal: killed"},
      {"chatter on standard error", "echo noise >&2\nexec cat", 2, {"line 0 " + std::string(60, 'x')}, 2, ""},
      {"no output", "cat >/dev/null", 5000, {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cmd = makeCommand(dir, "cmd.sh", c.body);
    MemorySource src(manyLines(c.inputLines));
    LineScanner in(src);
    auto sc = NewHatanakaRinexScanner(in, cmd);
    ASSERT_TRUE(sc.has_value()) << sc.error().What();
    // A failing command still hands out what it wrote; the failure follows its last line.
    auto lines = readAll(*sc);
    EXPECT_EQ(lines.size(), c.wantCount);
    for (size_t i = 0; i < c.want.size() && i < lines.size(); ++i) EXPECT_EQ(lines[i], c.want[i]);
    if (c.err.empty()) {
      EXPECT_EQ(sc->Err(), nullptr);
    } else {
      ASSERT_NE(sc->Err(), nullptr);
      EXPECT_EQ(sc->Err()->What(), cmd + ": " + c.err);
    }
  }
}

// The output is read as it comes, in the memory of the line scanner: a command that writes
// without end (a wrong --crxcmd such as yes) is read line by line, and dropping the scanner
// ends and reaps it. Read whole into memory first, this would never return.
TEST(HatanakaRinexScannerTest, EndlessOutputIsReadAsAStream) {
  TempDir dir;
  std::string cmd = makeCommand(dir, "endless.sh", "exec yes 'y'");
  MemorySource src(manyLines(3));
  LineScanner in(src);
  {
    auto sc = NewHatanakaRinexScanner(in, cmd);
    ASSERT_TRUE(sc.has_value()) << sc.error().What();
    for (int i = 0; i < 100000; ++i) {
      ASSERT_TRUE(sc->Next());
      ASSERT_EQ(sc->Line(), "y");
    }
  }
}

TEST(HatanakaRinexScannerTest, MissingCommandStartsNothing) {
  MemorySource src("first\nsecond\n");
  LineScanner in(src);
  auto sc = NewHatanakaRinexScanner(in, "kavro-no-such-command");
  ASSERT_FALSE(sc.has_value());
  EXPECT_EQ(sc.error().What(), "command \"kavro-no-such-command\" not found on the search path");
  // The input is untouched and still the caller's.
  ASSERT_TRUE(in.Next());
  EXPECT_EQ(in.Line(), "first");
}

TEST(HatanakaRinexScannerTest, FoundOnTheSearchPathWithNoArgumentsAndNoInheritedFiles) {
  TempDir dir;
  // A descriptor opened without close-on-exec must not reach the command.
  int leaky = ::open((dir / "leak").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(leaky, 3);
  makeCommand(dir, "kavro-test-crx2rnx",
              "echo \"argc=$# arg0=$(basename $0)\"\n"
              "[ -e /proc/$$/fd/" +
                  std::to_string(leaky) +
                  " ] && echo leaked || echo closed\n"
                  "readlink /proc/$$/fd/2\n"
                  "cat");
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (dir.Path().string() + ":" + saved).c_str(), 1);
  MemorySource src("a;rm -rf /\n");
  LineScanner in(src);
  auto sc = NewHatanakaRinexScanner(in, "kavro-test-crx2rnx");
  ::setenv("PATH", saved.c_str(), 1);
  ::close(leaky);
  ASSERT_TRUE(sc.has_value()) << sc.error().What();
  EXPECT_EQ(readAll(*sc),
            (std::vector<std::string>{"argc=0 arg0=kavro-test-crx2rnx", "closed", "/dev/null", "a;rm -rf /"}));
}

TEST(HatanakaRinexScannerTest, RelativeSearchPathEntriesAreSkipped) {
  // A command lying in the working directory must not be found through "." or an empty entry.
  TempDir dir;
  makeCommand(dir, "kavro-test-local-crx", "cat");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  ::setenv("PATH", ("::.:" + saved).c_str(), 1);
  MemorySource src("x\n");
  LineScanner in(src);
  auto sc = NewHatanakaRinexScanner(in, "kavro-test-local-crx");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_FALSE(sc.has_value());
  EXPECT_EQ(sc.error().What(), "command \"kavro-test-local-crx\" not found on the search path");
}

TEST(HatanakaRinexScannerTest, CutInputIsAnError) {
  TempDir dir;
  std::string cmd = makeCommand(dir, "cat.sh", "exec cat");
  MemorySource src("ok\n" + std::string(70000, 'x') + "\n");
  LineScanner in(src);
  auto sc = NewHatanakaRinexScanner(in, cmd);
  ASSERT_TRUE(sc.has_value());
  EXPECT_EQ(readAll(*sc), std::vector<std::string>{"ok"});
  ASSERT_NE(sc->Err(), nullptr);
  EXPECT_EQ(sc->Err()->What(), "line longer than 65536 bytes");
}

}  // namespace
}  // namespace kavro::utils
