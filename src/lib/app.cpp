#include "lib/app.hpp"

#include <pthread.h>

#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>

#include "commands/login_item.hpp"
#include "platform/desktop_files.hpp"
#include "rpc/connect.hpp"
#include "rpc/startup_check.hpp"
#include "rpc/watcher.hpp"
#include "update/check_loop.hpp"
#include "update/install.hpp"
#include "update/restart.hpp"
#include "wire/profile.hpp"

namespace corvane {

namespace {

// The real clock, whose waits a stop cuts short: the update check waits six hours at a time, and
// an application that is torn down (in tests) must not wait for that.
class StoppableClock final : public Clock {
 public:
  explicit StoppableClock(std::stop_token stop) : stop_(std::move(stop)) {}
  time_point now() override { return system_clock().now(); }
  void sleep_for(duration d) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, stop_, d, [] { return false; });
  }

 private:
  std::stop_token stop_;
  std::mutex mu_;
  std::condition_variable_any cv_;
};

std::optional<std::string> running_executable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

Launch read_launch(int argc, const char* const* argv) {
  Launch launch;
  for (int i = 0; i < argc; ++i) {
    launch.args.emplace_back(argv[i]);
    if (i == 0) continue;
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
  void quit() override { shell_.quit(); }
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
      if (current && current->empty()) (void)platform::register_link_handler(executable, data_home);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

Result<std::unique_ptr<App>, std::string> App::build(RpcOptions options, config::AppConfig config,
                                                     platform::HostOptions host_options) {
  auto core = std::make_shared<AppCore>(std::move(options));
  update::UpdaterSettings updates;
  updates.endpoints = config.updater.endpoints;
  updates.pubkey = config.updater.pubkey;
  updates.current_version = config.version;
  platform::HostStart started = platform::Host::create(std::move(config), std::move(host_options));
  if (!started.host) return err(started.error);
  return std::unique_ptr<App>(new App(std::move(core), std::move(started.host), std::move(updates)));
}

App::App(std::shared_ptr<AppCore> core, std::unique_ptr<platform::Host> host, update::UpdaterSettings updates)
    : core_(std::move(core)),
      host_(std::move(host)),
      table_(commands::build_command_table()),
      dispatcher_(table_, core_->state, core_->shell, pool_),
      update_settings_(std::move(updates)) {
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
  core_->shell.set_updater(nullptr);
  host_->set_window_event_handler(nullptr);
  host_->set_command_handler(nullptr);
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
  if (update_check_.joinable()) {
    update_check_.request_stop();
    update_check_.join();
  }
}

void App::register_updater(const Launch& launch) {
  auto component = std::make_shared<update::UpdaterComponent>();
  component->settings = update_settings_;
  if (auto exe = running_executable()) component->install_prefix = update::install_prefix_of(*exe);
  if (component->install_prefix) {
    // A login launch's flag would start the new version without a window; the user asked for it.
    component->restart = [this, command = update::restart_command(*component->install_prefix + "/bin/corvane-desktop",
                                                                  launch.args, kLoginLaunchFlag)] {
      return restart_into(command);
    };
  }
  core_->shell.set_updater(std::move(component));
}

std::string App::restart_into(std::vector<std::string> command) {
  auto outcome = std::make_shared<std::promise<std::string>>();
  auto answered = outcome->get_future();
  // The instance lock and socket stay ours until the new version runs (exec closes them): should
  // it not start, this process goes on as the one instance of its profile.
  host_->run_on_main([command = std::move(command), outcome] { outcome->set_value(update::exec_command(command)); });
  // The main loop may be ending; then this process ends anyway.
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "the main loop did not answer";
  return answered.get();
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

void App::open_links(const std::vector<std::string>& links) {
  on_links_opened(*windows_, &core_->state.pending_deep_link, links);
}

Result<void, std::string> App::setup(const Launch& launch) {
  // The engine starts while the web process does, not once the page first asks for it: on a new
  // profile the page would otherwise wait for the engine's start after its own. A failure here is
  // left for the page's own request to meet and report.
  try {
    std::thread([options = core_->state.options] {
      pthread_setname_np(pthread_self(), "corvane-engine");
      (void)connect_engine(options, /*autostart=*/true);
    }).detach();
  } catch (const std::system_error&) {
  }
  host_->set_menu(kWorkspace, app_menu(core_->tray->shown()), [this](const std::string& id) { on_menu_event(*windows_, id); });
  host_->set_button_handler([this](const std::string&, unsigned button) { return on_mouse_nav(*windows_, button); });
  commands::apply_launch_at_login_default(commands::current_login_item_place(), core_->state.options.state_dir);
  register_links_when_unset();

  if (!launch.at_login) show_workspace();
  register_updater(launch);

  // The tray may outlive this application in a late run of the main loop.
  if (auto tray = build_tray(
          *core_->tray, [core = core_.get()](const TrayEvent& event) { core->shell.on_tray_click(event); },
          [core = std::weak_ptr<AppCore>(core_)](bool shown) {
            if (auto live = core.lock()) live->shell.on_tray_shown(shown);
          });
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
  try {
    update_check_ = std::jthread([core = core_, settings = update_settings_](std::stop_token stop) {
      pthread_setname_np(pthread_self(), update::kUpdatesThreadName);
      StoppableClock clock(stop);
      update::update_check_loop(core->shell, [&settings] { return update::check_once(settings); }, clock, stop);
    });
  } catch (const std::system_error&) {
  }
  if (!launch.links.empty()) open_links(launch.links);
  return {};
}

}  // namespace corvane
