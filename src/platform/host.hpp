#pragma once
// The web-view host: one native window with its web view per window
// definition, the pages served from the embedded table, commands in from the
// pages and events out to them.
//
// Threads: create the host, run it and call the window operations on the main
// thread. `emit`, `emit_all`, `run_on_main`, `quit` and `CommandReply` may be
// used from any thread; they hand their work to the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "platform/menu.hpp"

namespace corvane::platform {

// Answers one page call exactly once, from any thread. Later answers are
// ignored. A reply dropped unanswered rejects the call.
class CommandReply {
 public:
  struct State;
  explicit CommandReply(std::shared_ptr<State> state);

  // Resolves the page's promise with a JSON value given as text.
  void resolve(std::string json) const;
  // Rejects the page's promise with `text` (a string: the user-facing text).
  void reject(std::string text) const;

 private:
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string window;     // label of the calling window
  std::string command;    // the name as the page sent it
  std::string args_json;  // the arguments object as JSON text ("{}" when none)
  CommandReply reply;
};

// Called on the main thread for every command that is not a host operation.
// Returns false when it does not know the command (the host then rejects the
// call with "Command <name> not found" and the handler must not answer).
using CommandHandler = std::function<bool(CommandCall call)>;

// Resized: the window system has given the window a new size (which may differ from the one asked
// for, and arrives after it).
enum class WindowEvent { FocusGained, FocusLost, CloseRequested, Resized };
// A close request never destroys the window: the host hides it when no
// handler is set; with a handler, the handler decides.
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent event)>;

// A mouse button pressed over a window's page (GTK numbering: 8 back, 9
// forward). Return true to consume the press.
using ButtonHandler = std::function<bool(const std::string& label, unsigned button)>;

// A monitor's whole frame in logical points (GTK reports them so), with its scale factor, and its
// work area: the part the desktop's panels leave free, as the window manager publishes it (the
// whole frame where none does).
struct MonitorGeometry {
  double x = 0, y = 0, width = 0, height = 0;
  int scale = 1;
  double work_x = 0, work_y = 0, work_width = 0, work_height = 0;
};

struct HostOptions {
  // Where the web views keep their local storage; empty keeps it in memory.
  std::string website_data_dir;
  // The folder of the live-editing room's loopback certificate (cert.pem); when set, the web views
  // trust exactly that certificate, for 127.0.0.1 only.
  std::string live_tls_dir;
};

class Host;
struct HostStart {
  std::unique_ptr<Host> host;  // null on failure
  std::string error;
};

class Host {
 public:
  // Initialises GTK, registers the application scheme and creates every
  // window of `config` (hidden unless its definition says visible) with its
  // page loading. `config.assets` must stay alive as long as the host.
  static HostStart create(config::AppConfig config, HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);
  void set_button_handler(ButtonHandler handler);

  // Puts a menu bar above the window's page, with its accelerators; false when there is no such
  // window. A window has one menu bar; later calls change nothing.
  bool set_menu(std::string_view label, std::vector<Submenu> menu, MenuHandler handler);
  // Gives the menu's command item `id` the id and text of `item`, in the same place and with the
  // same shortcut; false when the window's menu has no such item.
  bool replace_menu_item(std::string_view label, std::string_view id, const MenuItem& item);

  // Window operations by label; false when there is no such window.
  bool show(std::string_view label);
  bool hide(std::string_view label);
  bool focus(std::string_view label);
  bool is_visible(std::string_view label) const;  // shown and not minimised
  bool is_active(std::string_view label) const;  // has the keyboard focus
  bool has_window(std::string_view label) const;

  // Shows the window and gives it the focus with the X server's current time, so that the
  // focus-stealing prevention of a window manager lets it through.
  bool present(std::string_view label);
  // Takes the window out of the taskbar and pager, or puts it back.
  bool set_skip_taskbar(std::string_view label, bool skip);
  // Moves the window's top left corner to (x, y) in logical points.
  bool move(std::string_view label, int x, int y);
  // Sets the window's size in logical points, also for a window the user cannot resize.
  bool resize(std::string_view label, int width, int height);
  std::optional<std::pair<int, int>> window_size(std::string_view label) const;
  int window_scale(std::string_view label) const;
  // The monitor the window is on; none for a window never shown.
  std::optional<MonitorGeometry> window_monitor(std::string_view label) const;
  // The monitors in the display's order, and the primary one when the display names one.
  std::vector<MonitorGeometry> monitors() const;
  std::optional<MonitorGeometry> primary_monitor() const;
  // The pointer in logical points; none where the display does not tell (Wayland).
  std::optional<std::pair<double, double>> pointer_position() const;

  // Delivers an event to one window's page or to every page; `payload_json`
  // is JSON text. Pages that are not listening drop it.
  void emit(std::string_view label, std::string_view event, std::string payload_json);
  void emit_all(std::string_view event, std::string payload_json);

  void run_on_main(std::function<void()> work);

  // Runs the main loop until `quit`.
  void run();
  void quit();

  struct Impl;

 private:
  friend struct HostAccess;  // test hooks (host_testing.hpp)
  explicit Host(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::platform
