#include "lib/tray/popover.hpp"

#include <algorithm>

namespace corvane {

ClickAction tray_click_action(const TrayEvent& event, bool has_popover, bool popover_visible,
                              std::optional<Clock::time_point> hidden_at, Clock::time_point now) {
  if (event.kind != TrayEventKind::Click || !event.up) return ClickAction::Ignore;
  if (event.button != TrayButton::Left && event.button != TrayButton::Right) return ClickAction::Ignore;
  if (!has_popover) return ClickAction::Ignore;
  if (popover_visible) return ClickAction::Hide;
  if (hidden_at && now - *hidden_at < kReshowGuard) return ClickAction::Ignore;
  return ClickAction::Show;
}

namespace {

// The monitor the default placement uses, for the kinds of anchor that take it.
std::optional<MonitorFrame> default_for(PopoverDesktop& desktop, std::string_view label, const Screen& screen,
                                        const commands::PopoverAnchor& anchor) {
  if (std::holds_alternative<commands::AnchorUnderIcon>(anchor) || std::holds_alternative<commands::AnchorAtPoint>(anchor))
    return std::nullopt;
  return default_monitor(desktop.window_monitor(label), screen, desktop.pointer());
}

}  // namespace

void place_popover(PopoverDesktop& desktop, std::string_view label, const commands::PopoverAnchor& anchor) {
  const Screen screen = desktop.screen();
  const PopoverSize size = popover_size(desktop.window_size(label));
  if (auto to = place_for_anchor(anchor, screen, size, default_for(desktop, label, screen, anchor))) desktop.move(label, *to);
}

bool resize_popover(PopoverDesktop& desktop, std::string_view label, std::int32_t height,
                    const commands::PopoverAnchor& anchor) {
  const Screen screen = desktop.screen();
  const std::optional<MonitorFrame> default_on = default_for(desktop, label, screen, anchor);
  // Never taller than the work area where it opens: the page scrolls instead.
  if (auto limit = popover_height_limit(anchor, screen, default_on))
    height = std::max(commands::kPopoverMinHeight, std::min(height, *limit));
  const PopoverSize before = popover_size(desktop.window_size(label));
  if (!desktop.resize(label, kPopoverWidth, height)) return false;
  // The window system takes the new size later than the move, and the window keeps telling its
  // old one until then. Placed for the taller of the two, the window stays inside the work area
  // whichever of them reaches the screen first; the shell places it again once the new size has
  // arrived.
  const PopoverSize tallest{kPopoverWidth, std::max(before.height, height)};
  if (auto to = place_for_anchor(anchor, screen, tallest, default_on)) desktop.move(label, *to);
  return true;
}

void on_tray_click(const TrayEvent& event, PopoverDesktop& desktop, commands::PopoverFocusGuard* guard, Clock& clock) {
  const bool has_popover = desktop.has_window(kPopoverWindow);
  const bool visible = has_popover && desktop.is_visible(kPopoverWindow);
  const auto hidden_at = guard != nullptr ? guard->hidden_at() : std::nullopt;
  switch (tray_click_action(event, has_popover, visible, hidden_at, clock.now())) {
    case ClickAction::Ignore:
      return;
    case ClickAction::Hide:
      desktop.hide(kPopoverWindow);
      return;
    case ClickAction::Show:
      break;
  }

  // The click point in points. Without the icon's rectangle it is the point the tray host sent
  // with the click, (0, 0) when it knows none (a keyboard activation, say); with the rectangle, the
  // pointer where the desktop tells, else the event's position.
  const bool reported = event.icon.has_value() || event.x != 0 || event.y != 0;
  double x = 0, y = 0;
  if (auto pointer = event.icon ? desktop.pointer() : std::nullopt) {
    std::tie(x, y) = *pointer;
  } else {
    const double scale = std::max(desktop.window_scale(kPopoverWindow), 1.0);
    x = event.x / scale;
    y = event.y / scale;
  }
  const Screen screen = desktop.screen();
  const std::optional<MonitorFrame> monitor = monitor_for_point(screen.monitors, x, y);
  const commands::PopoverAnchor anchor = choose_anchor(event.icon, x, y, monitor, reported);
  if (guard != nullptr) guard->set_anchor(anchor);
  place_popover(desktop, kPopoverWindow, anchor);

  desktop.show_focused(kPopoverWindow);
  desktop.emit(kPopoverOpenedEvent);
}

}  // namespace corvane
