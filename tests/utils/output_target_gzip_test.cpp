// An output named ".gz" goes through the same writer as every other output: written under a
// temporary name, its head put back or held back, and renamed when complete; removed when the
// run fails or is stopped. What it holds is one gzip member, read here by zlib itself, whose
// content is exactly what was written.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/gzip_member.h"
#include "support/testdata.h"
#include "utils/output_target.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::EntryNames;
using kavro::testing::GzipContent;
using kavro::testing::ReadFileText;
using kavro::testing::TempDir;

// The ways a writer hands its output over: pieces one after the other, and a head known only at
// the end, held back or put in place of a guess.
struct Writes {
  enum How : uint8_t { Plain, Held, HeadWrittenOver, HeadReplaced };
  std::vector<std::string> pieces;
  How how = Plain;
  std::string head;
  std::string Text() const {
    std::string all = head;
    for (const std::string& p : pieces) all += p;
    return all;
  }
};

void writeTo(OutputTarget& t, const Writes& w) {
  const std::string guess = w.how == Writes::HeadWrittenOver ? std::string(w.head.size(), '?') : "guess\n";
  if (w.how == Writes::Held) t.Hold();
  if (w.how == Writes::HeadWrittenOver || w.how == Writes::HeadReplaced) t.Write(guess);
  for (const std::string& p : w.pieces) t.Write(p);
  if (w.how == Writes::Held) t.ReleaseHeld(w.head);
  if (w.how == Writes::HeadWrittenOver) t.WriteAt(w.head, 0);
  if (w.how == Writes::HeadReplaced) t.ReplaceHead(w.head, static_cast<int64_t>(guess.size()));
}

TEST(GzipOutputTest, HoldsExactlyWhatWasWritten) {
  const std::string line = "G01  20000030.123 7 105000030.456 7      -1234.567          45.250\n";
  std::vector<std::string> lines(80000, line);  // about 5 MiB: past the memory budget
  struct Case {
    const char* name;
    Writes w;
  };
  const Case cases[] = {
      {"nothing", {{}, Writes::Plain, ""}},
      {"one piece", {{"head\n", "body\n"}, Writes::Plain, ""}},
      {"line by line", {lines, Writes::Plain, ""}},
      {"one piece larger than the read buffer", {{std::string((3 << 20) + 5, 'x')}, Writes::Plain, ""}},
      {"held", {{"body\n", "more\n"}, Writes::Held, "head\n"}},
      {"head written over", {lines, Writes::HeadWrittenOver, "real head\n"}},
      {"head of another length", {lines, Writes::HeadReplaced, "a longer head\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path out = dir / "out.rnx.gz";
    auto t = OutputTarget::Open(out.string());
    ASSERT_TRUE(t.has_value()) << t.error().What();
    // Written plain until it is complete: a head is put back as in any file.
    EXPECT_TRUE((*t)->Seekable());
    writeTo(**t, c.w);
    ASSERT_TRUE((*t)->Commit());
    EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{"out.rnx.gz"});
    const auto got = GzipContent(ReadFileText(out));
    if (!got) {
      ADD_FAILURE() << "not one gzip member";
      continue;
    }
    EXPECT_TRUE(*got == c.w.Text()) << got->size() << " bytes, want " << c.w.Text().size();
  }
}

// A pipe or a device named ".gz" is written in place, compressed on its way: a reader at the
// other end of a FIFO gets the gzip member, its head held back until it is known.
TEST(GzipOutputTest, PipeNamedGzIsCompressed) {
  TempDir dir;
  const fs::path fifo = dir / "pipe.gz";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  if (auto t = OutputTarget::Open(fifo.string()); t.has_value()) {
    EXPECT_FALSE((*t)->Seekable());
    writeTo(**t, {{"body\n"}, Writes::Held, "head\n"});
    EXPECT_TRUE((*t)->Commit());
  } else {
    ADD_FAILURE() << t.error().What();
    ::close(::open(fifo.c_str(), O_WRONLY));  // lets the reader end
  }
  reader.join();
  EXPECT_EQ(GzipContent(got), "head\nbody\n");
}

// A .gz output that cannot be completed leaves nothing under its name, nor under a temporary
// one: given up, failed (a write past the limit on file size, ulimit -f) or stopped by a signal
// (Ctrl-C) while it is being written. The failure and the signal come in a child process.
TEST(GzipOutputTest, NothingIsLeftWhenTheOutputIsNotCompleted) {
  enum class End { GivenUp, FileTooLarge, Interrupted };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"given up", End::GivenUp}, {"file too large", End::FileTooLarge}, {"Ctrl-C", End::Interrupted}};
  // Varied enough that the compressed text passes the limit.
  std::string text;
  for (int64_t i = 0; i < 200000; ++i) text += std::to_string(i * 7919 % 1000003) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = (dir / "out.rnx.gz").string();
    const fs::path said = dir.Path().parent_path() / (dir.Path().filename().string() + ".said");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGINT, SIG_DFL);
      InstallTemporaryCleanup();
      const rlimit lim{256 << 10, 256 << 10};
      if (c.end == End::FileTooLarge && ::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(2);
      {
        auto t = OutputTarget::Open(out);
        if (!t) std::_Exit(3);
        (*t)->Write(text);
        if (c.end == End::Interrupted) ::raise(SIGINT);
        if (c.end == End::FileTooLarge) {
          const Status st = (*t)->Commit();
          std::ofstream(said) << (st ? "committed" : st.error().What());
        }
      }
      std::_Exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    if (c.end == End::Interrupted) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << "status " << st;
    } else {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    }
    if (c.end == End::FileTooLarge) {
      EXPECT_EQ(ReadFileText(said), "failed to write '" + out + "': File too large");
      fs::remove(said);
    }
    EXPECT_TRUE(EntryNames(dir.Path()).empty());
  }
}

// A name that promises a form the tool does not write is refused before any file is made.
TEST(GzipOutputTest, NameOfAnotherFormIsRefused) {
  TempDir dir;
  const std::string out = (dir / "out.crx").string();
  auto t = OutputTarget::Open(out);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().What(), "failed to create '" + out +
                                  "': Compact RINEX (.crx) cannot be written: outputs are plain text, or gzip where "
                                  "the name ends in .gz");
  EXPECT_TRUE(EntryNames(dir.Path()).empty());
}

}  // namespace
}  // namespace kavro::utils
