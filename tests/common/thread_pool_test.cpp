#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace kavro {
namespace {

// The tasks borrow the body: a failure must not leave ParallelFor while others still run.
TEST(ThreadPoolTest, ParallelForWaitsForEveryTaskBeforeRethrowing) {
  constexpr size_t kTasks = 6;
  std::atomic<int> finished{0};
  ThreadPool pool(3);
  try {
    pool.ParallelFor(kTasks, [&finished](size_t i) {
      if (i == 0) throw std::runtime_error("task 0 failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 0 failed");
  }
  EXPECT_EQ(finished.load(), static_cast<int>(kTasks) - 1);
}

// Every worker keeps the cleanup signals blocked, whatever the mask of the thread that made the
// pool, which keeps its own. Each of the pool's workers is asked: the tasks wait for one
// another, so no worker takes two.
TEST(ThreadPoolTest, WorkersBlockTheCleanupSignals) {
  auto blocked = [] {
    sigset_t set;
    pthread_sigmask(SIG_SETMASK, nullptr, &set);
    int n = 0;
    for (int sig : kCleanupSignals) n += sigismember(&set, sig);
    return n;
  };
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers);
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<std::future<int>> masks;
  for (int i = 0; i < kWorkers; ++i) {
    masks.push_back(pool.Submit([&] {
      std::unique_lock lk(mu);
      ++arrived;
      cv.notify_all();
      cv.wait(lk, [&] { return arrived == kWorkers; });
      return blocked();
    }));
  }
  const int all = static_cast<int>(std::size(kCleanupSignals));
  for (auto& m : masks) EXPECT_EQ(m.get(), all);
  EXPECT_EQ(blocked(), 0);
  std::thread t = StartWorkerThread([&] { arrived = blocked(); });
  t.join();
  EXPECT_EQ(arrived, all);
  EXPECT_EQ(blocked(), 0);
}

// A process that may start no more threads (ulimit -u, or no room for a stack under ulimit -v):
// the pool works with the threads it got, and only a pool that got none fails, with the start's
// error. The starts are made to fail by the test hook, as pthread_create fails.
TEST(ThreadPoolTest, RunsWithTheThreadsThatStarted) {
  struct Case {
    const char* name;
    int startsAllowed;
    int wantSize;  // 0: the pool cannot be made
  };
  const Case cases[] = {
      {"every start allowed", -1, 4},
      {"two of four", 2, 2},
      {"one of four", 1, 1},
      {"none", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    detail::g_threadStartsLeft = c.startsAllowed;
    try {
      ThreadPool pool(4);
      detail::g_threadStartsLeft = -1;
      EXPECT_EQ(pool.Size(), c.wantSize);
      std::vector<int> done(50, 0);
      pool.ParallelFor(done.size(), [&done](size_t i) { done[i] = static_cast<int>(i) + 1; });
      for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], static_cast<int>(i) + 1);
    } catch (const ThreadStartError& e) {
      detail::g_threadStartsLeft = -1;
      EXPECT_EQ(c.wantSize, 0);
      EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
    }
  }
}

// Under a limit on threads running at once (ulimit -u) that the pools reached first, a thread
// the run cannot do without (a reader's, a writer's: StartWorkerThread) or a pool's first
// thread still starts: a pool with more than one gives one back; the work of every pool is
// still done. Only when every pool is down to its first does the start fail. The limit is the
// test hook's, counted from the threads already running.
TEST(ThreadPoolTest, NeededThreadsComeBeforeThePoolsExtraOnes) {
  struct Case {
    const char* name;
    int limit;                 // threads that may run besides those already running
    std::vector<int> pools;    // the threads asked of each pool, made in this order
    std::vector<int> sizes;    // of each pool once the helper runs; empty: some start fails
  };
  const Case cases[] = {
      {"one pool took every thread", 3, {4}, {2}},
      {"two pools took every thread", 5, {4, 4}, {3, 1}},
      {"a pool finds none left", 3, {4, 4}, {1, 1}},
      {"every pool down to its first", 2, {1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    detail::g_threadLimit = detail::g_threadsRunning.load() + c.limit;
    std::vector<int> sizes;
    bool failed = false;
    {
      std::vector<std::unique_ptr<ThreadPool>> pools;
      try {
        for (int n : c.pools) pools.push_back(std::make_unique<ThreadPool>(n));
        std::atomic<bool> ran{false};
        std::thread helper = StartWorkerThread([&ran] { ran = true; });
        helper.join();
        EXPECT_TRUE(ran.load());
        for (const auto& p : pools) {
          sizes.push_back(p->Size());
          std::vector<int> done(20, 0);
          p->ParallelFor(done.size(), [&done](size_t i) { done[i] = 1; });
          EXPECT_EQ(std::count(done.begin(), done.end(), 1), 20);
        }
      } catch (const ThreadStartError& e) {
        failed = true;
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
      }
    }
    detail::g_threadLimit = -1;
    EXPECT_EQ(failed, c.sizes.empty());
    if (!failed) {
      EXPECT_EQ(sizes, c.sizes);
    }
  }
}

}  // namespace
}  // namespace kavro
