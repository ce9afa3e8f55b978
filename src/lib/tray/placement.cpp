#include "lib/tray/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

using Limits = std::numeric_limits<std::int32_t>;

std::int32_t clamp_to(std::int32_t v, std::int32_t low, std::int32_t high) {
  // The lower bound wins when the window does not fit.
  return std::max(low, std::min(v, std::max(high, low)));
}

// Integer steps saturate rather than wrap: coordinates come from the desktop and may be anything.
std::int32_t sat(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, Limits::min(), Limits::max()));
}

struct Area {
  std::int32_t x, y, w, h;
};

Area area_of(const MonitorFrame& m) { return {round_point(m.x), round_point(m.y), round_point(m.width), round_point(m.height)}; }

std::int32_t clamp_left(std::int64_t left, const Area& a, PopoverSize size) {
  return clamp_to(sat(left), sat(std::int64_t(a.x) + kPopoverGap),
                  sat(std::int64_t(a.x) + a.w - size.width - kPopoverGap));
}

std::int32_t clamp_top(std::int64_t top, const Area& a, PopoverSize size) {
  return clamp_to(sat(top), sat(std::int64_t(a.y) + kPopoverGap),
                  sat(std::int64_t(a.y) + a.h - size.height - kPopoverGap));
}

}  // namespace

std::int32_t round_point(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  if (r <= double(Limits::min())) return Limits::min();
  if (r >= double(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(r);
}

std::optional<MonitorFrame> monitor_for_point(std::span<const MonitorFrame> monitors, double x, double y) {
  for (const MonitorFrame& m : monitors)
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return m;
  if (monitors.empty()) return std::nullopt;
  if (monitors.size() == 1) return monitors.front();
  std::optional<MonitorFrame> best;
  double best_distance = 0;
  for (const MonitorFrame& m : monitors) {
    const double dx = std::max({x - (m.x + m.width), m.x - x, 0.0});
    const double dy = std::max({y - (m.y + m.height), m.y - y, 0.0});
    const double d = dx * dx + dy * dy;
    if (!best || d < best_distance) {
      best = m;
      best_distance = d;
    }
  }
  return best;
}

PopoverSize popover_size(std::optional<std::pair<double, double>> window_size) {
  if (!window_size) return {kPopoverWidth, kFallbackPopoverHeight};
  const PopoverSize size{round_point(window_size->first), round_point(window_size->second)};
  if (size.width == 0 || size.height == 0) return {kPopoverWidth, kFallbackPopoverHeight};
  return size;
}

Point position_popover(const Screen& screen, PopoverSize size, std::int32_t x, std::int32_t y, std::int32_t h) {
  const std::int64_t left = std::int64_t(x) - size.width / 2;
  std::optional<MonitorFrame> monitor = monitor_for_point(screen.monitors, x, y);
  if (!monitor) monitor = screen.primary;
  if (!monitor) return {sat(left), sat(std::int64_t(y) + h + kPopoverGap)};
  const Area a = area_of(*monitor);
  const std::int64_t top = y < std::int64_t(a.y) + a.h / 2 ? std::int64_t(y) + h + kPopoverGap
                                                           : std::int64_t(y) - size.height - kPopoverGap;
  return {clamp_left(left, a, size), clamp_top(top, a, size)};
}

std::optional<Point> place_popover_default(const std::optional<MonitorFrame>& monitor, PopoverSize size) {
  if (!monitor) return std::nullopt;
  const std::int32_t right = round_point(monitor->x + monitor->width);
  const Area a = area_of(*monitor);
  const std::int64_t left = std::int64_t(right) - kDefaultAnchorInset - size.width / 2;
  const std::int64_t top = a.y < std::int64_t(a.y) + a.h / 2 ? std::int64_t(a.y) + kFallbackAnchorHeight + kPopoverGap
                                                             : std::int64_t(a.y) - size.height - kPopoverGap;
  return Point{clamp_left(left, a, size), clamp_top(top, a, size)};
}

std::optional<MonitorFrame> default_monitor(const std::optional<MonitorFrame>& window_monitor, const Screen& screen,
                                            const std::optional<std::pair<double, double>>& pointer) {
  if (window_monitor) return window_monitor;
  if (pointer) {
    for (const MonitorFrame& m : screen.monitors)
      if (pointer->first >= m.x && pointer->first < m.x + m.width && pointer->second >= m.y &&
          pointer->second < m.y + m.height)
        return m;
  }
  if (screen.primary) return screen.primary;
  if (!screen.monitors.empty()) return screen.monitors.front();
  return std::nullopt;
}

commands::PopoverAnchor choose_anchor(const std::optional<IconRect>& icon, double x, double y,
                                      const std::optional<MonitorFrame>& monitor) {
  if (!icon) return commands::AnchorDefault{};
  const double scale = monitor ? std::max(monitor->scale, 1.0) : 1.0;
  const double left = icon->left / scale, top = icon->top / scale;
  const double width = icon->width / scale, height = icon->height / scale;
  const double centre = left + width * 0.5;
  const bool on_monitor =
      !monitor || (centre >= monitor->x - kIconTolerance && centre <= monitor->x + monitor->width + kIconTolerance &&
                   top >= monitor->y - kIconTolerance && top <= monitor->y + monitor->height + kIconTolerance);
  if (width > 0 && height > 0 && on_monitor)
    return commands::AnchorUnderIcon{round_point(centre), round_point(top),
                                     std::max(round_point(height), kMinAnchorHeight)};
  return commands::AnchorUnderIcon{round_point(x), monitor ? round_point(monitor->y) : round_point(y),
                                   kFallbackAnchorHeight};
}

std::optional<Point> place_for_anchor(const commands::PopoverAnchor& anchor, const Screen& screen, PopoverSize size,
                                      const std::optional<MonitorFrame>& default_on) {
  if (const auto* under = std::get_if<commands::AnchorUnderIcon>(&anchor))
    return position_popover(screen, size, under->x, under->y, under->height);
  return place_popover_default(default_on, size);
}

}  // namespace corvane
