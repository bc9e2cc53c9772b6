#pragma once
// One bounded pool of worker threads. Submit blocks while the queue is full, so a producer
// never runs far ahead of the workers; results come back through futures that the caller
// collects in submission order, keeping output order independent of scheduling.

#include <signal.h>

#include <atomic>
#include <chrono>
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
/// For tests: while >= 0, the number of threads started here that may run at once, as a limit
/// on processes (ulimit -u) has it: a start beyond fails until one of them has ended.
extern std::atomic<int> g_threadLimit;
/// Threads started here and not yet ended.
extern std::atomic<int> g_threadsRunning;
/// Counts a thread about to start; throws ThreadStartError when the test limits above say so.
void ClaimThread();
/// A counted thread ended, or did not start.
void UnclaimThread();
/// Asks the pools, one after the other, to end one of their threads beyond their first, and
/// waits for it to end: true when one did.
bool TakeThreadFromPools();

/// Starts f on a counted thread with the cleanup signals blocked. When the start fails and
/// mayTake, a pool gives back one of its threads and the start is tried again: the fixed
/// helpers of a run come before the pools' extra threads, whichever started first.
template <class F>
std::thread StartCountedThread(const F& f, bool mayTake) {
  CleanupSignalsHeld held;  // a new thread inherits the mask of the one that starts it
  for (int attempt = 0;; ++attempt) {
    try {
      ClaimThread();
      try {
        return std::thread([f]() mutable {
          struct Ends {
            ~Ends() { UnclaimThread(); }
          } ends;
          f();
        });
      } catch (const std::system_error& e) {
        UnclaimThread();
        throw ThreadStartError(e);
      }
    } catch (const ThreadStartError&) {
      // A thread given back is gone from the process's count a moment after it is joined.
      constexpr int kTries = 24, kTriesPerTake = 4;
      if (!mayTake || attempt + 1 >= kTries) throw;
      if (attempt % kTriesPerTake == 0) {
        if (!TakeThreadFromPools()) throw;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
}
}  // namespace detail

/// Starts a thread with the cleanup signals blocked for its whole life, so that they reach only
/// the main thread: a worker taking one could run the cleanup while the main thread is between
/// making a temporary file and registering it. Every thread of the tool starts here. A thread
/// that cannot start takes the place of one of a pool's threads beyond its first (see
/// ThreadPool); when none can be had, it throws ThreadStartError.
template <class F>
std::thread StartWorkerThread(F&& f) {
  return detail::StartCountedThread(f, true);
}

class ThreadPool {
 public:
  /// threads <= 0 uses the number of hardware threads; maxQueued <= 0 means 2 × threads. When
  /// not all threads can start, the pool runs with those that did (Size); when none can, its
  /// first takes the place of another pool's extra thread, and failing that the start's
  /// ThreadStartError is thrown. A thread beyond its first is given back (TakeThreadFromPools)
  /// when a thread the run cannot do without does not start: the work is the same with fewer.
  explicit ThreadPool(int threads = 0, int maxQueued = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// The threads running now.
  int Size() const { return live_.load(); }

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
  friend bool detail::TakeThreadFromPools();

  void enqueue(std::function<void()> job);
  void run(size_t index);

  std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::condition_variable gaveBack_;  // a thread asked to end has ended its loop
  std::deque<std::function<void()>> queue_;
  size_t maxQueued_;
  bool stop_ = false;
  int giveBack_ = 0;           // threads asked to end
  std::vector<size_t> given_;  // the indices of those that ended, not yet joined
  std::atomic<int> live_{0};
  std::vector<std::thread> workers_;
};

}  // namespace kavro
