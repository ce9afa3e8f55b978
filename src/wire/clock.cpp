/*
 * Supplies the real monotonic clock and a condition wait that measures its deadline with now().
 */
#include "wire/clock.hpp"

#include <thread>

namespace corvane {

namespace {
class SteadyClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

bool Clock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                       const std::function<bool()>& done) {
  // The condition is tested before the deadline, so one that holds counts even when time is up;
  // early wake-ups just recompute what is left.
  while (!done()) {
    const auto left = deadline - now();
    if (left <= duration::zero()) return false;
    cv.wait_for(lock, left);
  }
  return true;
}

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace corvane
