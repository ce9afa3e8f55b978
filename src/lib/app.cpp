#include "lib/app.hpp"

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "commands/login_item.hpp"
#include "platform/desktop_files.hpp"
#include "rpc/startup_check.hpp"
#include "rpc/watcher.hpp"
#include "wire/profile.hpp"

namespace corvane {

Launch read_launch(int argc, const char* const* argv) {
  Launch launch;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == kLoginLaunchFlag) launch.at_login = true;
    // The desktop entry passes an opened link as a plain argument (%u).
    else if (!arg.empty() && arg.front() != '-') launch.links.emplace_back(arg);
  }
  return launch;
}

namespace {

constexpr std::string_view kWorkspace = "workspace";

// The shell handlers' windows over the host; main thread only.
class HostWindows final : public ShellWindows {
 public:
  HostWindows(platform::Host& host, HostShell& shell) : host_(host), shell_(shell) {}
  bool has_window(std::string_view label) override { return host_.has_window(label); }
  bool is_active(std::string_view label) override { return host_.is_active(label); }
  bool show_workspace() override { return shell_.show_workspace(); }
  void close_to_menu_bar() override { shell_.close_to_menu_bar(); }
  void emit(std::string_view event, const json& payload) override { shell_.emit(event, payload); }

 private:
  platform::Host& host_;
  HostShell& shell_;
};

// An installed copy becomes the handler of corvane:// links when the desktop has none. xdg-mime is
// a shell script: it runs on a thread of its own, and its failures leave links unhandled.
void register_links_when_unset() {
  auto executable = platform::running_executable();
  auto data_home = corvane::data_home(process_env());
  if (!executable || !data_home || !platform::runs_from_install(*executable)) return;
  try {
    std::thread([executable = *executable, data_home = *data_home] {
      pthread_setname_np(pthread_self(), "corvane-links");
      auto current = platform::link_handler();
      if (current && current->empty()) platform::register_link_handler(executable, data_home);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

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
  windows_ = std::make_unique<HostWindows>(*host_, core_->shell);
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
  // The request waits for the main loop, which ends before the application does.
  instance_->start([this, host = host_.get()](HandOver message) {
    if (!message.reopen && message.links.empty()) return;
    host->run_on_main([this, message = std::move(message)] {
      if (message.reopen) core_->shell.on_reopen();
      if (!message.links.empty()) open_links(message.links);
    });
  });
}

void App::release_instance() {
  if (instance_) instance_->close();
}

void App::open_links(const std::vector<std::string>& links) {
  on_links_opened(*windows_, &core_->state.pending_deep_link, links);
}

Result<void, std::string> App::setup(const Launch& launch) {
  host_->set_menu(kWorkspace, app_menu(), [this](const std::string& id) { on_menu_event(*windows_, id); });
  host_->set_button_handler([this](const std::string&, unsigned button) { return on_mouse_nav(*windows_, button); });
  commands::apply_launch_at_login_default(commands::current_login_item_place(), core_->state.options.state_dir);
  register_links_when_unset();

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
  if (!launch.links.empty()) open_links(launch.links);
  return {};
}

}  // namespace corvane
