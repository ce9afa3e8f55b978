// The tray icon. For now it only keeps its tooltip and shows nothing: the icon itself, its clicks
// and the popover placement come with the tray. Used on the main thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

class Tray {
 public:
  // The tooltip until the first snapshot replaces it.
  static constexpr std::string_view kInitialTooltip = "Corvane";

  void set_tooltip(std::string text) {
    std::lock_guard lock(mu_);
    tooltip_ = std::move(text);
  }
  std::string tooltip() const {
    std::lock_guard lock(mu_);
    return tooltip_;
  }

 private:
  mutable std::mutex mu_;
  std::string tooltip_{kInitialTooltip};  // guarded by mu_
};

}  // namespace corvane
