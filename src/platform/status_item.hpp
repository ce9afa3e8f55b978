#pragma once
// The tray icon as a StatusNotifierItem on the session bus, registered with the desktop's
// org.kde.StatusNotifierWatcher (again whenever a watcher appears), and followed as the watcher
// comes and goes. The item has no menu: both clicks go to the application. Main thread only.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "wire/result.hpp"

namespace corvane::platform {

enum class StatusClick { Primary, Secondary };

struct StatusItemOptions {
  std::string id;
  std::string tooltip;                   // also the item's title
  std::span<const unsigned char> png;    // the icon, decoded once into the item's pixmap
  std::string icon_name;                 // for hosts that prefer a themed icon; may be empty
  std::string icon_theme_path;           // where `icon_name` is installed; may be empty
  // A click with the pointer position the tray host reports (device pixels).
  std::function<void(StatusClick, int x, int y)> on_click;
  // The desktop's watcher came (true) or went (false): whether the item shows anywhere. Called on
  // the main thread, first soon after the item is created.
  std::function<void(bool shown)> on_shown;
};

class StatusItem {
 public:
  // Without a session bus the item exists but shows nowhere; that is no failure. The error is a
  // failure to put the item on a working bus.
  static Result<std::unique_ptr<StatusItem>, std::string> create(StatusItemOptions options);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  void set_tooltip(std::string text);
  // While held the item offers no tooltip (its title stays): the tray draws it beside the icon,
  // over whatever the application opened there.
  void hold_tooltip(bool held);
  // The bus name under which the item is reachable; empty without a bus.
  std::string bus_name() const;
  // A watcher owns its name on the session bus, so a tray shows the item; false without a bus.
  bool shown() const;
  // Whether `shown` is an answer yet: the bus tells whether a watcher runs a moment after the item
  // is created (at once without a bus).
  bool settled() const;

  struct Impl;

 private:
  explicit StatusItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The object path of the item on its connection.
inline constexpr const char* kStatusItemPath = "/StatusNotifierItem";

}  // namespace corvane::platform
