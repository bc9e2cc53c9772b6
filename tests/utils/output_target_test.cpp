#include "utils/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "support/testdata.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::ReadFileText;
using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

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
  EXPECT_TRUE(entries(dir.Path()).empty());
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
  EXPECT_EQ(entries(dir.Path()), (std::set<std::string>{"out.rnx", "victim.txt"}));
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
  EXPECT_TRUE(entries(dir.Path()).empty());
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
  EXPECT_EQ(entries(dir.Path()), std::set<std::string>{"out.rnx"});
}

// The spool for standard output or a pipe lives in the temporary folder: made exclusively,
// registered like every temporary file, written at any offset, copied out by Commit and then
// gone.
TEST(OutputTargetTest, SpoolForAPipeIsRegisteredAndGoesAfterCommit) {
  TempDir tmp, dir;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  auto [fd, spool] = MakeTempSpool();
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::path(spool).parent_path(), tmp.Path());
  EXPECT_TRUE(fs::path(spool).filename().string().starts_with("kavro-spool-")) << spool;
  RemoveTemporaries();
  EXPECT_TRUE(entries(tmp.Path()).empty());
  ForgetTemporary(spool);

  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  if (auto t = OutputTarget::OpenSpooled(fifo.string()); t.has_value()) {
    EXPECT_TRUE((*t)->Seekable());
    EXPECT_EQ(entries(tmp.Path()).size(), 1u);
    (*t)->Write("head\nbody\n");
    (*t)->WriteAt("HEAD", 0);
    EXPECT_TRUE((*t)->ReplaceHead("longer head\n", 5));
    EXPECT_EQ(entries(tmp.Path()).size(), 1u);
    EXPECT_TRUE((*t)->Commit());
  } else {
    ADD_FAILURE() << t.error().What();
    ::close(::open(fifo.c_str(), O_WRONLY));  // lets the reader end
  }
  reader.join();
  EXPECT_EQ(got, "longer head\nbody\n");
  EXPECT_TRUE(entries(tmp.Path()).empty());
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace kavro::utils
