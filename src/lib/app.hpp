// The running application: the web-view host with its two windows, the shared state, the command
// dispatcher as the host's command handler, and the background threads that setup starts.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "config/app_config.hpp"
#include "lib/host_shell.hpp"
#include "lib/instance.hpp"
#include "lib/shell_events.hpp"
#include "lib/tray/tray.hpp"
#include "platform/host.hpp"
#include "wire/result.hpp"

namespace corvane {

using commands::kLoginLaunchFlag;

// What the launch itself says about how to start.
struct Launch {
  explicit Launch(bool at_login = false, std::vector<std::string> args = {})
      : at_login(at_login), args(std::move(args)) {}
  bool at_login;  // started by the desktop session: stay in the tray, show no window
  std::vector<std::string> links;  // addresses the desktop opened with the application, in order
  std::vector<std::string> args;  // the whole command line, program first (a restart repeats it)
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

  // The setup step, on the main thread once the loop runs: the app menu, the mouse's back and
  // forward buttons, launch at login on by default and the link handler of an installed copy,
  // the workspace unless the launch was at login, the updater, the tray icon, the warm-up thread,
  // the engine event watcher and the update check, and the links the application was started
  // with. The error (the tray icon refused by a working session bus) is fatal.
  Result<void, std::string> setup(const Launch& launch);
  // Shows the workspace window and gives it the focus; false when there is none.
  bool show_workspace() { return core_->shell.show_workspace(); }
  // Links the desktop opened: the last corvane one waits for the workspace page and is shown.
  void open_links(const std::vector<std::string>& links);

  // Answers later starts of this profile from now on; the application keeps the instance's lock
  // and socket until its end (or the exec of a restart).
  void serve_instance(std::unique_ptr<InstanceServer> instance);

  // Runs the main loop until the application is asked to quit.
  void run() { host_->run(); }

  platform::Host& host() { return *host_; }
  HostShell& shell() { return core_->shell; }
  commands::PopoverFocusGuard& focus() { return core_->focus; }
  commands::AppState& state() { return core_->state; }
  const Tray& tray() const { return *core_->tray; }

 private:
  App(std::shared_ptr<AppCore> core, std::unique_ptr<platform::Host> host, update::UpdaterSettings updates);

  // The updater component the update commands use: the built-in settings, the install folder this
  // executable runs from, and the restart into the installed version.
  void register_updater(const Launch& launch);
  // On the main thread: replaces this process with `command`; the instance's lock and socket go
  // with the exec, not before. Returns only when that could not be done, with the reason.
  std::string restart_into(std::vector<std::string> command);

  // Declared in the order they are needed; they end the other way round: the watcher first, then
  // the workers with their tasks, then the host, then the state.
  std::shared_ptr<AppCore> core_;
  std::unique_ptr<InstanceServer> instance_;  // its thread hands requests to the main loop
  std::unique_ptr<platform::Host> host_;
  commands::CommandTable table_;
  commands::WorkerPool pool_;
  commands::Dispatcher dispatcher_;
  update::UpdaterSettings update_settings_;
  std::jthread watcher_;
  std::jthread update_check_;
  std::unique_ptr<ShellWindows> windows_;
};

}  // namespace corvane
