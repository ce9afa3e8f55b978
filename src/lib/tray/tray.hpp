// The tray icon: its tooltip, and the StatusNotifierItem that shows it where the desktop has a
// tray. Used on the main thread (the tooltip may be read from any thread).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "lib/tray/popover.hpp"
#include "platform/status_item.hpp"
#include "wire/result.hpp"

namespace corvane {

// The embedded 32 × 32 monochrome PNG.
std::span<const unsigned char> tray_icon_png();

class Tray {
 public:
  // The tooltip until the first snapshot replaces it.
  static constexpr std::string_view kInitialTooltip = "Corvane";

  void set_tooltip(std::string text);
  std::string tooltip() const;
  // The open popover stands where the tray draws the icon's tooltip: none is offered meanwhile.
  void popover_open(bool open) {
    if (item_) item_->hold_tooltip(open);
  }

  // The item on the session bus; none before build_tray.
  const platform::StatusItem* item() const { return item_.get(); }
  // A tray on the desktop shows the icon (a status notifier watcher runs on the session bus).
  // Without one, nothing but the application's own windows reaches it.
  bool shown() const { return item_ && item_->shown(); }
  // Whether the desktop has answered yet if it has a tray (no item yet: nothing to wait for).
  bool settled() const { return !item_ || item_->settled(); }

 private:
  friend Result<void, std::string> build_tray(Tray& tray, std::function<void(const TrayEvent&)> on_click,
                                             std::function<void(bool shown)> on_shown);
  mutable std::mutex mu_;
  std::string tooltip_{kInitialTooltip};  // guarded by mu_
  std::unique_ptr<platform::StatusItem> item_;
};

// Puts the icon on the session bus with the current tooltip; clicks arrive as up-clicks with the
// pointer position and no icon rectangle. No session bus or no tray host is no failure; the error
// is a bus that refuses the item. `on_shown` hears each time a tray appears or goes away (main
// thread).
Result<void, std::string> build_tray(Tray& tray, std::function<void(const TrayEvent&)> on_click,
                                     std::function<void(bool shown)> on_shown = nullptr);

}  // namespace corvane
