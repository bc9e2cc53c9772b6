#pragma once
// One bounded pool of worker threads. Submit blocks while the queue is full, so a producer
// never runs far ahead of the workers; results come back through futures that the caller
// collects in submission order, keeping output order independent of scheduling.

#include <signal.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kavro {

/// The signals whose handlers remove the run's temporary files before it ends.
inline constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// Blocks the cleanup signals in the calling thread while in scope, then restores its mask.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

/// Starts a thread with the cleanup signals blocked for its whole life, so that they reach only
/// the main thread: a worker taking one could run the cleanup while the main thread is between
/// making a temporary file and registering it. Every thread of the tool starts here.
template <class F>
std::thread StartWorkerThread(F&& f) {
  CleanupSignalsHeld held;  // a new thread inherits the mask of the one that starts it
  return std::thread(std::forward<F>(f));
}

class ThreadPool {
 public:
  /// threads <= 0 uses the number of hardware threads; maxQueued <= 0 means 2 × threads.
  explicit ThreadPool(int threads = 0, int maxQueued = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int Size() const { return static_cast<int>(workers_.size()); }

  /// Queues f; an exception it throws is rethrown from the future's get().
  template <class F>
  auto Submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    std::future<R> fut = task->get_future();
    enqueue([task] { (*task)(); });
    return fut;
  }

  /// Runs body(i) for i in [0, n) on the pool and waits for all of them; then rethrows the
  /// first exception a call threw.
  void ParallelFor(size_t n, const std::function<void(size_t)>& body);

  /// Worker count used when a command does not choose one.
  static int DefaultThreads();

 private:
  void enqueue(std::function<void()> job);
  void run();

  std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<std::function<void()>> queue_;
  size_t maxQueued_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kavro
