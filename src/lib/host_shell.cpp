#include "lib/host_shell.hpp"

#include "lib/shell_events.hpp"
#include "lib/tray/host_desktop.hpp"

namespace corvane {

void HostShell::emit(std::string_view event, const json& payload) {
  std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(mu_);
  if (host_ != nullptr) host_->emit_all(event, std::move(text));
}

void HostShell::set_tray_tooltip(std::string text) {
  std::lock_guard lock(mu_);
  if (host_ == nullptr) return;
  // The tray belongs to the main thread; the shared pointer keeps it for a late run.
  host_->run_on_main([tray = tray_, text = std::move(text)]() mutable { tray->set_tooltip(std::move(text)); });
}

platform::FolderChooser* HostShell::folder_chooser() {
  std::lock_guard lock(mu_);
  return host_ != nullptr ? chooser_.get() : nullptr;
}

bool HostShell::show_workspace() {
  platform::Host* host = main_host();
  if (host == nullptr || !host->has_window(kWorkspaceWindow)) return false;
  host->set_skip_taskbar(kWorkspaceWindow, false);
  host->present(kWorkspaceWindow);
  return true;
}

void HostShell::close_to_menu_bar() {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  host->hide(kWorkspaceWindow);
  // What stands for leaving the taskbar and hiding the whole application.
  host->set_skip_taskbar(kWorkspaceWindow, true);
  host->hide(kPopoverWindow);
}

void HostShell::hide_window(std::string_view label) {
  if (platform::Host* host = main_host()) host->hide(label);
}

bool HostShell::resize_window(std::string_view label, int width, int height) {
  platform::Host* host = main_host();
  return host != nullptr && host->resize(label, width, height);
}

void HostShell::place_popover(std::string_view label, const commands::PopoverAnchor& anchor) {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  HostDesktop desktop(*host);
  corvane::place_popover(desktop, label, anchor);
}

bool HostShell::resize_popover(std::string_view label, int height) {
  platform::Host* host = main_host();
  if (host == nullptr) return false;
  HostDesktop desktop(*host);
  return corvane::resize_popover(desktop, label, height, focus_ != nullptr ? focus_->anchor() : commands::PopoverAnchor{});
}

bool HostShell::quit() {
  platform::Host* host = main_host();
  if (host == nullptr) return false;
  host->quit();
  return true;
}

void HostShell::on_window_event(const std::string& label, platform::WindowEvent event) {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  if (label == kPopoverWindow && event == platform::WindowEvent::FocusGained) {
    tray_->popover_open(true);
  } else if (label == kPopoverWindow && event == platform::WindowEvent::FocusLost) {
    if (focus_ != nullptr) focus_->set_hidden_at(system_clock().now());
    host->hide(kPopoverWindow);
    tray_->popover_open(false);
  } else if (label == kPopoverWindow && event == platform::WindowEvent::CloseRequested) {
    host->hide(kPopoverWindow);
  } else if (label == kPopoverWindow && event == platform::WindowEvent::Resized) {
    // Placed by the size it had when the page asked for a new one: the new size may only arrive
    // now, or not be the one asked for. A popover above a panel at the bottom must end above it.
    place_popover(kPopoverWindow, focus_ != nullptr ? focus_->anchor() : commands::PopoverAnchor{});
  } else if (label == kWorkspaceWindow && event == platform::WindowEvent::CloseRequested) {
    // Hidden with no tray to bring it back, the application could not be reached or ended. Closed
    // before the desktop has said whether it has a tray (a busy machine, a close right after the
    // start), the window goes now and the answer decides.
    if (tray_->shown()) {
      close_to_menu_bar();
    } else if (!tray_->settled()) {
      close_to_menu_bar();
      quit_unless_tray_ = true;
    } else {
      host->quit();
    }
  }
}

void HostShell::on_reopen() {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  if (host->is_visible(kWorkspaceWindow) || host->is_visible(kPopoverWindow)) return;
  show_workspace();
}

void HostShell::on_tray_shown(bool shown) {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  host->replace_menu_item(kWorkspaceWindow, shown ? kMenuQuit : kMenuCloseToTray, leave_item(shown));
  if (std::exchange(quit_unless_tray_, false) && !shown) host->quit();
}

void HostShell::on_tray_click(const TrayEvent& event) {
  platform::Host* host = main_host();
  if (host == nullptr) return;
  HostDesktop desktop(*host);
  corvane::on_tray_click(event, desktop, focus_, system_clock());
}

}  // namespace corvane
