// Where the popover goes: pure rules over monitor frames and sizes in logical points (origin at
// the top left of the main display, y growing downwards). The GTK side only reads the monitors
// and the window, and moves the window to the point these rules give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "commands/app_state.hpp"

namespace corvane {

inline constexpr std::int32_t kPopoverGap = 8;          // between icon and popover, and to the edges
inline constexpr std::int32_t kMinAnchorHeight = 20;
inline constexpr std::int32_t kFallbackAnchorHeight = 24;  // when the icon's rectangle is unusable
inline constexpr double kIconTolerance = 4;             // slack when testing the icon is on a monitor
inline constexpr std::int32_t kDefaultAnchorInset = 48;  // default anchor, left of the right edge
using commands::kPopoverWidth;
inline constexpr std::int32_t kFallbackPopoverHeight = 540;

// One monitor's whole frame (not its work area) in points, and its scale (never below 1).
struct MonitorFrame {
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
  bool operator==(const MonitorFrame&) const = default;
};

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct PopoverSize {
  std::int32_t width = 0, height = 0;
  bool operator==(const PopoverSize&) const = default;
};

// A rectangle in points.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// What the screen looks like right now: the monitors in the desktop's order and the primary one;
// and each monitor's work area (what the desktop's panels leave free), in the order of `monitors`.
// A monitor without a work area, or with one that does not overlap its frame, is free as a whole.
struct Screen {
  std::vector<MonitorFrame> monitors;
  std::optional<MonitorFrame> primary;
  std::vector<Rect> work_areas;
};

// A point value as an integer: nearest, halves away from zero, clamped to the signed 32-bit
// range; not a number gives 0.
std::int32_t round_point(double value);

// The monitor that contains the point; else the only one; else the nearest (the earlier one on a
// tie); none without monitors.
std::optional<MonitorFrame> monitor_for_point(std::span<const MonitorFrame> monitors, double x, double y);

// The popover's size from the window's size in points; 344 × 540 when unknown or empty.
PopoverSize popover_size(std::optional<std::pair<double, double>> window_size);

// Under the anchor point (x, y) of height h, or above it in the lower half of its monitor, kept
// 8 points inside that monitor (the primary one when the point is on none). Without any monitor:
// under the anchor, unclamped.
Point position_popover(const Screen& screen, PopoverSize size, std::int32_t x, std::int32_t y, std::int32_t h);

// Beside the point (x, y) of a click that came without the icon's rectangle, on the side away from
// the screen edge the tray's panel stands on: above the point for a panel at the bottom, below it
// for one at the top, to its right or left for one on the left or right. The panel's edge is the
// side on which the point lies outside its monitor's work area (the strip a panel reserves), else
// the monitor's edge nearest to the point. The popover keeps 8 points from the point and 8 points
// inside the work area. Without any monitor: under the point, unclamped.
Point place_at_point(const Screen& screen, PopoverSize size, std::int32_t x, std::int32_t y);

// As if an icon of height 24 stood at the top of `monitor`, 48 points left of its right edge;
// none without a monitor.
std::optional<Point> place_popover_default(const std::optional<MonitorFrame>& monitor, PopoverSize size);

// The monitor for the default placement: the window's own; for a window never shown, the one under
// the pointer, else the primary one, else the first.
std::optional<MonitorFrame> default_monitor(const std::optional<MonitorFrame>& window_monitor, const Screen& screen,
                                            const std::optional<std::pair<double, double>>& pointer);

// The icon's rectangle as a tray host reports it, in device pixels.
struct IconRect {
  double left = 0, top = 0, width = 0, height = 0;
};

// The anchor for a click at (x, y) in points: under the icon when its rectangle is usable on the
// monitor (converted with that monitor's scale), else at the click, at the monitor's top. Without a
// rectangle at all, the click point itself; the default placement when the tray host reported no
// point (`reported` false: it sends (0, 0)).
commands::PopoverAnchor choose_anchor(const std::optional<IconRect>& icon, double x, double y,
                                      const std::optional<MonitorFrame>& monitor, bool reported = true);

// Where a popover of `size` goes for a stored anchor: under the icon or beside the click point by
// their values, every other kind by the default rule on `default_on`.
std::optional<Point> place_for_anchor(const commands::PopoverAnchor& anchor, const Screen& screen, PopoverSize size,
                                      const std::optional<MonitorFrame>& default_on);

// The tallest popover that fits, 8 points from either end, into the work area of the monitor
// where `anchor` places it (the default rule's on `default_on`); none without a monitor.
std::optional<std::int32_t> popover_height_limit(const commands::PopoverAnchor& anchor, const Screen& screen,
                                                 const std::optional<MonitorFrame>& default_on);

}  // namespace corvane
