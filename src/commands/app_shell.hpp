// What the commands may ask of the desktop around them. The application implements it over the
// web-view host; tests implement it to watch what a command did.
#pragma once

#include <string>

#include "commands/login_item.hpp"
#include "platform/folder_chooser.hpp"
#include "rpc/event_sink.hpp"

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

  // Where launch at login is managed: this process's executable and the user's config folder.
  virtual LoginItemPlace login_item_place() { return current_login_item_place(); }
};

}  // namespace corvane::commands
