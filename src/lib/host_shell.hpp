// The commands' view of the desktop, carried out by the web-view host: events to every page and
// the tray tooltip from any thread; the window operations of the commands that run at once and
// the shell's window handlers on the main thread. Once the host is gone, everything here does
// nothing.
#pragma once

#include <memory>
#include <mutex>

#include "commands/app_shell.hpp"
#include "lib/tray/tray.hpp"
#include "platform/host.hpp"

namespace corvane {

class HostShell final : public commands::AppShell {
 public:
  HostShell(std::shared_ptr<Tray> tray, commands::PopoverFocusGuard* focus) : tray_(std::move(tray)), focus_(focus) {}

  void attach(platform::Host* host) {
    std::lock_guard lock(mu_);
    host_ = host;
  }
  // Called before the host goes away; later calls are dropped.
  void detach() { attach(nullptr); }

  void emit(std::string_view event, const json& payload) override;
  void set_tray_tooltip(std::string text) override;
  // The GTK chooser, shown from the host's main loop; none once the host is gone.
  platform::FolderChooser* folder_chooser() override;

  void set_updater(std::shared_ptr<const update::UpdaterComponent> updater) {
    std::lock_guard lock(mu_);
    updater_ = std::move(updater);
  }
  std::shared_ptr<const update::UpdaterComponent> updater() override {
    std::lock_guard lock(mu_);
    return updater_;
  }
  // Workspace mode: the workspace shown, in the taskbar, with the focus.
  bool show_workspace() override;
  // Tray mode: the workspace hidden and out of the taskbar, the popover hidden too.
  void close_to_menu_bar();
  void hide_window(std::string_view label) override;
  bool resize_window(std::string_view label, int width, int height) override;
  void place_popover(std::string_view label, const commands::PopoverAnchor& anchor) override;
  commands::PopoverFocusGuard* focus_guard() override { return focus_; }
  bool resize_popover(std::string_view label, int height) override;
  bool quit() override;

  // The window-event handler of every window: the popover hides when it loses the focus, and the
  // workspace's close request closes to the tray, or quits where the desktop shows no tray.
  void on_window_event(const std::string& label, platform::WindowEvent event);
  // A second start of the application: the workspace comes back unless a window is visible.
  void on_reopen();
  // The tray icon's click.
  void on_tray_click(const TrayEvent& event);
  // A tray came or went: the workspace's menu leaves to the tray or quits.
  void on_tray_shown(bool shown);

 private:
  // The host, for work on the main thread (where it is also detached).
  platform::Host* main_host() {
    std::lock_guard lock(mu_);
    return host_;
  }

  std::mutex mu_;
  platform::Host* host_ = nullptr;  // guarded by mu_
  std::shared_ptr<const update::UpdaterComponent> updater_;  // guarded by mu_
  std::shared_ptr<Tray> tray_;
  commands::PopoverFocusGuard* const focus_;
  bool quit_unless_tray_ = false;  // main thread: closed before the tray's answer, quit if it says none
  const std::unique_ptr<platform::FolderChooser> chooser_ = platform::make_gtk_folder_chooser();
};

}  // namespace corvane
