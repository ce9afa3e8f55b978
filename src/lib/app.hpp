// The running application: the web-view host with its two windows, the shared state, the command
// dispatcher as the host's command handler, and the background threads that setup starts.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "commands/dispatch.hpp"
#include "config/app_config.hpp"
#include "lib/host_shell.hpp"
#include "lib/instance.hpp"
#include "lib/tray/tray.hpp"
#include "platform/host.hpp"
#include "wire/result.hpp"

namespace corvane {

// The command-line flag of a launch at login (the autostart entry carries it).
inline constexpr std::string_view kLoginLaunchFlag = "--login-launch";

// What the launch itself says about how to start.
struct Launch {
  bool at_login = false;  // started by the desktop session: stay in the tray, show no window
};
Launch read_launch(int argc, const char* const* argv);

// What lives as long as the process and is shared with threads that are never joined.
struct AppCore {
  explicit AppCore(RpcOptions options) : state(std::move(options)), shell(tray, &focus) {}
  commands::AppState state;
  commands::PopoverFocusGuard focus;
  std::shared_ptr<Tray> tray = std::make_shared<Tray>();
  HostShell shell;
};

class App {
 public:
  // Creates the host (every window hidden, pages loading) with the dispatcher as its command
  // handler. The error is the host's reason.
  static Result<std::unique_ptr<App>, std::string> build(RpcOptions options, config::AppConfig config,
                                                         platform::HostOptions host_options = {});
  ~App();

  // The setup step, on the main thread once the loop runs: shows the workspace unless the launch
  // was at login, puts the tray icon up, and starts the warm-up thread and the engine event
  // watcher. The error (the tray icon refused by a working session bus) is fatal.
  Result<void, std::string> setup(const Launch& launch);
  // Shows the workspace window and gives it the focus; false when there is none.
  bool show_workspace() { return core_->shell.show_workspace(); }

  // Answers later starts of this profile from now on; the application keeps the instance's lock
  // and socket until release_instance or its end.
  void serve_instance(std::unique_ptr<InstanceServer> instance);
  // Lets another start of this profile take over (before a restart into an update).
  void release_instance();

  // Runs the main loop until the application is asked to quit.
  void run() { host_->run(); }

  platform::Host& host() { return *host_; }
  HostShell& shell() { return core_->shell; }
  commands::PopoverFocusGuard& focus() { return core_->focus; }
  commands::AppState& state() { return core_->state; }
  const Tray& tray() const { return *core_->tray; }

 private:
  App(std::shared_ptr<AppCore> core, std::unique_ptr<platform::Host> host);

  // Declared in the order they are needed; they end the other way round: the watcher first, then
  // the workers with their tasks, then the host, then the state.
  std::shared_ptr<AppCore> core_;
  std::unique_ptr<InstanceServer> instance_;  // its thread hands requests to the main loop
  std::unique_ptr<platform::Host> host_;
  commands::CommandTable table_;
  commands::WorkerPool pool_;
  commands::Dispatcher dispatcher_;
  std::jthread watcher_;
};

}  // namespace corvane
