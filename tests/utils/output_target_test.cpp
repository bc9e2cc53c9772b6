#include "utils/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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

}  // namespace
}  // namespace kavro::utils
