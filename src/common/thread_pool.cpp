#include "common/thread_pool.h"

#include <algorithm>
#include <exception>

namespace kavro {

CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

namespace detail {

std::atomic<int> g_threadStartsLeft{-1};

void CheckThreadStartAllowed() {
  int left = g_threadStartsLeft.load();
  while (left >= 0) {
    if (left == 0)
      throw ThreadStartError(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    if (g_threadStartsLeft.compare_exchange_weak(left, left - 1)) return;
  }
}

}  // namespace detail

int ThreadPool::DefaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2 : static_cast<int>(n);
}

ThreadPool::ThreadPool(int threads, int maxQueued) {
  if (threads <= 0) threads = DefaultThreads();
  maxQueued_ = static_cast<size_t>(maxQueued > 0 ? maxQueued : 2 * threads);
  workers_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    try {
      workers_.push_back(StartWorkerThread([this] { run(); }));
    } catch (const ThreadStartError&) {
      // The work is the same with fewer threads, only slower; with none there is nobody to do it.
      if (workers_.empty()) throw;
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::enqueue(std::function<void()> job) {
  std::unique_lock lk(mu_);
  notFull_.wait(lk, [this] { return queue_.size() < maxQueued_ || stop_; });
  queue_.push_back(std::move(job));
  lk.unlock();
  notEmpty_.notify_one();
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(mu_);
      notEmpty_.wait(lk, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    notFull_.notify_one();
    job();
  }
}

void ThreadPool::ParallelFor(size_t n, const std::function<void(size_t)>& body) {
  std::vector<std::future<void>> pending;
  pending.reserve(n);
  for (size_t i = 0; i < n; ++i) pending.push_back(Submit([&body, i] { body(i); }));
  // Every task borrows body: all must have finished before a failure leaves this frame.
  std::exception_ptr first;
  for (auto& f : pending) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kavro
