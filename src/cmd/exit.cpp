#include "cmd/exit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "common/error.h"
#include "common/escape.h"
#include "common/thread_pool.h"
#include "utils/output_cleanup.h"

namespace kavro::cmd {

namespace {

// Filled before the memory runs out, so that the message needs no allocation.
char g_activity[200] = "running";
size_t g_activityLen = 7;

void writeAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

[[noreturn]] void onTerminate() {
  if (std::exception_ptr e = std::current_exception()) ExitUncaught(e);
  // No exception: a broken invariant (a thread left unjoined), which aborts.
  utils::RemoveTemporariesAtEnd();
  std::abort();
}

}  // namespace

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void SetActivity(std::string_view what) {
  std::string shown(what);
  EscapeMessageText(shown);  // the file names in it reach the terminal if the memory runs out
  g_activityLen = std::min(shown.size(), sizeof g_activity);
  std::memcpy(g_activity, shown.data(), g_activityLen);
}

void ExitOutOfMemory() {
  utils::RemoveTemporariesAtEnd();
  static constexpr char kHead[] = "out of memory while ";
  writeAll(kHead, sizeof kHead - 1);
  writeAll(g_activity, g_activityLen);
  writeAll("\n", 1);
  // What is buffered for standard output is incomplete; it is not flushed.
  std::_Exit(1);
}

void ExitUncaught(std::exception_ptr e) {
  const char* head = "internal error while ";
  std::string cause;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    ExitOutOfMemory();
  } catch (const ThreadStartError& t) {
    head = "cannot start a thread while ";
    cause = ErrnoText(t.code().value());
  } catch (const std::exception& x) {
    cause = x.what();
    EscapeMessageText(cause);
  } catch (...) {
    cause = "unknown exception";
  }
  const std::string line = head + std::string(g_activity, g_activityLen) + ": " + cause + "\n";
  utils::RemoveTemporariesAtEnd();
  writeAll(line.data(), line.size());
  // What is buffered for standard output is what an unfinished run gave; it is not flushed.
  std::_Exit(1);
}

void InstallExitHandlers() {
  utils::InstallTemporaryCleanup();
  std::set_terminate(onTerminate);
}

}  // namespace kavro::cmd
