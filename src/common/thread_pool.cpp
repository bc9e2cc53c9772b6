#include "common/thread_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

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
std::atomic<int> g_threadLimit{-1};
std::atomic<int> g_threadsRunning{0};

namespace {

[[noreturn]] void refuseStart() {
  throw ThreadStartError(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
}

// The pools alive, which a thread that must start may ask for one of their threads.
struct Pools {
  std::mutex mu;
  std::vector<ThreadPool*> list;
};
Pools& pools() {
  static Pools p;
  return p;
}

}  // namespace

void ClaimThread() {
  int left = g_threadStartsLeft.load();
  while (left >= 0) {
    if (left == 0) refuseStart();
    if (g_threadStartsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  int running = g_threadsRunning.load();
  for (;;) {
    const int limit = g_threadLimit.load();
    if (limit >= 0 && running >= limit) refuseStart();
    if (g_threadsRunning.compare_exchange_weak(running, running + 1)) return;
  }
}

void UnclaimThread() { g_threadsRunning.fetch_sub(1); }

bool TakeThreadFromPools() {
  // Long enough for a thread to end the task it is in; a pool whose threads are all busy for
  // longer (waiting, perhaps, for this very start) is passed over.
  constexpr auto kWait = std::chrono::milliseconds(200);
  Pools& ps = pools();
  std::lock_guard reg(ps.mu);
  for (ThreadPool* p : ps.list) {
    std::unique_lock lk(p->mu_);
    if (p->live_.load() <= 1 || p->stop_) continue;
    ++p->giveBack_;
    p->notEmpty_.notify_all();
    if (!p->gaveBack_.wait_for(lk, kWait, [p] { return !p->given_.empty(); })) {
      if (p->giveBack_ > 0) --p->giveBack_;
      continue;
    }
    std::thread t = std::move(p->workers_[p->given_.back()]);
    p->given_.pop_back();
    lk.unlock();
    t.join();
    return true;
  }
  return false;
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
      // Only the first may take the place of another pool's thread: the others are extras.
      const size_t index = workers_.size();
      workers_.push_back(detail::StartCountedThread([this, index] { run(index); }, i == 0));
      live_.fetch_add(1);
    } catch (const ThreadStartError&) {
      // The work is the same with fewer threads, only slower; with none there is nobody to do it.
      if (workers_.empty()) throw;
      break;
    }
  }
  detail::Pools& ps = detail::pools();
  std::lock_guard reg(ps.mu);
  ps.list.push_back(this);
}

ThreadPool::~ThreadPool() {
  {
    // No thread is asked of it from now on.
    detail::Pools& ps = detail::pools();
    std::lock_guard reg(ps.mu);
    std::erase(ps.list, this);
  }
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void ThreadPool::enqueue(std::function<void()> job) {
  std::unique_lock lk(mu_);
  notFull_.wait(lk, [this] { return queue_.size() < maxQueued_ || stop_; });
  queue_.push_back(std::move(job));
  lk.unlock();
  notEmpty_.notify_one();
}

void ThreadPool::run(size_t index) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(mu_);
      const auto asked = [this] { return giveBack_ > 0 && live_.load() > 1 && !stop_; };
      notEmpty_.wait(lk, [&] { return stop_ || !queue_.empty() || asked(); });
      if (asked()) {
        // Given back: the threads left take the queue.
        --giveBack_;
        live_.fetch_sub(1);
        given_.push_back(index);
        gaveBack_.notify_all();
        // A job this thread was woken for goes to another.
        if (!queue_.empty()) notEmpty_.notify_one();
        return;
      }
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
