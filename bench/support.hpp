// What the benchmarks share: the median time of a body, and a private folder in which the real
// engine runs.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvane::bench {

// The median of `runs` timings of `body`, in microseconds.
inline double median_us(int runs, const std::function<void()>& body) {
  using clock_type = std::chrono::steady_clock;
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    auto t0 = clock_type::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
  }
  std::nth_element(samples.begin(), samples.begin() + runs / 2, samples.end());
  return samples[static_cast<std::size_t>(runs / 2)];
}

// A new folder under /tmp, made the runtime directory, with the engine built beside the benchmark
// as the one to start. The caller removes it.
inline std::string engine_bench_dir() {
  std::string tmpl = "/tmp/corvane-bench.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl.data());
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("CORVANE_ENGINE_BIN", CORVANE_BENCH_ENGINE, 1);
  return dir;
}

}  // namespace corvane::bench
