#pragma once
// Private state of the GTK host, shared by its .gtk.cpp files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"
#include "platform/menu.hpp"
#include "platform/responder.hpp"

namespace corvane::platform {

// A file drag from outside the application, as far as it has got.
struct DropState {
  bool inside = false;   // the drag is over the web view
  bool entered = false;  // "drag://enter" went out (its paths had arrived)
  bool dropping = false;
  int requests = 0;  // our outstanding requests for the dragged URI list
  int x = 0;
  int y = 0;
  guint leave_source = 0;
};

// A window's menu bar and what its items need while the window lives.
struct ItemAction;
struct MenuState {
  MenuHandler handler;
  GtkAccelGroup* accelerators = nullptr;
  GtkWidget* bar = nullptr;
  std::vector<std::unique_ptr<ItemAction>> actions;
  MenuState() = default;
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;
  ~MenuState();
};

// A point in a web view, in the page's pixels.
struct PagePoint {
  double x = 0;
  double y = 0;
};

// The tooltip the page asked for at the resting pointer ("" for none), in place of WebKit's own
// until the pointer moves, and where the pointer last moved to inside the view.
struct TooltipState {
  std::optional<std::string> text;
  std::optional<PagePoint> pointer;
};

// Holds a window the user cannot resize at `width` × `height` points: equal minimum and maximum size
// hints, which GTK and the window manager both keep to.
void hold_size(GtkWindow* window, int width, int height);

// How often a page is loaded again after its web process ended: at most kMost times in kSpan
// microseconds. Past that the process ends as the page loads, and loading it again would only spin.
struct RestartBudget {
  static constexpr std::size_t kMost = 3;
  static constexpr std::int64_t kSpan = 60'000'000;
  std::vector<std::int64_t> recent;  // when the page was loaded again, oldest first
  bool allow(std::int64_t now_us);
};

// The variant a page chose for its window's own parts; System follows the desktop.
enum class WindowTheme { System, Light, Dark };

struct HostWindow {
  Host::Impl* host = nullptr;
  config::WindowDefinition definition;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string token;  // known only to the script injected into our top frame
  guint32 last_primary_press = GDK_CURRENT_TIME;
  bool ever_shown = false;  // a window never shown has no monitor
  int requested_width = 0;  // the last size asked for, applied again when the window shows
  int requested_height = 0;
  int configured_width = 0;  // the size the window system last gave the window
  int configured_height = 0;
  guint resize_pending = 0;  // the idle call that reports a new size
  DropState drop;
  std::unique_ptr<MenuState> menu;
  TooltipState tooltip;
  RestartBudget page_restarts;
  WindowTheme theme = WindowTheme::System;
  GtkStyleProvider* theme_style = nullptr;  // the theme's style sheet for that variant, owned by GTK
  gulong theme_realize_handler = 0;

  HostWindow() = default;
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow() {
    if (resize_pending != 0) g_source_remove(resize_pending);
  }
};

struct Host::Impl {
  config::AppConfig config;
  HostOptions options;
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows;
  CommandHandler commands;
  WindowEventHandler window_events;
  ButtonHandler buttons;
  NonceSource nonce = random_nonce;
  unsigned refused_navigations = 0;

  HostWindow* find(std::string_view label) const;
};

// main_thread.gtk.cpp
// Remembers the calling thread as the one that owns GTK and WebKit (the host's creator).
void mark_main_thread();
bool on_main_thread();
// Stops a debug build where GTK or WebKit would be entered off the main thread; a release build
// says so in the log.
#ifdef NDEBUG
#define CORVANE_ON_MAIN_THREAD()                                                       \
  do {                                                                                 \
    if (!::corvane::platform::on_main_thread()) g_critical("%s: off the main thread", G_STRFUNC); \
  } while (false)
#else
#define CORVANE_ON_MAIN_THREAD() g_assert(::corvane::platform::on_main_thread())
#endif
// Runs `work` on the main thread: at once when called there inside the loop, else queued for it.
void invoke_on_main(std::function<void()> work);

// scheme.gtk.cpp: serves the application origin from the asset table.
void register_app_scheme(Host::Impl& host);

// window.gtk.cpp
std::unique_ptr<HostWindow> create_window(Host::Impl& host, const config::WindowDefinition& definition);
void destroy_window(HostWindow& window);
// Starts loading the window's page.
void load_page(HostWindow& window);
void show_window(HostWindow& window);
void hide_window(HostWindow& window);
void focus_window(HostWindow& window);
void start_dragging(HostWindow& window);

// ipc.gtk.cpp: commands in, events out.
void attach_commands(HostWindow& window);
void emit_to(HostWindow& window, std::string_view event, const std::string& payload_json);

// menu.gtk.cpp: a menu bar above the window's web view.
void attach_menu(HostWindow& window, std::vector<Submenu> menu, MenuHandler handler);
bool replace_menu_item(HostWindow& window, std::string_view id, const MenuItem& item);

// theme.gtk.cpp: the window's own parts in the page's light or dark choice, leaving the
// screen-wide setting (and so the other windows' pages) to the desktop.
void set_window_theme(HostWindow& window, WindowTheme theme);

// drop.gtk.cpp: the system's file drag-and-drop as page events.
void attach_drop(HostWindow& window);

}  // namespace corvane::platform
