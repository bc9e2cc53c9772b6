#pragma once
// One bounded pool of worker threads. Submit blocks while the queue is full, so a producer
// never runs far ahead of the workers; results come back through futures that the caller
// collects in submission order, keeping output order independent of scheduling.

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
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

/// A thread could not be started (the process or its user may have no more threads, or there is
/// no room left for a thread's stack). Like running out of memory it ends the run: the command
/// line says so in one line (cmd/exit.h).
class ThreadStartError : public std::system_error {
 public:
  explicit ThreadStartError(const std::system_error& e) : std::system_error(e) {}
};

namespace detail {
/// For tests: while >= 0, the number of threads that may still start; every start beyond fails
/// as it fails when the process may start no more threads.
extern std::atomic<int> g_threadStartsLeft;
/// Throws ThreadStartError when g_threadStartsLeft says so.
void CheckThreadStartAllowed();
}  // namespace detail

/// Starts a thread with the cleanup signals blocked for its whole life, so that they reach only
/// the main thread: a worker taking one could run the cleanup while the main thread is between
/// making a temporary file and registering it. Every thread of the tool starts here. A thread
/// that cannot start throws ThreadStartError.
template <class F>
std::thread StartWorkerThread(F&& f) {
  CleanupSignalsHeld held;  // a new thread inherits the mask of the one that starts it
  detail::CheckThreadStartAllowed();
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    throw ThreadStartError(e);
  }
}

class ThreadPool {
 public:
  /// threads <= 0 uses the number of hardware threads; maxQueued <= 0 means 2 × threads. When
  /// not all threads can start, the pool runs with those that did (Size); when none can, the
  /// start's ThreadStartError is thrown.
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
