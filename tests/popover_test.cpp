// Where the popover goes and what a tray click does, as pure rules over monitor frames, with a
// desktop that records what the handlers did and a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "lib/tray/placement.hpp"
#include "lib/tray/popover.hpp"
#include "support.hpp"

namespace corvane {

void PrintTo(const PopoverSize& s, std::ostream* out) { *out << s.width << "x" << s.height; }

namespace {

using commands::AnchorAtPoint;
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
  const Screen screen{{kLeft, kRight}, kLeft, {}};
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
      {"larger than the area: the top-left bounds win", Screen{{MonitorFrame{0, 0, 300, 200, 1}}, {}, {}}, kSize, 150, 0, 24,
       {8, 8}},
      {"no monitor at all: unclamped under the anchor", Screen{}, kSize, 10, 5, 24, {10 - 172, 37}},
      {"odd width truncates", Screen{{kLeft}, {}, {}}, {345, 540}, 1000, 0, 24, {1000 - 172, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(position_popover(c.screen, c.size, c.x, c.y, c.h), c.want) << c.name;
}

TEST(PlaceAtPoint, BesideTheClickAwayFromThePanelsEdgeAndInsideTheWorkArea) {
  // A 1280 × 800 screen; a popover 344 × 300.
  constexpr MonitorFrame kSmall{0, 0, 1280, 800, 1};
  constexpr PopoverSize kPopover{344, 300};
  const MonitorFrame kBeside{1280, 0, 1920, 1080, 1};
  auto on = [&](std::vector<Rect> work) { return Screen{{kSmall}, kSmall, std::move(work)}; };
  const struct {
    const char* name;
    Screen screen;
    std::int32_t x, y;
    Point want;
  } cases[] = {
      // No work area known (no window manager): the nearest edge of the monitor tells the side.
      {"bottom panel: above the click, pushed in from the right edge", on({}), 1257, 786, {928, 786 - 8 - 300}},
      {"top panel: below the click", on({}), 640, 12, {640 - 172, 12 + 8}},
      {"left panel: right of the click, centred on it", on({}), 12, 400, {12 + 8, 400 - 150}},
      {"right panel: left of the click", on({}), 1268, 400, {1268 - 8 - 344, 250}},
      {"bottom-left corner: the bottom is nearer", on({}), 5, 795, {8, 795 - 308}},
      {"top-right corner: the top is nearer", on({}), 1275, 3, {928, 11}},
      {"an icon near the top of a right panel looks like a top panel", on({}), 1266, 10, {928, 18}},
      // The panel reserves a strip: the point lies outside the work area on the panel's side, and the
      // popover stays 8 points clear of the panel.
      {"bottom panel, 28 high", on({{0, 0, 1280, 772}}), 1257, 786, {928, 772 - 8 - 300}},
      {"top panel, 30 high", on({{0, 30, 1280, 770}}), 640, 15, {468, 38}},
      {"left panel, 40 wide, near the bottom", on({{40, 0, 1240, 800}}), 20, 780, {48, 800 - 8 - 300}},
      {"right panel, 28 wide, at its top", on({{0, 0, 1252, 800}}), 1266, 10, {1252 - 8 - 344, 8}},
      {"corner of a bottom and a left panel: the nearer edge", on({{40, 0, 1240, 772}}), 20, 790, {48, 464}},
      {"a click inside the work area: the nearest edge", on({{0, 0, 1280, 772}}), 640, 760, {468, 452}},
      {"a work area off the monitor counts as none", on({{5000, 0, 100, 100}}), 1257, 786, {928, 478}},
      {"fractional work area is rounded", on({{0, 0, 1280, 771.6}}), 1257, 786, {928, 464}},
      // Several monitors: the one under the click, with its own work area or none.
      {"bottom of the second monitor", Screen{{kSmall, kBeside}, kSmall, {{0, 0, 1280, 772}, {1280, 0, 1920, 1050}}},
       3000, 1060, {2828, 1050 - 8 - 300}},
      {"second monitor without a work area", Screen{{kSmall, kBeside}, kSmall, {{0, 0, 1280, 772}}}, 3190, 1070,
       {1280 + 1920 - 352, 1070 - 308}},
      {"larger than the work area: its top-left bounds win", on({{0, 0, 1280, 200}}), 640, 790, {468, 8}},
      {"no monitor at all: unclamped under the click", Screen{}, 10, 5, {10 - 172, 13}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_at_point(c.screen, kPopover, c.x, c.y), c.want) << c.name;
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
  const Screen screen{{kLeft, kRight}, kRight, {}};
  EXPECT_EQ(default_monitor(kLeft, screen, std::pair{2000.0, 10.0}), kLeft);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::pair{10.0, 10.0}), kLeft);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::pair{-900.0, 10.0}), kRight);
  EXPECT_EQ(default_monitor(std::nullopt, screen, std::nullopt), kRight);
  EXPECT_EQ(default_monitor(std::nullopt, Screen{{kLeft, kRight}, {}, {}}, std::nullopt), kLeft);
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
      {"no rectangle: at the click", std::nullopt, 900.4, 1070.5, kLeft, AnchorAtPoint{900, 1071}},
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
  // A tray host that reported no point: the default placement.
  EXPECT_EQ(choose_anchor(std::nullopt, 0, 0, kLeft, /*reported=*/false), PopoverAnchor{AnchorDefault{}});
}

TEST(PlaceForAnchor, UsesTheStoredKind) {
  const Screen screen{{kLeft, kRight}, kLeft, {}};
  EXPECT_EQ(place_for_anchor(AnchorUnderIcon{1000, 0, 24}, screen, {344, 160}, kRight), (Point{828, 32}));
  const Point by_default{1920 + 1280 - 344 - 8, 32};
  EXPECT_EQ(place_for_anchor(AnchorDefault{}, screen, {344, 160}, kRight), by_default);
  EXPECT_EQ(place_for_anchor(AnchorNotPlaced{}, screen, {344, 160}, kRight), by_default);
  // Beside a click low on the left monitor: above it.
  EXPECT_EQ(place_for_anchor(AnchorAtPoint{1000, 1070}, screen, {344, 160}, kRight), (Point{828, 1070 - 168}));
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
  bool resize(std::string_view label, int width, int height) override {
    log.push_back("resize " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
    return true;
  }
  std::optional<std::pair<double, double>> window_size(std::string_view) override { return std::pair{344.0, 300.0}; }
  double window_scale(std::string_view) override { return 2; }
  std::optional<MonitorFrame> window_monitor(std::string_view) override { return std::nullopt; }
  Screen screen() override { return {{kLeft}, kLeft, {}}; }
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
    // Only an opening click stores where it placed the popover; a click that came with neither an
    // icon rectangle nor a point gets the default placement.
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

TEST(TrayClick, AClickWithAPointButNoRectangleOpensBesideIt) {
  // A panel at the bottom right: the point the host sent, in points of the popover's scale (2),
  // counts, not where the pointer has got to since.
  test::FakeClock clock;
  commands::PopoverFocusGuard guard;
  FakeDesktop desktop;
  TrayEvent event;
  event.x = 3800;
  event.y = 2150;
  on_tray_click(event, desktop, &guard, clock);
  EXPECT_EQ(guard.anchor(), (PopoverAnchor{AnchorAtPoint{1900, 1075}}));
  ASSERT_FALSE(desktop.log.empty());
  EXPECT_EQ(desktop.log.front(), "move main 1568,767");

  // (0, 0) is no point, wherever the pointer is.
  FakeDesktop pointed;
  pointed.pointer_at = std::pair{1900.0, 1075.0};
  commands::PopoverFocusGuard none;
  on_tray_click(TrayEvent{}, pointed, &none, clock);
  EXPECT_EQ(none.anchor(), (PopoverAnchor{AnchorDefault{}}));
  EXPECT_EQ(pointed.log.front(), "move main 1568,32");
}

TEST(TrayClick, WorksWithoutTheFocusGuard) {
  test::FakeClock clock;
  FakeDesktop desktop;
  on_tray_click(TrayEvent{}, desktop, nullptr, clock);
  EXPECT_EQ(desktop.log.back(), "emit corvane://popover-opened");
}

// A desktop as the X window system behaves: a move is carried out at once, a new size only when
// the window manager has answered (`configure`), and until then the window keeps its old size.
class LaggingDesktop final : public PopoverDesktop {
 public:
  LaggingDesktop(MonitorFrame monitor, Rect work, PopoverSize size) : screen_{{monitor}, monitor, {work}}, size_(size) {}

  // The window manager gives the window the size last asked for, and the host tells the shell.
  void configure() {
    if (asked_) size_ = *asked_;
    asked_.reset();
    place_popover(*this, kPopoverWindow, anchor);
  }
  // The window as it stands, and as it will stand once the size asked for arrives.
  Rect now() const { return {double(at_.x), double(at_.y), double(size_.width), double(size_.height)}; }
  Rect then() const {
    const PopoverSize s = asked_.value_or(size_);
    return {double(at_.x), double(at_.y), double(s.width), double(s.height)};
  }
  std::optional<PopoverSize> asked() const { return asked_; }

  PopoverAnchor anchor;

  bool has_window(std::string_view) override { return true; }
  bool is_visible(std::string_view) override { return true; }
  void hide(std::string_view) override {}
  void show_focused(std::string_view) override {}
  void move(std::string_view, Point to) override { at_ = to; }
  bool resize(std::string_view, int width, int height) override {
    asked_ = PopoverSize{width, height};
    return true;
  }
  std::optional<std::pair<double, double>> window_size(std::string_view) override {
    return std::pair{double(size_.width), double(size_.height)};
  }
  double window_scale(std::string_view) override { return 1; }
  std::optional<MonitorFrame> window_monitor(std::string_view) override { return screen_.monitors.front(); }
  Screen screen() override { return screen_; }
  std::optional<std::pair<double, double>> pointer() override { return std::nullopt; }
  void emit(std::string_view) override {}

 private:
  Screen screen_;
  PopoverSize size_;
  std::optional<PopoverSize> asked_;
  Point at_;
};

// 8 points inside the work area on every side.
::testing::AssertionResult inside(const Rect& window, const Rect& work) {
  if (window.x >= work.x + 8 && window.y >= work.y + 8 && window.x + window.width <= work.x + work.width - 8 &&
      window.y + window.height <= work.y + work.height - 8)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << window.width << "x" << window.height << "+" << window.x << "+" << window.y
                                       << " is not 8 inside the work area " << work.width << "x" << work.height << "+"
                                       << work.x << "+" << work.y;
}

TEST(ResizePopover, TheWindowStaysInsideTheWorkAreaWhileItsNewHeightArrives) {
  // One 1280 × 1024 monitor with a 28-point panel on one edge, the click in the panel's corner.
  constexpr MonitorFrame screen{0, 0, 1280, 1024, 1};
  const struct {
    const char* name;
    Rect work;
    AnchorAtPoint click;
    // Where the popover ends up beside the click at its final height, for each height.
    std::function<Point(std::int32_t height)> beside;
  } panels[] = {
      {"bottom", {0, 0, 1280, 996}, {1257, 1010}, [](std::int32_t h) { return Point{1280 - 344 - 8, 996 - 8 - h}; }},
      {"top", {0, 28, 1280, 996}, {1257, 14}, [](std::int32_t) { return Point{1280 - 344 - 8, 28 + 8}; }},
      {"left", {28, 0, 1252, 1024}, {14, 1000}, [](std::int32_t h) { return Point{28 + 8, 1024 - 8 - h}; }},
      {"right", {0, 0, 1252, 1024}, {1266, 1000}, [](std::int32_t h) { return Point{1252 - 8 - 344, 1024 - 8 - h}; }},
  };
  // The list arrives (the popover grows), then a banner goes away (it shrinks), twice over.
  const std::int32_t heights[] = {420, 160, 640, 272};
  for (const auto& panel : panels) {
    LaggingDesktop desktop(screen, panel.work, {344, 160});
    desktop.anchor = panel.click;
    place_popover(desktop, kPopoverWindow, desktop.anchor);
    for (const std::int32_t height : heights) {
      SCOPED_TRACE(std::string(panel.name) + " panel, to " + std::to_string(height));
      ASSERT_TRUE(resize_popover(desktop, kPopoverWindow, height, desktop.anchor));
      ASSERT_EQ(desktop.asked(), (PopoverSize{344, height}));
      // Whichever reaches the screen first, the move or the new size, the window stays inside.
      EXPECT_TRUE(inside(desktop.now(), panel.work));
      EXPECT_TRUE(inside(desktop.then(), panel.work));
      desktop.configure();
      EXPECT_TRUE(inside(desktop.now(), panel.work));
      const Rect at = desktop.now();
      EXPECT_EQ((Point{std::int32_t(at.x), std::int32_t(at.y)}), panel.beside(height));
    }
  }
}

TEST(ResizePopover, AHeightTheWorkAreaCannotHoldIsCappedToIt) {
  // A small screen whose panel leaves 400 points: the popover keeps 8 from either end and its
  // page scrolls; a height that fits is kept; below 160 never.
  constexpr MonitorFrame small{0, 0, 800, 428, 1};
  const struct {
    Rect work;
    std::int32_t asked, want;
  } cases[] = {
      {{0, 0, 800, 400}, 640, 384},
      {{0, 0, 800, 400}, 384, 384},
      {{0, 0, 800, 400}, 300, 300},
      {{0, 0, 800, 150}, 400, 160},
  };
  for (const auto& c : cases) {
    LaggingDesktop desktop(small, c.work, {344, 160});
    desktop.anchor = AnchorAtPoint{780, 414};
    ASSERT_TRUE(resize_popover(desktop, kPopoverWindow, c.asked, desktop.anchor));
    EXPECT_EQ(desktop.asked(), (PopoverSize{344, c.want})) << c.asked << " in " << c.work.height;
    desktop.configure();
    if (c.want + 16 <= c.work.height) {
      EXPECT_TRUE(inside(desktop.now(), c.work)) << c.asked;
    }
  }
}

}  // namespace
}  // namespace corvane
