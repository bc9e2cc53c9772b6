// The process's last line of defence when memory runs out: one line, the temporary outputs
// removed, status 1. The sanitizer builds cannot make the allocator fail, so the failure is
// thrown here as the allocator would throw it.

#include "cmd/exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "support/testdata.h"
#include "utils/output_target.h"

namespace kavro::cmd {
namespace {

namespace fs = std::filesystem;
using kavro::testing::TempDir;

// As a run does: handlers installed, a temporary output made by the one maker, then fail().
void failWhileWriting(const std::string& out, void (*fail)()) {
  InstallExitHandlers();
  SetActivity("writing 'out.rnx'");
  if (utils::MakeTempBeside(out).first < 0) std::_Exit(2);
  fail();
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
    TempDir dir;
    const std::string out = (dir / "out.rnx").string();
    EXPECT_EXIT(failWhileWriting(out, c.fail), ::testing::ExitedWithCode(1),
                "^out of memory while writing 'out.rnx'\n$");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

}  // namespace
}  // namespace kavro::cmd
