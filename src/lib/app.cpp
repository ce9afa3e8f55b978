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
  host_->set_window_event_handler(
      [core = core_.get()](const std::string& label, platform::WindowEvent event) { core->shell.on_window_event(label, event); });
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
  if (instance_) instance_->close();
  // Nothing reaches the host from here on; threads that outlive us find it gone.
  core_->shell.detach();
  host_->set_window_event_handler(nullptr);
  host_->set_command_handler(nullptr);
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
}

void App::serve_instance(std::unique_ptr<InstanceServer> instance) {
  instance_ = std::move(instance);
  if (!instance_) return;
  // The shell lives as long as the process; the request waits for the main loop.
  instance_->start([core = core_, host = host_.get()](HandOver message) {
    if (!message.reopen) return;
    host->run_on_main([core] { core->shell.on_reopen(); });
  });
}

void App::release_instance() {
  if (instance_) instance_->close();
}

Result<void, std::string> App::setup(const Launch& launch) {
  if (!launch.at_login) show_workspace();

  if (auto tray = build_tray(*core_->tray, [core = core_.get()](const TrayEvent& event) { core->shell.on_tray_click(event); });
      !tray)
    return tray;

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
  return {};
}

}  // namespace corvane
