// The popover's view of the desktop carried out by the GTK host: the thin adapter between the
// placement rules and the real windows and monitors. Main thread only.
#pragma once

#include "lib/tray/popover.hpp"
#include "platform/host.hpp"

namespace corvane {

class HostDesktop final : public PopoverDesktop {
 public:
  explicit HostDesktop(platform::Host& host) : host_(host) {}

  bool has_window(std::string_view label) override { return host_.has_window(label); }
  bool is_visible(std::string_view label) override { return host_.is_visible(label); }
  void hide(std::string_view label) override { host_.hide(label); }
  void show_focused(std::string_view label) override { host_.present(label); }
  void move(std::string_view label, Point to) override { host_.move(label, to.x, to.y); }
  bool resize(std::string_view label, int width, int height) override { return host_.resize(label, width, height); }
  std::optional<std::pair<double, double>> window_size(std::string_view label) override;
  double window_scale(std::string_view label) override { return host_.window_scale(label); }
  std::optional<MonitorFrame> window_monitor(std::string_view label) override;
  Screen screen() override;
  std::optional<std::pair<double, double>> pointer() override { return host_.pointer_position(); }
  void emit(std::string_view event) override { host_.emit_all(event, "null"); }

 private:
  platform::Host& host_;
};

}  // namespace corvane
