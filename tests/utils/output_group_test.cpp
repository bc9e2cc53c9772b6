#include "utils/output_group.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/testdata.h"
#include "utils/output_target.h"

namespace kavro::utils {
namespace {

namespace fs = std::filesystem;
using kavro::testing::ReadFileText;
using kavro::testing::TempDir;
using kavro::testing::TreeContents;
using kavro::testing::WriteFileText;

// What a folder holds, with the content of each file ("<folder>" for a folder).
// The error of st ("" when it succeeded), with the folder dir written as "DIR".
std::string errorIn(const Status& st, const fs::path& dir) {
  std::string err = st ? "" : st.error().What();
  if (const size_t at = err.find(dir.string()); at != std::string::npos) err.replace(at, dir.string().size(), "DIR");
  return err;
}

// Writes text as every writer does: opened, written, committed.
void write(const fs::path& path, const std::string& text) {
  auto t = OutputTarget::Open(path.string());
  ASSERT_TRUE(t) << t.error().What();
  (*t)->Write(text);
  ASSERT_TRUE((*t)->Commit());
}

// The outputs of a group are placed together; when one of them cannot be, the others are taken
// back: a new name removed, a file replaced put back as it was. A rename that fails is made here
// by a folder that turns up under an output's name after it was written.
TEST(OutputGroupTest, PlacedAllOrNone) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;  // files there before the outputs are written
    std::vector<std::string> outputs;           // written in this order, each as "new <name>\n"
    std::string folderAfter;                    // a folder made after the writing, before Place
    bool place;                                 // Place called (else the group is closed without)
    std::string wantErr;                        // of Place, "" when it succeeds
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"new names", {}, {"a", "b"}, "", true, "", {{"a", "new a\n"}, {"b", "new b\n"}}},
      {"files replaced", {{"a", "old a\n"}}, {"a", "b"}, "", true, "", {{"a", "new a\n"}, {"b", "new b\n"}}},
      {"the last rename fails",
       {{"b", "old b\n"}},
       {"a", "b", "c"},
       "c",
       true,
       "failed to write 'DIR/c': Is a directory",
       {{"b", "old b\n"}, {"c", "<folder>"}}},
      {"the first rename fails",
       {{"b", "old b\n"}},
       {"a", "b", "c"},
       "a",
       true,
       "failed to write 'DIR/a': Is a directory",
       {{"a", "<folder>"}, {"b", "old b\n"}}},
      {"closed without placing", {{"a", "old a\n"}}, {"a", "b"}, "", false, "", {{"a", "old a\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, text] : c.before) WriteFileText(dir / name, text);
    {
      OutputGroup group;
      for (const auto& name : c.outputs) write(dir / name, "new " + name + "\n");
      // Nothing is in place before the group places it: the outputs wait beside.
      for (const auto& [name, text] : c.before) EXPECT_EQ(ReadFileText(dir / name), text);
      EXPECT_EQ(TreeContents(dir.Path()).size(), c.before.size() + c.outputs.size());
      if (!c.folderAfter.empty()) fs::create_directory(dir / c.folderAfter);
      if (c.place) {
        EXPECT_EQ(errorIn(group.Place(), dir.Path()), c.wantErr);
      }
    }
    EXPECT_EQ(TreeContents(dir.Path()), c.after);
  }
}

// A stopping signal that comes while a group is being put in place waits for the placement: the
// run still ends by the signal, with every output new and nothing left under a temporary name;
// before, it ended halfway, some outputs new and some old, and the handler removed a replaced
// file swapped out under its temporary name. The hook raises the signal once a new name and
// one swap are made, in the placing thread, or for the process while another thread, one that
// does not hold the signals, is there to take it. In a child process: the signal ends it.
int g_stopSignal = 0;
bool g_stopForProcess = false;

TEST(OutputGroupTest, StopSignalWaitsForThePlacement) {
  struct Case {
    const char* name;
    int sig;
    bool forProcess;
  };
  const Case cases[] = {
      {"SIGTERM in the placing thread", SIGTERM, false},
      {"SIGINT in the placing thread", SIGINT, false},
      {"SIGTERM taken by another thread", SIGTERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) WriteFileText(dir / name, std::string("old ") + name + "\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int sig : {SIGTERM, SIGINT}) ::signal(sig, SIG_DFL);
      InstallTemporaryCleanup();
      g_stopSignal = c.sig;
      g_stopForProcess = c.forProcess;
      if (c.forProcess) std::thread([] { for (;;) ::pause(); }).detach();
      detail::g_afterRenameHook = [](size_t placed) {
        if (placed != 2) return;
        if (!g_stopForProcess) {
          ::raise(g_stopSignal);
          return;
        }
        ::kill(::getpid(), g_stopSignal);
        ::usleep(200 * 1000);  // time for the other thread to take it
      };
      OutputGroup group;
      for (const char* name : {"d", "a", "b", "c"}) {
        auto t = OutputTarget::Open((dir / name).string());
        if (!t) std::_Exit(2);
        (*t)->Write(std::string("new ") + name + "\n");
        if (!(*t)->Commit()) std::_Exit(3);
      }
      group.Place();
      std::_Exit(0);  // not reached: the signal ends the run once the group is placed
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << "status " << st;
    EXPECT_EQ(TreeContents(dir.Path()), (std::map<std::string, std::string>{
                                            {"a", "new a\n"}, {"b", "new b\n"}, {"c", "new c\n"}, {"d", "new d\n"}}));
  }
}

// Without a group an output is in place as soon as it is committed.
TEST(OutputGroupTest, NoGroupPlacesAtCommit) {
  TempDir dir;
  write(dir / "a", "new a\n");
  EXPECT_EQ(TreeContents(dir.Path()), (std::map<std::string, std::string>{{"a", "new a\n"}}));
}

// The folders a run made for its outputs go with them when it fails, the deepest first; one
// that something else was put into stays.
TEST(OutputGroupTest, FoldersMadeAreRemovedWithTheOutputs) {
  TempDir dir;
  {
    OutputGroup group;
    fs::create_directories(dir / "new" / "sub");
    MadeFolder((dir / "new").string());
    MadeFolder((dir / "new" / "sub").string());
    write(dir / "new" / "sub" / "a.csv", "a\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  {
    OutputGroup group;
    fs::create_directories(dir / "kept");
    MadeFolder((dir / "kept").string());
    WriteFileText(dir / "kept" / "other.txt", "not ours\n");
  }
  EXPECT_EQ(TreeContents(dir.Path()),
            (std::map<std::string, std::string>{{"kept", "<folder>"}, {"kept/other.txt", "not ours\n"}}));
  {
    OutputGroup group;
    fs::create_directories(dir / "placed");
    MadeFolder((dir / "placed").string());
    write(dir / "placed" / "a.csv", "a\n");
    ASSERT_TRUE(group.Place());
  }
  EXPECT_EQ(ReadFileText(dir / "placed" / "a.csv"), "a\n");
}

// Every place is tried before anything is written; a place written in place is not.
TEST(OutputGroupTest, CheckPlaces) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string wantErr;
  };
  const Case cases[] = {
      {"all fine", {(dir / "a").string(), "", "/dev/null"}, ""},
      {"a missing folder",
       {(dir / "a").string(), (dir / "no" / "b").string()},
       "failed to create 'DIR/no/b': No such file or directory"},
      {"a folder under the name", {(dir / "folder").string()}, "failed to create 'DIR/folder': Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorIn(OutputGroup::CheckPlaces(c.paths), dir.Path()), c.wantErr);
    // Tried, and nothing left behind.
    EXPECT_EQ(TreeContents(dir.Path()), (std::map<std::string, std::string>{{"folder", "<folder>"}}));
  }
}

}  // namespace
}  // namespace kavro::utils
