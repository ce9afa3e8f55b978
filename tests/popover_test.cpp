// Where the popover goes and what a tray click does, as pure rules over monitor frames, with a
// desktop that records what the handlers did and a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/tray/placement.hpp"
#include "lib/tray/popover.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using commands::AnchorDefault;
using commands::AnchorNotPlaced;
using commands::AnchorUnderIcon;
using commands::PopoverAnchor;

constexpr MonitorFrame kLeft{0, 0, 1920, 1080, 1};
constexpr MonitorFrame kRight{1920, 0, 1280, 1024, 2};
constexpr PopoverSize kSize{344, 540};

TEST(RoundPoint, HalvesGoAwayFromZeroAndTheRangeIsClamped) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.5, 1},           {-0.5, -1},         {1.49, 1},          {2.5, 3},
      {-2.5, -3},         {std::nan(""), 0},  {3e9, 2147483647},  {-3e9, -2147483647 - 1},
      {inf, 2147483647},  {-inf, -2147483647 - 1}, {2147483647.4, 2147483647}, {-0.4, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_point(c.in), c.out) << c.in;
}

TEST(MonitorForPoint, InsideThenNearestThenNone) {
  const std::vector<MonitorFrame> two{kLeft, kRight};
  const MonitorFrame below{0, 2000, 100, 100, 1};
  const struct {
    const char* name;
    std::vector<MonitorFrame> monitors;
    double x, y;
    std::optional<MonitorFrame> want;
  } cases[] = {
      {"inside the first", two, 10, 10, kLeft},
      {"inside the second", two, 1920, 0, kRight},  // left and top edges belong to the monitor
      {"just left of the shared edge", two, 1919.5, 5, kLeft},
      {"below the second, nearer to it", two, 2500, 1100, kRight},
      {"between two, nearer the second", std::vector{kLeft, below}, 50, 1900, below},
      {"tie keeps the earlier", std::vector{MonitorFrame{0, 0, 100, 100, 1}, MonitorFrame{200, 0, 100, 100, 1}}, 150,
       50, MonitorFrame{0, 0, 100, 100, 1}},
      {"the only one, far away", std::vector{kLeft}, -5000, -5000, kLeft},
      {"no monitors", {}, 10, 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_for_point(c.monitors, c.x, c.y), c.want) << c.name;
}

TEST(PopoverSize, FallsBackWhenUnknownOrEmpty) {
  EXPECT_EQ(popover_size(std::nullopt), (PopoverSize{344, 540}));
  EXPECT_EQ(popover_size(std::pair{0.0, 400.0}), (PopoverSize{344, 540}));
  EXPECT_EQ(popover_size(std::pair{344.0, 0.0}), (PopoverSize{344, 540}));
  EXPECT_EQ(popover_size(std::pair{344.0, 212.5}), (PopoverSize{344, 213}));
}

TEST(PositionPopover, BelowOrAboveTheAnchorAndInsideTheMonitor) {
  const Screen screen{{kLeft, kRight}, kLeft};
  const struct {
    const char* name;
    Screen screen;
    PopoverSize size;
    std::int32_t x, y, h;
    Point want;
  } cases[] = {
      {"upper half: 8 below the icon", screen, kSize, 1000, 0, 24, {1000 - 172, 32}},
      {"icon taller than it says", screen, kSize, 1000, 4, 30, {828, 42}},
      {"lower half: 8 above the anchor", screen, kSize, 1000, 1050, 24, {828, 1050 - 540 - 8}},
      {"right edge: ends 8 inside", screen, kSize, 1910, 0, 24, {1920 - 344 - 8, 32}},
      {"left edge: starts 8 inside", screen, kSize, 20, 0, 24, {8, 32}},
      {"on the second monitor", screen, kSize, 3190, 0, 24, {1920 + 1280 - 344 - 8, 32}},
      {"bottom: kept 8 above the edge", screen, {344, 640}, 500, 1000, 100, {328, 1000 - 640 - 8}},
      {"larger than the area: the top-left bounds win", Screen{{MonitorFrame{0, 0, 300, 200, 1}}, {}}, kSize, 150, 0, 24,
       {8, 8}},
      {"no monitor at all: unclamped under the anchor", Screen{}, kSize, 10, 5, 24, {10 - 172, 37}},
      {"odd width truncates", Screen{{kLeft}, {}}, {345, 540}, 1000, 0, 24, {1000 - 172, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(position_popover(c.screen, c.size, c.x, c.y, c.h), c.want) << c.name;
}

TEST(PlacePopoverDefault, AsIfTheIconStoodAtTheTopRight) {
  // The anchor 48 points from the edge is nearer than half the popover: it ends 8 inside.
  EXPECT_EQ(place_popover_default(kLeft, kSize), (Point{1920 - 344 - 8, 32}));
  EXPECT_EQ(place_popover_default(kRight, kSize), (Point{1920 + 1280 - 344 - 8, 32}));
  // A monitor whose top lies in its own lower half cannot be, so the popover always hangs down.
  EXPECT_EQ(place_popover_default(MonitorFrame{0, -1080, 1920, 1080, 1}, kSize), (Point{1568, -1048}));
  // A narrow monitor pushes the popover to 8 points inside its left edge.
  EXPECT_EQ(place_popover_default(MonitorFrame{100, 50, 300, 800, 1}, kSize), (Point{108, 82}));
  // Fractional frames are rounded.
  EXPECT_EQ(place_popover_default(MonitorFrame{0.4, 0.5, 1000.4, 700, 1}, kSize), (Point{648, 33}));
  EXPECT_EQ(place_popover_default(std::nullopt, kSize), std::nullopt);
}

TEST(DefaultMonitor, TheWindowsOwnElseUnderThePointerElsePrimaryElseFirst) {
  const Screen screen{{kLeft, kRight}, kRight};
  EXPECT_EQ(default_monitor(kLeft, screen, std::pair{2000.0, 10.0}), kLeft);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::pair{10.0, 10.0}), kLeft);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::pair{-900.0, 10.0}), kRight);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::nullopt), kRight);
  EXPECT_EQ(default_monitor(std::nullopt, Screen{{kLeft, kRight}, {}}, std::nullopt), kLeft);
  EXPECT_EQ(default_monitor(std::nullopt, Screen{}, std::nullopt), std::nullopt);
}

TEST(ChooseAnchor, UnderTheIconWhenItsRectangleIsOnTheMonitor) {
  const struct {
    const char* name;
    std::optional<IconRect> icon;
    double x, y;
    std::optional<MonitorFrame> monitor;
    PopoverAnchor want;
  } cases[] = {
      {"no rectangle: default placement", std::nullopt, 900, 5, kLeft, AnchorDefault{}},
      {"under the icon", IconRect{990, 0, 20, 22}, 1000, 5, kLeft, AnchorUnderIcon{1000, 0, 22}},
      {"a flat icon still leaves 20", IconRect{990, 0, 20, 10}, 1000, 5, kLeft, AnchorUnderIcon{1000, 0, 20}},
      {"device pixels on a scale-2 monitor", IconRect{4000, 0, 40, 48}, 2020, 5, kRight, AnchorUnderIcon{2010, 0, 24}},
      {"icon 4 points off the monitor is still on it", IconRect{1914, -4, 20, 20}, 1900, 5, kLeft,
       AnchorUnderIcon{1924, -4, 20}},
      {"icon far off the monitor: the click at the monitor's top", IconRect{5000, 0, 20, 20}, 1000.4, 5, kLeft,
       AnchorUnderIcon{1000, 0, 24}},
      {"empty rectangle: the click", IconRect{990, 0, 0, 0}, 990, 7, kLeft, AnchorUnderIcon{990, 0, 24}},
      {"no monitor: the click itself", IconRect{990, 0, 0, 0}, 990, 7, std::nullopt, AnchorUnderIcon{990, 7, 24}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_anchor(c.icon, c.x, c.y, c.monitor), c.want) << c.name;
}

TEST(PlaceForAnchor, UsesTheStoredKind) {
  const Screen screen{{kLeft, kRight}, kLeft};
  EXPECT_EQ(place_for_anchor(AnchorUnderIcon{1000, 0, 24}, screen, {344, 160}, kRight), (Point{828, 32}));
  const Point by_default{1920 + 1280 - 344 - 8, 32};
  EXPECT_EQ(place_for_anchor(AnchorDefault{}, screen, {344, 160}, kRight), by_default);
  EXPECT_EQ(place_for_anchor(AnchorNotPlaced{}, screen, {344, 160}, kRight), by_default);
}

// A desktop with one monitor that records what the handlers did to it.
class FakeDesktop final : public PopoverDesktop {
 public:
  bool has_popover = true;
  bool visible = false;
  std::optional<std::pair<double, double>> pointer_at = std::pair{1900.0, 5.0};
  std::vector<std::string> log;

  bool has_window(std::string_view label) override { return label == kPopoverWindow ? has_popover : true; }
  bool is_visible(std::string_view) override { return visible; }
  void hide(std::string_view label) override {
    log.push_back("hide " + std::string(label));
    visible = false;
  }
  void show_focused(std::string_view label) override {
    log.push_back("show " + std::string(label));
    visible = true;
  }
  void move(std::string_view label, Point to) override {
    log.push_back("move " + std::string(label) + " " + std::to_string(to.x) + "," + std::to_string(to.y));
  }
  std::optional<std::pair<double, double>> window_size(std::string_view) override { return std::pair{344.0, 300.0}; }
  double window_scale(std::string_view) override { return 2; }
  std::optional<MonitorFrame> window_monitor(std::string_view) override { return std::nullopt; }
  Screen screen() override { return {{kLeft}, kLeft}; }
  std::optional<std::pair<double, double>> pointer() override { return pointer_at; }
  void emit(std::string_view event) override { log.push_back("emit " + std::string(event)); }
};

TEST(TrayClick, OnlyAnUpClickOfTheLeftOrRightButtonCounts) {
  const auto now = Clock::time_point{} + std::chrono::hours(1);
  const struct {
    TrayEventKind kind;
    TrayButton button;
    bool up;
    ClickAction want;
  } cases[] = {
      {TrayEventKind::Click, TrayButton::Left, true, ClickAction::Show},
      {TrayEventKind::Click, TrayButton::Right, true, ClickAction::Show},
      {TrayEventKind::Click, TrayButton::Left, false, ClickAction::Ignore},
      {TrayEventKind::Click, TrayButton::Middle, true, ClickAction::Ignore},
      {TrayEventKind::DoubleClick, TrayButton::Left, true, ClickAction::Ignore},
      {TrayEventKind::Enter, TrayButton::Left, true, ClickAction::Ignore},
      {TrayEventKind::Move, TrayButton::Left, true, ClickAction::Ignore},
      {TrayEventKind::Leave, TrayButton::Left, true, ClickAction::Ignore},
  };
  for (const auto& c : cases) {
    TrayEvent event{c.kind, c.button, c.up, 0, 0, std::nullopt};
    EXPECT_EQ(tray_click_action(event, true, false, std::nullopt, now), c.want)
        << int(c.kind) << " " << int(c.button) << " " << c.up;
  }
}

TEST(TrayClick, TheFocusLossGuardAndTheVisiblePopover) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    bool has_popover;
    bool visible;
    std::optional<milliseconds> hidden_ago;
    std::vector<std::string> want;
  } cases[] = {
      {"hidden by focus loss 219 ms ago: the click took the focus", true, false, milliseconds(219), {}},
      {"hidden 220 ms ago opens again", true, false, milliseconds(220),
       {"move main 1568,32", "show main", "emit corvane://popover-opened"}},
      {"hidden 221 ms ago opens again", true, false, milliseconds(221),
       {"move main 1568,32", "show main", "emit corvane://popover-opened"}},
      {"never hidden opens", true, false, std::nullopt,
       {"move main 1568,32", "show main", "emit corvane://popover-opened"}},
      {"a visible popover hides, whatever the guard says", true, true, milliseconds(10), {"hide main"}},
      {"no popover window: nothing", false, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    test::FakeClock clock;
    clock.sleep_for(std::chrono::hours(1));
    commands::PopoverFocusGuard guard;
    if (c.hidden_ago) {
      guard.set_hidden_at(clock.now());
      clock.sleep_for(*c.hidden_ago);
    }
    FakeDesktop desktop;
    desktop.has_popover = c.has_popover;
    desktop.visible = c.visible;
    on_tray_click(TrayEvent{}, desktop, &guard, clock);
    EXPECT_EQ(desktop.log, c.want) << c.name;
    // Only an opening click stores where it placed the popover; a status notifier gives no icon
    // rectangle, so that is the default placement.
    const bool opened = !c.want.empty() && c.want.back() == "emit corvane://popover-opened";
    EXPECT_EQ(guard.anchor(), opened ? PopoverAnchor{AnchorDefault{}} : PopoverAnchor{AnchorNotPlaced{}}) << c.name;
  }
}

TEST(TrayClick, AnIconRectangleAnchorsUnderTheIcon) {
  test::FakeClock clock;
  commands::PopoverFocusGuard guard;
  FakeDesktop desktop;
  TrayEvent event;
  event.icon = IconRect{1880, 0, 24, 24};
  on_tray_click(event, desktop, &guard, clock);
  EXPECT_EQ(guard.anchor(), (PopoverAnchor{AnchorUnderIcon{1892, 0, 24}}));
  EXPECT_EQ(desktop.log.front(), "move main 1568,32");

  // Without the pointer, the event's position counts, in points of the popover's scale.
  FakeDesktop blind;
  blind.pointer_at.reset();
  commands::PopoverFocusGuard other;
  event.icon = IconRect{0, 0, 0, 0};
  event.x = 1000;
  event.y = 10;
  on_tray_click(event, blind, &other, clock);
  EXPECT_EQ(other.anchor(), (PopoverAnchor{AnchorUnderIcon{500, 0, 24}}));
}

TEST(TrayClick, WorksWithoutTheFocusGuard) {
  test::FakeClock clock;
  FakeDesktop desktop;
  on_tray_click(TrayEvent{}, desktop, nullptr, clock);
  EXPECT_EQ(desktop.log.back(), "emit corvane://popover-opened");
}

}  // namespace
}  // namespace corvane
