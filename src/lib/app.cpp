#include "lib/app.hpp"

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "rpc/startup_check.hpp"
#include "rpc/watcher.hpp"

namespace corvane {

Launch read_launch(int argc, const char* const* argv) {
  Launch launch;
  for (int i = 1; i < argc; ++i)
    if (argv[i] == kLoginLaunchFlag) launch.at_login = true;
  return launch;
}

Result<std::unique_ptr<App>, std::string> App::build(RpcOptions options, config::AppConfig config,
                                                     platform::HostOptions host_options) {
  auto core = std::make_shared<AppCore>(std::move(options));
  platform::HostStart started = platform::Host::create(std::move(config), std::move(host_options));
  if (!started.host) return err(started.error);
  return std::unique_ptr<App>(new App(std::move(core), std::move(started.host)));
}

App::App(std::shared_ptr<AppCore> core, std::unique_ptr<platform::Host> host)
    : core_(std::move(core)),
      host_(std::move(host)),
      table_(commands::build_command_table()),
      dispatcher_(table_, core_->state, core_->shell, pool_) {
  core_->shell.attach(host_.get());
  host_->set_command_handler([this](platform::CommandCall call) {
    platform::CommandReply reply = call.reply;
    return dispatcher_.dispatch_command({std::move(call.window), std::move(call.command), std::move(call.args_json),
                                         commands::Reply([reply](bool ok, std::string text) {
                                           if (ok) reply.resolve(std::move(text));
                                           else reply.reject(std::move(text));
                                         })});
  });
}

App::~App() {
  // Nothing reaches the host from here on; threads that outlive us find it gone.
  core_->shell.detach();
  host_->set_command_handler(nullptr);
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
}

bool App::show_workspace() {
  if (!host_->show("workspace")) return false;
  host_->focus("workspace");
  return true;
}

void App::setup(const Launch& launch) {
  if (!launch.at_login) show_workspace();

  // The start-up runtime check and background-service policy, once; it is never joined. A thread
  // that cannot be started is skipped.
  try {
    std::thread([core = core_] {
      pthread_setname_np(pthread_self(), kWarmUpThreadName);
      commands::AppState& s = core->state;
      ensure_runtime_at_startup(core->shell, s.options, &s.startup_ready, s.service_check_claimed, s.service_status);
    }).detach();
  } catch (const std::system_error&) {
  }
  try {
    watcher_ = start_event_watcher(core_->shell, core_->state.options);
  } catch (const std::system_error&) {
  }
}

}  // namespace corvane
