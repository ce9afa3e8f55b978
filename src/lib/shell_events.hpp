// The shell's handlers of the desktop's own events: the app menu, the mouse's back and forward
// buttons, and corvane:// links. All run on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "platform/menu.hpp"
#include "wire/frame.hpp"

namespace corvane {

inline constexpr std::string_view kOpenSettingsEvent = "corvane://open-settings";
inline constexpr std::string_view kDeepLinkEvent = "corvane://deep-link";
inline constexpr std::string_view kNavBackEvent = "desktop:nav-back";
inline constexpr std::string_view kNavForwardEvent = "desktop:nav-forward";

// The app menu's item ids.
inline constexpr std::string_view kMenuCheckForUpdates = "app.check_for_updates";
inline constexpr std::string_view kMenuSettings = "app.settings";
inline constexpr std::string_view kMenuCloseToTray = "app.close_to_menu_bar";
// In its place where the desktop has no tray.
inline constexpr std::string_view kMenuQuit = "app.quit";

// What the handlers do to the windows and pages. Failures are silent.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  virtual bool has_window(std::string_view label) = 0;
  // The window has the keyboard focus.
  virtual bool is_active(std::string_view label) = 0;
  // Workspace mode; false when there is no workspace window.
  virtual bool show_workspace() = 0;
  // Tray mode.
  virtual void close_to_menu_bar() = 0;
  // Ends the application.
  virtual void quit() = 0;
  // To every page.
  virtual void emit(std::string_view event, const json& payload) = 0;
};

// The workspace window's menu bar: Corvane, Edit and Window. Its last Corvane item leaves the
// window: "Close to Tray" while the desktop shows the tray icon, else "Quit Corvane".
std::vector<platform::Submenu> app_menu(bool tray_shown);
// That last item, for a tray that came or went.
platform::MenuItem leave_item(bool tray_shown);

void on_menu_event(ShellWindows& windows, std::string_view id);
// Shows the workspace and tells the pages to open the settings, checking for updates when asked.
void open_settings(ShellWindows& windows, bool check_updates);

// The mouse's back (GTK button 8) and forward (9) buttons: while the workspace has the focus they
// become the pages' navigation events and the press is consumed (true); otherwise it goes on.
bool on_mouse_nav(ShellWindows& windows, unsigned button);

// The last corvane link among links the desktop opened, in its normal form; none without one.
std::optional<std::string> last_app_link(const std::vector<std::string>& links);
// Links opened: the last corvane link waits in `pending` until the workspace page takes it, and
// the workspace shows and hears it. Links of other schemes are ignored.
void on_links_opened(ShellWindows& windows, commands::GuardedText* pending, const std::vector<std::string>& links);

}  // namespace corvane
