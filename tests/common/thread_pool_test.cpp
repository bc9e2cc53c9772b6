#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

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

}  // namespace
}  // namespace kavro
