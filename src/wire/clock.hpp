// Time source for every wait, back-off and deadline, so tests can replace it with a fake.
#pragma once

#include <chrono>

namespace corvane {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration d) = 0;
};

// The monotonic system clock (CLOCK_MONOTONIC) and a real sleep.
Clock& system_clock();

}  // namespace corvane
