// What the commands may ask of the desktop around them. The application implements it over the
// web-view host; tests implement it to watch what a command did.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "commands/login_item.hpp"
#include "commands/app_state.hpp"
#include "platform/folder_chooser.hpp"
#include "rpc/event_sink.hpp"
#include "update/updater.hpp"

namespace corvane::commands {

// The tray icon's id among the application's tray icons.
inline constexpr std::string_view kTrayId = "corvane-tray";

class AppShell : public EventSink {
 public:
  // emit (from EventSink) delivers an event to every window; callable from any thread, failures
  // are dropped.

  // Sets the tray icon's tooltip. Callable from any thread; the change is carried out on the main
  // thread. Without a tray icon nothing happens and nothing is reported.
  virtual void set_tray_tooltip(std::string text) = 0;

  // The system's folder chooser; none where no desktop can show one.
  virtual platform::FolderChooser* folder_chooser() { return nullptr; }

  // The updater component that setup registered; none before that, or where there is none.
  virtual std::shared_ptr<const update::UpdaterComponent> updater() { return nullptr; }
  // Window operations for the commands that run at once, on the main thread. Their failures are
  // silent. Without a desktop they do nothing.

  // Shows the workspace window and gives it the focus; false when there is no such window.
  virtual bool show_workspace() { return false; }
  virtual void hide_window(std::string_view /*label*/) {}
  // Sets a window's size in points; false when it cannot be set.
  virtual bool resize_window(std::string_view /*label*/, int /*width*/, int /*height*/) { return false; }
  // Moves the window to where `anchor` puts the popover.
  virtual void place_popover(std::string_view /*label*/, const PopoverAnchor& /*anchor*/) {}
  // The popover's state; none where there is no popover.
  virtual PopoverFocusGuard* focus_guard() { return nullptr; }
  // The popover's page asks for `height` points (already within 160 to 640): sets the window's
  // size and places it again from the stored anchor; false when the size cannot be set.
  virtual bool resize_popover(std::string_view label, int height) {
    if (!resize_window(label, kPopoverWidth, height)) return false;
    PopoverFocusGuard* guard = focus_guard();
    place_popover(label, guard != nullptr ? guard->anchor() : PopoverAnchor{});
    return true;
  }
  // Asks the event loop to end the application with exit status 0; false when it cannot be asked.
  virtual bool quit() { return false; }

  // Writes a line to the application's log (its standard error), for what a person may need to
  // look up later: the reason behind a sentence that the window keeps short. Callable from any
  // thread.
  virtual void log_line(std::string_view line) {
    const std::string text = "corvane-desktop: " + std::string(line) + "\n";
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
  }

  // Where launch at login is managed: this process's executable and the user's config folder.
  virtual LoginItemPlace login_item_place() { return current_login_item_place(); }
};

}  // namespace corvane::commands
