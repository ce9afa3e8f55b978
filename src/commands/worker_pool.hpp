// A small pool of worker threads for command tasks. Commands block on engine calls for up to a
// minute, so the pool grows when every worker is busy (up to a limit) and idle workers leave after
// a while; beyond the limit tasks wait in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace corvane::commands {

inline constexpr const char* kWorkerThreadName = "corvane-worker";

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_workers = 16, std::chrono::milliseconds idle_limit = std::chrono::seconds(30));
  // Runs every task already submitted, then ends the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; it runs on a worker thread. A task must not throw (the frame catches for it).
  void submit(std::function<void()> task);

  // Workers alive now (for tests).
  std::size_t workers() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::commands
