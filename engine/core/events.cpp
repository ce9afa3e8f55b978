/*
 * Keeps the newest events in a bounded queue, numbered by a growing cursor that readers pass back
 * to fetch what follows or to wait for it.
 */
#include "core/events.hpp"

namespace corvane::engine {

std::uint64_t EventLog::append(std::string kind, json data) {
  std::uint64_t cursor;
  const std::string told = kind;
  {
    std::lock_guard lock(mu_);
    cursor = ++cursor_;
    events_.push_back({cursor, std::move(kind), std::move(data)});
    if (events_.size() > capacity_) events_.pop_front();
  }
  cv_.notify_all();
  // mu_ is free again here, so the observer may read the log; calling append or set_observer from
  // it would deadlock on observer_mu_.
  std::lock_guard lock(observer_mu_);
  if (observer_) observer_(told);
  return cursor;
}

void EventLog::set_observer(Observer observer) {
  std::lock_guard lock(observer_mu_);
  observer_ = std::move(observer);
}

std::uint64_t EventLog::cursor() const {
  std::lock_guard lock(mu_);
  return cursor_;
}

std::vector<Event> EventLog::since(std::uint64_t cursor, bool* complete) const {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  for (auto& e : events_)
    if (e.cursor > cursor) out.push_back(e);
  // With events 5 to 7 kept, a reader at cursor 4 missed nothing, while one at 3 did: event 4 is
  // gone.
  if (complete) *complete = cursor >= cursor_ || (!events_.empty() && events_.front().cursor <= cursor + 1);
  return out;
}

bool EventLog::wait_after(Clock& clock, std::uint64_t cursor, Clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return clock.wait_until(cv_, lock, deadline, [&] { return cursor_ > cursor; });
}

}  // namespace corvane::engine
