// The tray's handlers around the popover window `main`: the click that opens and closes it, its
// placement on the screen, and the re-placement after the page asks for a new height.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "commands/app_state.hpp"
#include "lib/tray/placement.hpp"
#include "wire/clock.hpp"

namespace corvane {

inline constexpr std::string_view kPopoverWindow = "main";
inline constexpr std::string_view kWorkspaceWindow = "workspace";
inline constexpr std::string_view kPopoverOpenedEvent = "corvane://popover-opened";
// A click this soon after the popover hid itself on losing the focus is the click that took it.
inline constexpr std::chrono::milliseconds kReshowGuard{220};

// The windows and the screen as these handlers use them; the GTK host carries it out, tests fake
// it. Failures are silent: a window operation that fails changes nothing and the next step runs.
class PopoverDesktop {
 public:
  virtual ~PopoverDesktop() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  // Shows the window and gives it the keyboard focus.
  virtual void show_focused(std::string_view label) = 0;
  virtual void move(std::string_view label, Point to) = 0;
  // Asks for the window's size in points; false when it cannot be set. The window system may take
  // the new size only later: until then `window_size` still tells the old one.
  virtual bool resize(std::string_view label, int width, int height) = 0;
  // The window's size in points; none when unreadable.
  virtual std::optional<std::pair<double, double>> window_size(std::string_view label) = 0;
  // The window's scale factor (device pixels per point); 1 when unreadable.
  virtual double window_scale(std::string_view label) = 0;
  // The monitor the window is on; none for a window never shown.
  virtual std::optional<MonitorFrame> window_monitor(std::string_view label) = 0;
  virtual Screen screen() = 0;
  // The pointer in points; none where the desktop does not tell.
  virtual std::optional<std::pair<double, double>> pointer() = 0;
  virtual void emit(std::string_view event) = 0;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class TrayButton { Left, Right, Middle };

// One event from the tray icon: the pointer position in device pixels ((0, 0) when the tray host
// knows none) and, where the tray host tells, the icon's rectangle.
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  TrayButton button = TrayButton::Left;
  bool up = true;
  double x = 0, y = 0;
  std::optional<IconRect> icon;
};

enum class ClickAction { Ignore, Hide, Show };

// The click rule: an up-click of the left or right button toggles the popover, except right after
// the popover hid itself on losing the focus.
ClickAction tray_click_action(const TrayEvent& event, bool has_popover, bool popover_visible,
                              std::optional<Clock::time_point> hidden_at, Clock::time_point now);

// The tray's click handler. `guard` may be absent.
void on_tray_click(const TrayEvent& event, PopoverDesktop& desktop, commands::PopoverFocusGuard* guard, Clock& clock);

// Moves window `label` to where `anchor` puts it at its current size.
void place_popover(PopoverDesktop& desktop, std::string_view label, const commands::PopoverAnchor& anchor);

// The page in window `label` asks for `height` points (already within 160 to 640): sets the
// window's size and places it from `anchor`. False when the size cannot be set.
bool resize_popover(PopoverDesktop& desktop, std::string_view label, std::int32_t height,
                    const commands::PopoverAnchor& anchor);

}  // namespace corvane
