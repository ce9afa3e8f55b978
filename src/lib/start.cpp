#include "lib/start.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/built_in.hpp"
#include "lib/app.hpp"
#include "lib/instance.hpp"
#include "wire/paths.hpp"
#include "wire/profile.hpp"

namespace corvane {

namespace {

void start_failed(const std::string& why) { std::fprintf(stderr, "Corvane desktop app failed to start: %s\n", why.c_str()); }

// The configuration with the embedded front end, built on a thread with a large stack: the
// generated tables are big, and the main thread's stack is not ours to size.
config::AppConfig build_context() {
  struct Job {
    std::optional<config::AppConfig> config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    try {
      j->config = config::built_in_config();
    } catch (...) {
    }
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (started == 0) pthread_join(thread, nullptr);
  if (!job.config) {
    std::fputs("corvane-desktop: the application context could not be built\n", stderr);
    std::exit(101);
  }
  return std::move(*job.config);
}

}  // namespace

int start_app(int argc, const char* const* argv) {
  forget_unusable_runtime_env();
  const EnvLookup env = process_env();
  RpcOptions options = derive_options(env);
  // The fallback folder lies in a shared place: it must be ours alone before anything uses it.
  if (auto ready = prepare_state_dir(options.state_dir, env); !ready) {
    start_failed(ready.error());
    return 0;
  }
  const Launch launch = read_launch(argc, argv);

  // One instance per profile, settled before any window exists.
  InstanceStart instance = settle_instance(options, engine_runtime_dir(env), launch.at_login, launch.links);
  if (instance.exit_status) return *instance.exit_status;

  config::AppConfig config = build_context();

  platform::HostOptions host_options;
  host_options.website_data_dir = join_path(options.state_dir, "web-view");
  if (const char* tls = std::getenv("CORVANE_LIVE_TLS_DIR"); tls && *tls) host_options.live_tls_dir = tls;
  auto app = App::build(std::move(options), std::move(config), std::move(host_options));
  if (!app) {
    start_failed(app.error());
    return 0;
  }
  App& running = **app;
  running.serve_instance(std::move(instance.server));
  // Setup runs once the loop has started; a failed setup ends the process.
  running.host().run_on_main([&running, launch] {
    if (auto ready = running.setup(launch); !ready) {
      start_failed(ready.error());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  running.run();
  // The loop ended because the application quits. Threads it started may be inside engine calls
  // or command lines: end here rather than tear anything down under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace corvane
