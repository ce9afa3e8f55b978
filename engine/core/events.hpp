// The engine's event log: every change gets the next cursor; subscribers read what follows theirs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "wire/clock.hpp"
#include "wire/frame.hpp"

namespace corvane::engine {

struct Event {
  std::uint64_t cursor = 0;
  std::string kind;
  json data;
};

class EventLog {
 public:
  explicit EventLog(std::size_t capacity = 1024) : capacity_(capacity) {}

  // Appends an event and wakes the waiters; returns its cursor.
  std::uint64_t append(std::string kind, json data = json::object());
  // The cursor of the newest event, 0 before the first.
  std::uint64_t cursor() const;
  // Events after `cursor`, oldest first. `complete` is false when some were already dropped.
  std::vector<Event> since(std::uint64_t cursor, bool* complete = nullptr) const;
  // Waits until an event after `cursor` exists; false when `deadline` passed first.
  bool wait_after(Clock& clock, std::uint64_t cursor, Clock::time_point deadline) const;
  // Told the kind of each event appended from now on, on the appending thread once the event is
  // in the log. One observer at a time; setting none waits until a call in progress has ended.
  using Observer = std::function<void(const std::string& kind)>;
  void set_observer(Observer observer);

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Event> events_;  // guarded by mu_
  std::uint64_t cursor_ = 0;  // guarded by mu_
  std::mutex observer_mu_;
  Observer observer_;  // guarded by observer_mu_
};

}  // namespace corvane::engine
