#include "utils/output_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/testdata.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::EntryNames;
using kavro::testing::ReadFileText;
using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

TEST(MakeTempBesideTest, RandomNamesCreatedExclusively) {
  TempDir dir;
  const std::string out = (dir / "out.rnx").string();
  auto [fd1, p1] = MakeTempBeside(out);
  auto [fd2, p2] = MakeTempBeside(out);
  ASSERT_GE(fd1, 0);
  ASSERT_GE(fd2, 0);
  EXPECT_NE(p1, p2);
  for (const auto& p : {p1, p2}) {
    EXPECT_EQ(fs::path(p).parent_path(), dir.Path());
    EXPECT_TRUE(fs::path(p).filename().string().starts_with(".out.rnx.tmp-")) << p;
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // nobody else reads a file before it is complete
  }
  ::close(fd1);
  ::close(fd2);
  // Registered: what a signal handler removes.
  RemoveTemporaries();
  EXPECT_TRUE(EntryNames(dir.Path()).empty());
  ForgetTemporary(p1);
  ForgetTemporary(p2);
}

// A link planted under the output name (pointing at a file the victim can write) is replaced
// by the finished file, never written through.
TEST(OutputTargetTest, PlantedLinkIsReplacedNotFollowed) {
  TempDir dir;
  const fs::path victim = dir / "victim.txt";
  WriteFileText(victim, "precious\n");
  const fs::path out = dir / "out.rnx";
  fs::create_symlink(victim, out);
  auto t = OutputTarget::Open(out.string());
  ASSERT_TRUE(t.has_value()) << t.error().What();
  (*t)->Write("new text\n");
  ASSERT_TRUE((*t)->Commit());
  EXPECT_EQ(ReadFileText(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(ReadFileText(out), "new text\n");
  EXPECT_EQ(EntryNames(dir.Path()), (std::set<std::string>{"out.rnx", "victim.txt"}));
}

TEST(OutputTargetTest, NothingStaysBehindButTheCommittedFile) {
  TempDir dir;
  const std::string out = (dir / "out.rnx").string();
  {
    // Given up without Commit (an error, an exception unwinding the run).
    auto t = OutputTarget::Open(out);
    ASSERT_TRUE(t.has_value());
    (*t)->Write("partial");
  }
  EXPECT_TRUE(EntryNames(dir.Path()).empty());
  {
    // A head of another length moves the body into a second temporary file.
    auto t = OutputTarget::Open(out);
    ASSERT_TRUE(t.has_value());
    (*t)->Write("head\nbody\n");
    ASSERT_TRUE((*t)->ReplaceHead("longer head\n", 5));
    ASSERT_TRUE((*t)->Commit());
  }
  EXPECT_EQ(ReadFileText(out), "longer head\nbody\n");
  // Once renamed into place the file is no longer a temporary: a later signal leaves it.
  RemoveTemporaries();
  EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{"out.rnx"});
}

// Sets TMPDIR while in scope.
class TmpDirSet {
 public:
  explicit TmpDirSet(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirSet() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The files this process has open in dir (by their descriptors' links), named or not.
size_t filesOpenIn(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(dir.string() + "/")) ++n;
  }
  return n;
}

// The spool of a pipe's output is an unnamed file in the temporary folder, made only once what
// is held passes the memory budget: the folder never shows it, so that not even a run killed
// (SIGKILL, the OOM killer) leaves it behind. The head released first, then the body, and the
// spool closed. Where $TMPDIR cannot take it, /tmp does.
TEST(OutputTargetTest, HeldOutputOfAPipeSpoolsPastItsBudget) {
  TempDir tmp, dir;
  TmpDirSet set(tmp.Path().string());
  EXPECT_EQ(SpoolFolders(), (std::vector<std::string>{tmp.Path().string(), "/tmp"}));
  auto [fd, folder] = OpenSpool();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(folder, tmp.Path().string());
  EXPECT_EQ(filesOpenIn(tmp.Path()), 1u);
  EXPECT_TRUE(EntryNames(tmp.Path()).empty());
  ::close(fd);

  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string block(1 << 20, 'x');
  const size_t blocks = OutputTarget::kHeldInMemory / block.size();
  struct Case {
    const char* name;
    size_t n;             // blocks written while held
    std::string tmpdir;   // "": the case's own folder
    fs::path spoolIn;     // where the spool is
  };
  const Case cases[] = {
      {"within the budget", 1, "", tmp.Path()},
      {"past the budget", blocks + 2, "", tmp.Path()},
      {"past the budget, TMPDIR missing", blocks + 2, (tmp / "missing").string(), "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmpDirSet caseSet(c.tmpdir.empty() ? tmp.Path().string() : c.tmpdir);
    std::string got;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    if (auto t = OutputTarget::Open(fifo.string()); t.has_value()) {
      EXPECT_FALSE((*t)->Seekable());
      const size_t before = filesOpenIn(c.spoolIn);
      (*t)->Hold();
      for (size_t i = 0; i < c.n; ++i) (*t)->Write(block);
      EXPECT_EQ(filesOpenIn(c.spoolIn) - before, c.n > blocks ? 1u : 0u);
      EXPECT_TRUE(EntryNames(tmp.Path()).empty());
      EXPECT_TRUE((*t)->ReleaseHeld("head\n"));
      EXPECT_EQ(filesOpenIn(c.spoolIn), before);
      (*t)->Write("tail\n");
      EXPECT_TRUE((*t)->Commit());
    } else {
      ADD_FAILURE() << t.error().What();
      ::close(::open(fifo.c_str(), O_WRONLY));  // lets the reader end
    }
    reader.join();
    ASSERT_EQ(got.size(), 10 + c.n * block.size());
    EXPECT_TRUE(got.starts_with("head\nxxx"));
    EXPECT_TRUE(got.ends_with("xxx\ntail\n") || got.ends_with("xtail\n"));
  }

  // A spool that cannot be written names its folder, which is what lacks room, not the output.
  // In a child process, under a limit on file size (ulimit -f) that the spool passes.
  const fs::path said = dir / "said.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{1 << 20, 1 << 20};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(2);
    auto t = OutputTarget::Open("/dev/null");
    if (!t) std::_Exit(3);
    (*t)->Hold();
    for (size_t i = 0; i <= blocks + 1; ++i) (*t)->Write(block);
    (*t)->ReleaseHeld("head\n");
    const Status st = (*t)->Commit();
    WriteFileText(said, st ? "committed" : st.error().What());
    std::_Exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  EXPECT_EQ(ReadFileText(said), "failed to write a spool file in '" + tmp.Path().string() + "': File too large");
  EXPECT_TRUE(EntryNames(tmp.Path()).empty());
}

// A regular file reached as a descriptor is written in place from the descriptor's offset: a
// head of another length moves the body within the file, which ends where the output ends;
// given up, the file is cut back to where the output began.
TEST(OutputTargetTest, RegularFileBehindADescriptorIsWrittenInPlace) {
  TempDir dir;
  const fs::path file = dir / "stdout.txt";
  const std::string body(3 << 20, 'b');  // moved in several pieces
  struct Case {
    const char* name;
    std::string head;
  };
  for (const Case& c : {Case{"same length", "HEAD\n"}, Case{"longer", "LONGER HEAD\n"}, Case{"shorter", "H\n"}}) {
    SCOPED_TRACE(c.name);
    WriteFileText(file, "before\n");
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    {
      auto t = OutputTarget::OpenRewritable(name);
      ASSERT_TRUE(t.has_value()) << t.error().What();
      EXPECT_TRUE((*t)->Seekable());
      (*t)->Write("head\n");
      (*t)->Write(body);
      EXPECT_TRUE(c.head.size() == 5 ? (*t)->WriteAt(c.head, 0) : (*t)->ReplaceHead(c.head, 5));
      (*t)->Write("end\n");
      EXPECT_TRUE((*t)->Commit());
    }
    EXPECT_EQ(ReadFileText(file), "before\n" + c.head + body + "end\n");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(7 + c.head.size() + body.size() + 4));
    {
      auto t = OutputTarget::OpenRewritable(name);
      ASSERT_TRUE(t.has_value());
      (*t)->Write("given up\n");
    }
    EXPECT_EQ(ReadFileText(file).size(), 7 + c.head.size() + body.size() + 4);
    ::close(fd);
    EXPECT_EQ(EntryNames(dir.Path()), std::set<std::string>{"stdout.txt"});
  }
  // Opened for appending, the file stays a stream: every write goes to its end.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  auto t = OutputTarget::OpenRewritable("/proc/self/fd/" + std::to_string(fd));
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE((*t)->Seekable());
  ::close(fd);
}

// The end of a run (a signal, memory run out) cuts the regular file that standard output is
// back to its size before the run, whichever way it was written, and refuses a write that a
// writing thread makes after the cut: no hole of zeros, no stray text. In a child process:
// the end of the run stays in force for the rest of the process.
TEST(OutputTargetTest, EndOfRunCutsStandardOutputBackAndStopsItsWriters) {
  struct Case {
    const char* name;
    int flags;
    bool rewritable;
  };
  const Case cases[] = {
      {"written in place (>)", O_WRONLY, true},
      {"a stream (>)", O_WRONLY, false},
      {"appended to (>>)", O_WRONLY | O_APPEND, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "stdout.txt";
    WriteFileText(file, "before\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(file.c_str(), c.flags);
      if (fd < 0) std::_Exit(2);
      ::lseek(fd, 0, SEEK_END);
      auto t = c.rewritable ? OutputTarget::OpenRewritable("/proc/self/fd/" + std::to_string(fd))
                            : OutputTarget::Open("/proc/self/fd/" + std::to_string(fd));
      if (!t.has_value() || (*t)->Seekable() != (c.flags == O_WRONLY && c.rewritable)) std::_Exit(3);
      if (!(*t)->Write("head\nbody\n")) std::_Exit(4);
      RemoveTemporariesAtEnd();  // what the signal handler does
      std::thread([&] { (*t)->Write("late body\n"); }).join();
      std::_Exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    EXPECT_EQ(ReadFileText(file), "before\n");
  }
}

// What a failed output, an output given up or the end of a run (a signal, memory run out) cuts
// off a regular file reached as a descriptor is only what this run wrote into it, and only while
// that is still the file's end: another writer's text appended meanwhile, or the file cut short
// (logrotate's copytruncate), leaves the file as it is, never larger, and the error, or a line
// of its own, says so. The output writes two lines after the file's "before\n"; something may
// happen meanwhile; then the output fails (Commit), or, in a child process, it is given up
// (destroyed, as an error that ends the run unwinds it), or the run ends (as the signal handler
// ends it).
TEST(OutputTargetTest, CutBackTakesOnlyThisRunsOwnEnd) {
  enum class Mode { Appended, InPlace, Stream, Inside };
  enum class Meanwhile { Nothing, OtherAppends, CutShort, CutShortBetween };
  struct Case {
    const char* name;
    Mode mode;
    Meanwhile meanwhile;
    std::string left;    // the file afterwards
    std::string reason;  // why it is left as it is; "" when cut back
  };
  const std::string before = "before\n", ours = "ours 1\nours 2\n", theirs = "their line\n";
  const std::string added = "other text was added to it after the output began";
  const std::string shortened = "it was cut short after the output began";
  const std::string zeros(14, '\0');  // where the file was before it was emptied under the output
  const Case cases[] = {
      {">>, nothing else", Mode::Appended, Meanwhile::Nothing, before, ""},
      {">>, another writer appends", Mode::Appended, Meanwhile::OtherAppends, before + ours + theirs, added},
      {">>, emptied", Mode::Appended, Meanwhile::CutShort, "", shortened},
      {">>, emptied between the writes", Mode::Appended, Meanwhile::CutShortBetween, "ours 2\n", shortened},
      {"> written in place, nothing else", Mode::InPlace, Meanwhile::Nothing, before, ""},
      {"> written in place, another writer appends", Mode::InPlace, Meanwhile::OtherAppends, before + ours + theirs,
       added},
      {"> written in place, emptied", Mode::InPlace, Meanwhile::CutShort, "", shortened},
      {"> written in place, emptied between the writes", Mode::InPlace, Meanwhile::CutShortBetween,
       zeros + "ours 2\n", shortened},
      {"> as a stream, nothing else", Mode::Stream, Meanwhile::Nothing, before, ""},
      {"> as a stream, another writer appends", Mode::Stream, Meanwhile::OtherAppends, before + ours + theirs, added},
      {"> as a stream, emptied", Mode::Stream, Meanwhile::CutShort, "", shortened},
      {"> as a stream, emptied between the writes", Mode::Stream, Meanwhile::CutShortBetween, zeros + "ours 2\n",
       shortened},
      {"1<>, over the file's text", Mode::Inside, Meanwhile::Nothing, ours, "the output did not begin at its end"},
  };
  for (const Case& c : cases) {
    enum class End { Fails, GivenUp, RunEnds };
    for (End end : {End::Fails, End::GivenUp, End::RunEnds}) {
      SCOPED_TRACE(std::string(c.name) + (end == End::Fails     ? ", the output fails"
                                          : end == End::GivenUp ? ", the output is given up"
                                                                : ", the run ends"));
      TempDir dir;
      const fs::path file = dir / "stdout.txt", err = dir / "stderr.txt";
      WriteFileText(file, before);
      // The output's part; in the child, what the parent looks at is its file and standard error.
      auto write = [&](std::string& name) -> std::optional<Error> {
        const int fd = ::open(file.c_str(), c.mode == Mode::Appended ? O_WRONLY | O_APPEND : O_WRONLY);
        if (c.mode != Mode::Inside) ::lseek(fd, 0, SEEK_END);
        name = "/proc/self/fd/" + std::to_string(fd);
        auto t = c.mode == Mode::InPlace ? OutputTarget::OpenRewritable(name) : OutputTarget::Open(name);
        if (!t.has_value()) return t.error();
        if ((*t)->Seekable() != (c.mode == Mode::InPlace)) return Error("not written as the case says");
        (*t)->Write("ours 1\n");
        if (c.meanwhile == Meanwhile::CutShortBetween) ::truncate(file.c_str(), 0);
        (*t)->Write("ours 2\n");
        if (c.meanwhile == Meanwhile::CutShort) ::truncate(file.c_str(), 0);
        if (c.meanwhile == Meanwhile::OtherAppends) {
          const int other = ::open(file.c_str(), O_WRONLY | O_APPEND);
          if (::write(other, theirs.data(), theirs.size()) != static_cast<ssize_t>(theirs.size())) {
            return Error("the other writer failed");
          }
          ::close(other);
        }
        if (end == End::RunEnds) {
          RemoveTemporariesAtEnd();
          std::_Exit(0);
        }
        if (end == End::GivenUp) {
          t->reset();
          std::_Exit(0);
        }
        (*t)->SetErr(Error("made to fail"));
        const Status st = (*t)->Commit();
        ::close(fd);
        return st ? Error("committed") : st.error();
      };
      std::string name;
      if (end == End::Fails) {
        const std::optional<Error> got = write(name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->What(),
                  c.reason.empty() ? "made to fail" : "made to fail (what was written stays in the file: " + c.reason + ")");
      } else {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(e, STDERR_FILENO);
          ::close(e);
          const std::optional<Error> got = write(name);
          if (got) std::fprintf(stderr, "%s\n", got->What().c_str());
          std::_Exit(3);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st << ": " << ReadFileText(err);
        // The descriptor the child's first open got: the same as the parent's next.
        const int probe = ::open(file.c_str(), O_RDONLY);
        name = "/proc/self/fd/" + std::to_string(probe);
        ::close(probe);
        const std::string said = ReadFileText(err);
        const std::string line = "what was written to '" + name + "' stays in the file: " + c.reason + "\n";
        if (c.reason.empty()) {
          EXPECT_EQ(said, "");
        } else if (end == End::RunEnds) {
          EXPECT_EQ(said, line);
        } else {
          EXPECT_TRUE(said.ends_with("[error] " + line)) << said;
        }
      }
      EXPECT_EQ(ReadFileText(file), c.left);
    }
  }
}

// Which outputs are written in place: what is no regular file, and whatever a link in /proc
// leads to; a link to a regular file, and a missing name, are replaced.
TEST(OutputTargetTest, WrittenInPlace) {
  TempDir dir;
  WriteFileText(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink("/dev/null", dir / "link-to-null");
  fs::create_symlink("/dev/stdout", dir / "link-to-stdout");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int fd = ::open((dir / "file").c_str(), O_WRONLY);
  struct Case {
    std::string path;
    bool inPlace;
  };
  const Case cases[] = {
      {(dir / "file").string(), false},
      {(dir / "link-to-file").string(), false},
      {(dir / "missing").string(), false},
      {(dir / "dangling").string(), false},
      {(dir / "fifo").string(), true},
      {"/dev/null", true},
      {(dir / "link-to-null").string(), true},
      {(dir / "link-to-stdout").string(), true},
      {"/dev/stdout", true},
      {"/proc/self/fd/" + std::to_string(fd), true},
      {"/dev/fd/" + std::to_string(fd), true},
      {dir.Path().string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WrittenInPlace(c.path), c.inPlace);
  }
  ::close(fd);
}

// A name of up to 255 bytes gets a temporary file beside it: the name's end gives way, at a
// character boundary.
TEST(MakeTempBesideTest, LongNamesGiveWay) {
  TempDir dir;
  for (const std::string& name : {std::string(243, 'a'), std::string(255, 'b'), std::string(242, 'c') + "\xc3\xa9" "dd"}) {
    SCOPED_TRACE(name.size());
    auto [fd, p] = MakeTempBeside((dir / name).string());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    const std::string made = fs::path(p).filename().string();
    EXPECT_LE(made.size(), 255u);
    EXPECT_TRUE(made.starts_with("." + name.substr(0, 10))) << made;
    EXPECT_EQ(made.find("\xc3.tmp"), std::string::npos) << "a character cut in two";
    ::unlink(p.c_str());
    ForgetTemporary(p);
  }
}

}  // namespace
}  // namespace kavro::utils
