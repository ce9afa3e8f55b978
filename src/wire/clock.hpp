// Time source for every wait, back-off and deadline, so tests can replace it with a fake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvane {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration d) = 0;
  // Waits on `cv`, with `lock` held around every look at `done`, until `done` holds or this clock
  // reaches `deadline`; returns whether `done` holds. Whoever makes `done` true notifies `cv`.
  virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                          const std::function<bool()>& done);
};

// The monotonic system clock (CLOCK_MONOTONIC) and a real sleep.
Clock& system_clock();

}  // namespace corvane
