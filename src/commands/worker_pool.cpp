#include "commands/worker_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane::commands {

struct WorkerPool::State {
  std::mutex mu;
  std::condition_variable work_ready;  // a task was queued, or the pool is ending
  std::condition_variable all_gone;    // the last worker left
  std::deque<std::function<void()>> tasks;  // guarded by mu
  std::size_t workers = 0;                  // guarded by mu
  std::size_t idle = 0;                     // guarded by mu
  bool ending = false;                      // guarded by mu
  std::size_t max_workers;
  std::chrono::milliseconds idle_limit;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& s) {
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  std::unique_lock lock(s->mu);
  for (;;) {
    if (s->tasks.empty()) {
      if (s->ending) break;
      ++s->idle;
      const bool woke = s->work_ready.wait_for(lock, s->idle_limit, [&] { return !s->tasks.empty() || s->ending; });
      --s->idle;
      if (!woke) break;  // idle too long: leave; a later submit starts a new worker
      continue;
    }
    auto task = std::move(s->tasks.front());
    s->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the lock is taken again
    lock.lock();
  }
  if (--s->workers == 0) s->all_gone.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(std::size_t max_workers, std::chrono::milliseconds idle_limit)
    : state_(std::make_shared<State>()) {
  state_->max_workers = max_workers == 0 ? 1 : max_workers;
  state_->idle_limit = idle_limit;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mu);
  state_->ending = true;
  state_->work_ready.notify_all();
  state_->all_gone.wait(lock, [&] { return state_->workers == 0; });
}

void WorkerPool::submit(std::function<void()> task) {
  std::unique_lock lock(state_->mu);
  state_->tasks.push_back(std::move(task));
  if (state_->idle >= state_->tasks.size() || state_->workers >= state_->max_workers) {
    state_->work_ready.notify_one();
    return;
  }
  ++state_->workers;
  try {
    std::thread([s = state_] { work(s); }).detach();
  } catch (const std::system_error&) {
    // No new thread: the task waits for a worker that exists; with none at all it runs here.
    --state_->workers;
    if (state_->workers == 0) {
      auto t = std::move(state_->tasks.back());
      state_->tasks.pop_back();
      lock.unlock();
      t();
      return;
    }
    state_->work_ready.notify_one();
  }
}

std::size_t WorkerPool::workers() const {
  std::lock_guard lock(state_->mu);
  return state_->workers;
}

}  // namespace corvane::commands
