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

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace corvane
