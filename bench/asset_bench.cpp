// Answering the page and the style sheet from the embedded table (lookup,
// brotli decode and, for the page, the content security policy) against a
// plain copy of the same bytes already in memory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/responder.hpp"

namespace BENCH_TABLE_NS {
// The namespace and function names are macros supplied by the build, so the same source can time
// whichever table it is compiled against.
const corvane::config::AssetTable& BENCH_TABLE_FN();
}

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in nanoseconds per call.
template <typename Work>
double best_ns(int rounds, int calls, Work&& work) {
  // Starts above any real timing, so the first round replaces it; calls must be positive, as it
  // divides each round's time.
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    const std::chrono::duration<double, std::nano> took = Clock::now() - start;
    // Keeping the minimum drops rounds slowed by other load on the machine.
    best = std::min(best, took.count() / calls);
  }
  return best;
}

// Volatile, so the compiler must perform each update and cannot discard the sizes the timed work
// produces.
volatile std::size_t sink = 0;

void measure(const char* what, const std::string& address, const corvane::config::AppConfig& config) {
  // A fixed nonce keeps random generation out of the timing.
  const corvane::platform::NonceSource nonce = [] { return std::string("bench"); };
  const corvane::platform::AssetResponse reference = corvane::platform::respond(address, config, nonce);
  const std::string bytes = reference.body;
  // Bigger bodies get fewer calls: 1 MiB gives 200,000,000 / 1,052,672, so 189. An empty body
  // gives 48,828, cut to 20,000; the added 4096 also prevents division by zero.
  const int calls = std::clamp<int>(static_cast<int>(200'000'000 / (bytes.size() + 4096)), 20, 20000);

  const double table = best_ns(5, calls, [&] {
    const auto response = corvane::platform::respond(address, config, nonce);
    sink = sink + response.body.size();
  });
  const double copy = best_ns(5, calls, [&] {
    std::string plain(bytes);
    sink = sink + plain.size();
  });
  std::printf("%-11s %-44s %9zu bytes  table %10.0f ns  plain copy %8.0f ns  ratio %6.1f\n", what,
              reference.path.c_str(), bytes.size(), table, copy, table / copy);
}

}  // namespace

int main() {
  const corvane::config::AssetTable& table = BENCH_TABLE_NS::BENCH_TABLE_FN();
  const corvane::config::AppConfig config = corvane::config::build_app_config(table);
  std::string style_sheet;
  for (const auto& entry : table.entries) {
    // The length test keeps the unsigned subtraction from wrapping on short paths; with several
    // style sheets, the last one wins.
    if (entry.path.size() > 4 && entry.path.substr(entry.path.size() - 4) == ".css") style_sheet = entry.path;
  }
  std::printf("asset table: %s\n", BENCH_TABLE_NAME);
  measure("page", "corvane-app://localhost/index.html?view=workspace", config);
  if (!style_sheet.empty()) measure("style sheet", "corvane-app://localhost" + style_sheet, config);
  return 0;
}
