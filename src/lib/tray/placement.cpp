/*
 * Decides where the popover stands and how tall it may be, without touching a window or keeping
 * state. A click first becomes an anchor in choose_anchor; place_for_anchor and
 * popover_height_limit later resolve that anchor against the screen they are given. Each rule
 * picks a monitor, computes a raw corner in 64-bit integers, then clamps it with clamp_left and
 * clamp_top, which saturate to 32 bits. Fractional points enter the integer arithmetic through
 * round_point.
 */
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

// A frame or work area in whole points; x + w and y + h are the first column and row past it.
struct Area {
  std::int32_t x, y, w, h;
};

// Position and size are rounded separately, so the far edge can shift by a point: x 0.5 with width
// 1.5 becomes 1 and 2, ending at 3 rather than 2.
Area area_of(const MonitorFrame& m) { return {round_point(m.x), round_point(m.y), round_point(m.width), round_point(m.height)}; }

// On an area from 0 to 1920, a popover 344 wide may start from 8 to 1568 (1920 - 344 - 8), so a
// left of 1700 becomes 1568.
std::int32_t clamp_left(std::int64_t left, const Area& a, PopoverSize size) {
  return clamp_to(sat(left), sat(std::int64_t(a.x) + kPopoverGap),
                  sat(std::int64_t(a.x) + a.w - size.width - kPopoverGap));
}

// A popover too tall for the area keeps its top in view: 600 in a height of 500 gives an upper
// limit of -108, and the lower one, 8, is used.
std::int32_t clamp_top(std::int64_t top, const Area& a, PopoverSize size) {
  return clamp_to(sat(top), sat(std::int64_t(a.y) + kPopoverGap),
                  sat(std::int64_t(a.y) + a.h - size.height - kPopoverGap));
}

// The index of the monitor monitor_for_point picks.
std::optional<std::size_t> monitor_index_for_point(std::span<const MonitorFrame> monitors, double x, double y) {
  // The far edges are exclusive, so a point on the border of two adjoining monitors belongs to the
  // one that starts there. Where frames overlap, the earlier monitor is taken.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorFrame& m = monitors[i];
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return i;
  }
  if (monitors.empty()) return std::nullopt;
  if (monitors.size() == 1) return 0;
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorFrame& m = monitors[i];
    // Zero on an axis where the point is within the monitor's span, else the gap to the nearer
    // side: x = 2000 beside a monitor ending at 1920 gives 80. Squares are enough for comparing
    // distances.
    const double dx = std::max({x - (m.x + m.width), m.x - x, 0.0});
    const double dy = std::max({y - (m.y + m.height), m.y - y, 0.0});
    const double d = dx * dx + dy * dy;
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The monitor's work area within its frame, rounded; the whole frame when it has none that
// overlaps.
Area work_area_of(const Screen& screen, std::size_t index, const Area& frame) {
  if (index >= screen.work_areas.size()) return frame;
  const Rect& r = screen.work_areas[index];
  // Intersects work area and frame by their edges. In a 1920 × 1080 frame at the origin, a work
  // area starting at y = 32 with height 1048 gives top 32 and bottom 1080.
  const std::int64_t left = std::max<std::int64_t>(round_point(r.x), frame.x);
  const std::int64_t top = std::max<std::int64_t>(round_point(r.y), frame.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(round_point(r.x)) + round_point(r.width),
                                                    std::int64_t(frame.x) + frame.w);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(round_point(r.y)) + round_point(r.height),
                                                     std::int64_t(frame.y) + frame.h);
  // Areas that merely touch count as no overlap, which also keeps the sizes below positive.
  if (right <= left || bottom <= top) return frame;
  return {sat(left), sat(top), sat(right - left), sat(bottom - top)};
}

// The screen edge a tray's panel stands on.
enum class Edge { Top, Bottom, Left, Right };

// The edge whose panel the point (x, y) lies in: a side on which the point is outside the work
// area; else (or between two such sides, at a corner) the nearest of those edges of the frame.
Edge panel_edge(std::int64_t x, std::int64_t y, const Area& frame, const Area& work) {
  // Both arrays follow the order of Edge, because the winning index is cast to it. The - 1 makes
  // the last row or column inside the frame distance 0, like the first one.
  const std::int64_t to_edge[] = {
      y - frame.y,                              // top
      std::int64_t(frame.y) + frame.h - 1 - y,  // bottom
      x - frame.x,                              // left
      std::int64_t(frame.x) + frame.w - 1 - x,  // right
  };
  const bool outside[] = {
      y < work.y,
      y >= std::int64_t(work.y) + work.h,
      x < work.x,
      x >= std::int64_t(work.x) + work.w,
  };
  const bool any_outside = outside[0] || outside[1] || outside[2] || outside[3];
  int best = -1;
  for (int edge = 0; edge < 4; ++edge) {
    // A reserved strip outweighs mere nearness. With a work area of 1920 × 1040 in a 1080 high
    // frame, (1915, 1050) is 4 from the right edge and 29 from the bottom, yet only the bottom
    // side is outside, so Bottom wins.
    if (any_outside && !outside[edge]) continue;
    if (best < 0 || to_edge[edge] < to_edge[best]) best = edge;
  }
  // An edge has been chosen by now: either some side is outside and was compared, or none is and
  // all four were.
  return static_cast<Edge>(best);
}

}  // namespace

std::int32_t round_point(double value) {
  // Tested first because a NaN fails both range checks below and would reach the cast, which is
  // undefined for it. Those checks catch the infinities too.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  if (r <= double(Limits::min())) return Limits::min();
  if (r >= double(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(r);
}

std::optional<MonitorFrame> monitor_for_point(std::span<const MonitorFrame> monitors, double x, double y) {
  const auto index = monitor_index_for_point(monitors, x, y);
  if (!index) return std::nullopt;
  return monitors[*index];
}

PopoverSize popover_size(std::optional<std::pair<double, double>> window_size) {
  if (!window_size) return {kPopoverWidth, kFallbackPopoverHeight};
  const PopoverSize size{round_point(window_size->first), round_point(window_size->second)};
  // Tested after rounding, so a width of 0.4 counts as empty. One empty side replaces both
  // dimensions.
  if (size.width == 0 || size.height == 0) return {kPopoverWidth, kFallbackPopoverHeight};
  return size;
}

// With a 1920 × 1080 monitor at the origin, a 344 × 540 popover and an anchor at (1800, 0) of
// height 24, the left of 1628 is clamped to 1568 and the top is 0 + 24 + 8 = 32.
Point position_popover(const Screen& screen, PopoverSize size, std::int32_t x, std::int32_t y, std::int32_t h) {
  const std::int64_t left = std::int64_t(x) - size.width / 2;
  std::optional<MonitorFrame> monitor = monitor_for_point(screen.monitors, x, y);
  if (!monitor) monitor = screen.primary;
  if (!monitor) return {sat(left), sat(std::int64_t(y) + h + kPopoverGap)};
  const Area a = area_of(*monitor);
  // y is the anchor's top edge, so its height counts only when the popover goes below.
  const std::int64_t top = y < std::int64_t(a.y) + a.h / 2 ? std::int64_t(y) + h + kPopoverGap
                                                           : std::int64_t(y) - size.height - kPopoverGap;
  return {clamp_left(left, a, size), clamp_top(top, a, size)};
}

Point place_at_point(const Screen& screen, PopoverSize size, std::int32_t x, std::int32_t y) {
  std::optional<std::size_t> index = monitor_index_for_point(screen.monitors, x, y);
  std::optional<MonitorFrame> monitor;
  if (index) monitor = screen.monitors[*index];
  else monitor = screen.primary;
  if (!monitor) return {sat(std::int64_t(x) - size.width / 2), sat(std::int64_t(y) + kPopoverGap)};
  const Area frame = area_of(*monitor);
  // The index is none only when the monitor list is empty; the primary monitor then stands in and,
  // having no index to look a work area up by, counts as free as a whole.
  const Area work = index ? work_area_of(screen, *index, frame) : frame;
  std::int64_t left = 0, top = 0;
  switch (panel_edge(x, y, frame, work)) {
    case Edge::Bottom:
      left = std::int64_t(x) - size.width / 2;
      top = std::int64_t(y) - kPopoverGap - size.height;
      break;
    case Edge::Top:
      left = std::int64_t(x) - size.width / 2;
      top = std::int64_t(y) + kPopoverGap;
      break;
    case Edge::Left:
      left = std::int64_t(x) + kPopoverGap;
      top = std::int64_t(y) - size.height / 2;
      break;
    case Edge::Right:
      left = std::int64_t(x) - kPopoverGap - size.width;
      top = std::int64_t(y) - size.height / 2;
      break;
  }
  // Clamping to the work area can move the popover further from the click. For a click at (1700,
  // 1060) over a bottom panel that leaves 1040 rows, a 540 high popover gets top 512, then 492,
  // which is 8 above the panel.
  return {clamp_left(left, work, size), clamp_top(top, work, size)};
}

std::optional<Point> place_popover_default(const std::optional<MonitorFrame>& monitor, PopoverSize size) {
  if (!monitor) return std::nullopt;
  // Rounds the sum once instead of adding the rounded position and width, which could be a point
  // off.
  const std::int32_t right = round_point(monitor->x + monitor->width);
  const Area a = area_of(*monitor);
  const std::int64_t left = std::int64_t(right) - kDefaultAnchorInset - size.width / 2;
  // The frame's own top is the anchor, so the popover goes below it on a monitor at least 2 points
  // high. At 1920 × 1080 and width 344, the left of 1700 is clamped to 1568 and the top is 32.
  const std::int64_t top = a.y < std::int64_t(a.y) + a.h / 2 ? std::int64_t(a.y) + kFallbackAnchorHeight + kPopoverGap
                                                             : std::int64_t(a.y) - size.height - kPopoverGap;
  return Point{clamp_left(left, a, size), clamp_top(top, a, size)};
}

std::optional<MonitorFrame> default_monitor(const std::optional<MonitorFrame>& window_monitor, const Screen& screen,
                                            const std::optional<std::pair<double, double>>& pointer) {
  if (window_monitor) return window_monitor;
  // Only a monitor that really contains the pointer counts; unlike monitor_for_point, this does
  // not settle for the nearest.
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
                                      const std::optional<MonitorFrame>& monitor, bool reported) {
  if (!icon) {
    if (!reported) return commands::AnchorDefault{};
    return commands::AnchorAtPoint{round_point(x), round_point(y)};
  }
  // The floor of 1 keeps the divisions below from a zero or negative scale. At scale 2, an icon at
  // left 3600 and 48 wide becomes 1800 and 24, with its centre at 1812.
  const double scale = monitor ? std::max(monitor->scale, 1.0) : 1.0;
  const double left = icon->left / scale, top = icon->top / scale;
  const double width = icon->width / scale, height = icon->height / scale;
  const double centre = left + width * 0.5;
  // Tests the middle of the icon's top edge, not the whole rectangle, so a top of -3 on a monitor
  // starting at 0 still passes. Without a monitor, a positive size is enough.
  const bool on_monitor =
      !monitor || (centre >= monitor->x - kIconTolerance && centre <= monitor->x + monitor->width + kIconTolerance &&
                   top >= monitor->y - kIconTolerance && top <= monitor->y + monitor->height + kIconTolerance);
  if (width > 0 && height > 0 && on_monitor)
    return commands::AnchorUnderIcon{round_point(centre), round_point(top),
                                     std::max(round_point(height), kMinAnchorHeight)};
  // Still an anchor under an icon, with the click's x and an assumed height, so that
  // position_popover treats it like a real one.
  return commands::AnchorUnderIcon{round_point(x), monitor ? round_point(monitor->y) : round_point(y),
                                   kFallbackAnchorHeight};
}

std::optional<Point> place_for_anchor(const commands::PopoverAnchor& anchor, const Screen& screen, PopoverSize size,
                                      const std::optional<MonitorFrame>& default_on) {
  if (const auto* under = std::get_if<commands::AnchorUnderIcon>(&anchor))
    return position_popover(screen, size, under->x, under->y, under->height);
  if (const auto* at = std::get_if<commands::AnchorAtPoint>(&anchor)) return place_at_point(screen, size, at->x, at->y);
  // The one case that can give none: the default rule without a monitor.
  return place_popover_default(default_on, size);
}

std::optional<std::int32_t> popover_height_limit(const commands::PopoverAnchor& anchor, const Screen& screen,
                                                 const std::optional<MonitorFrame>& default_on) {
  std::optional<std::size_t> index;
  std::optional<MonitorFrame> monitor;
  const auto* under = std::get_if<commands::AnchorUnderIcon>(&anchor);
  const auto* at = std::get_if<commands::AnchorAtPoint>(&anchor);
  if (under != nullptr || at != nullptr) {
    const std::int32_t x = under != nullptr ? under->x : at->x, y = under != nullptr ? under->y : at->y;
    index = monitor_index_for_point(screen.monitors, x, y);
    // The same choice the placement functions make, so the limit belongs to the monitor the
    // popover will stand on.
    monitor = index ? std::optional(screen.monitors[*index]) : screen.primary;
  } else if (default_on) {
    monitor = default_on;
    // The default monitor comes without an index, so it is looked up by equal frame and scale to
    // reach its work area. Without a match the whole frame counts.
    for (std::size_t i = 0; i < screen.monitors.size() && !index; ++i)
      if (screen.monitors[i] == *default_on) index = i;
  }
  if (!monitor) return std::nullopt;
  const Area frame = area_of(*monitor);
  const Area work = index ? work_area_of(screen, *index, frame) : frame;
  // A work area 1040 high allows 1024, which leaves 8 as the single top that fits.
  return sat(std::int64_t(work.h) - 2 * kPopoverGap);
}

}  // namespace corvane
