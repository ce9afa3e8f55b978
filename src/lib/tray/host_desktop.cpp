/*
 * Turns the window and monitor geometry the host reports into the types the placement rules take,
 * passing on a missing answer as none.
 */
#include "lib/tray/host_desktop.hpp"

namespace corvane {

namespace {

MonitorFrame frame_of(const platform::MonitorGeometry& m) {
  return {m.x, m.y, m.width, m.height, double(std::max(m.scale, 1))};
}

}  // namespace

std::optional<std::pair<double, double>> HostDesktop::window_size(std::string_view label) {
  auto size = host_.window_size(label);
  if (!size) return std::nullopt;
  return std::pair{double(size->first), double(size->second)};
}

std::optional<MonitorFrame> HostDesktop::window_monitor(std::string_view label) {
  auto monitor = host_.window_monitor(label);
  if (!monitor) return std::nullopt;
  return frame_of(*monitor);
}

Screen HostDesktop::screen() {
  Screen screen;
  for (const auto& m : host_.monitors()) {
    screen.monitors.push_back(frame_of(m));
    // Pushed in step with the frame above: the placement rules find a monitor's work area by the
    // monitor's own index.
    screen.work_areas.push_back({m.work_x, m.work_y, m.work_width, m.work_height});
  }
  if (auto primary = host_.primary_monitor()) screen.primary = frame_of(*primary);
  return screen;
}

}  // namespace corvane
