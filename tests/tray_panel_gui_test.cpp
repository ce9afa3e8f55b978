// The tray icon in a real desktop panel: Xfce's panel, whose status tray is its own
// StatusNotifierWatcher, with Xfce's window manager (which turns the panel's reserved strip into
// the screen's work area), on a private session bus (run under dbus-run-session) and the test's own
// X screen. The panel is moved to each edge of the screen in turn through its settings daemon; the
// icon is found on the screen and clicked through the X server, as a person would, and the popover
// must open beside the click, clear of the panel.
#include <fcntl.h>
#include <gio/gio.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "lib/instance.hpp"
#include "workspace_gui.hpp"
// X11's headers define names such as None and Status as macros: after everything else.
#include "x_input.hpp"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace corvane {
namespace {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

enum class Edge { Bottom, Top, Left, Right };

// The panel: one row (or column) the width of the screen, an invisible expanding separator, then
// the status tray, so the icon sits at the far end of the panel (the corner a tray usually has).
constexpr const char* kPanelConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="mode" type="uint" value="0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="show-frame" type="bool" value="false"/>
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)xml";

// The settings daemon is not on the PATH; Debian keeps it under the multiarch library folder.
std::string find_xfconfd() {
  for (const char* pattern : {"/usr/lib/*/xfce4/xfconf/xfconfd", "/usr/lib/xfce4/xfconf/xfconfd", "/usr/libexec/xfconfd"}) {
    glob_t found{};
    std::string hit;
    if (glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0) hit = found.gl_pathv[0];
    globfree(&found);
    if (!hit.empty()) return hit;
  }
  return {};
}

class TrayPanel : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return skip("no private session bus (run under dbus-run-session)");
    if (!gtk_init_check(nullptr, nullptr)) return skip("no X display");
    const std::string xfconfd = find_xfconfd();
    gchar* panel_bin = g_find_program_in_path("xfce4-panel");
    gchar* wm_bin = g_find_program_in_path("xfwm4");
    const bool have_all = !xfconfd.empty() && panel_bin != nullptr && wm_bin != nullptr;
    const std::string panel = panel_bin != nullptr ? panel_bin : "", wm = wm_bin != nullptr ? wm_bin : "";
    g_free(panel_bin);
    g_free(wm_bin);
    if (!have_all) return skip("Xfce's panel, window manager or settings daemon is not installed (scripts/deps.sh)");

    desk_ = new test::TempDir;
    std::filesystem::create_directories(*desk_ / "config/xfce4/xfconf/xfce-perchannel-xml");
    test::write_file(*desk_ / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kPanelConfig);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) return skip("the session bus does not answer");

    // The settings daemon first, reading the test's configuration: started here rather than by the
    // bus, which would give it the bus's environment.
    spawn({xfconfd}, "xfconfd");
    if (!wait_for([] { return has_owner("org.xfce.Xfconf"); }, std::chrono::seconds(20)))
      return skip("Xfce's settings daemon did not start");
    spawn({wm, "--compositor=off", "--sm-client-disable"}, "xfwm4");
    if (!wait_for([] { return root_has("_NET_SUPPORTING_WM_CHECK"); }, std::chrono::seconds(20)))
      return skip("Xfce's window manager did not start");
    spawn({panel, "--disable-wm-check"}, "xfce4-panel");

    sandbox_ = new test::EngineSandbox;
    env_ = {new test::ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")),
            new test::ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1"))};
    auto built = App::build(test::with_own_library(*sandbox_), config::built_in_config());
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    ASSERT_TRUE(wait_for([] {
      return page("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    })) << "the popover's page never loaded";
    // A login launch: no window of ours in the way.
    auto ready = app_->setup(Launch{/*at_login=*/true});
    ASSERT_TRUE(ready) << ready.error();

    if (!wait_for([] { return has_owner("org.kde.StatusNotifierWatcher"); }, std::chrono::seconds(40)))
      return skip("Xfce's panel did not start its status tray:\n" + test::read_file(*desk_ / "xfce4-panel.log"));
  }

  static void TearDownTestSuite() {
    delete app_;
    if (sandbox_ != nullptr) (void)sandbox_->connect(/*autostart=*/false);
    for (auto* e : env_) delete e;
    delete sandbox_;
    // The panel first (it saves its settings through the daemon), then the rest, each by its id.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) ::kill(*it, SIGTERM);
    for (pid_t pid : children_) {
      for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) g_usleep(20000);
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    if (bus_ != nullptr) g_object_unref(bus_);
    delete desk_;
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  static void skip(std::string why) { skip_reason_ = std::move(why); }

  // A child with the test's configuration (and cache and data) folders, its output in a log beside
  // them.
  static void spawn(std::vector<std::string> argv, const std::string& name) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", (*desk_ / "config").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CACHE_HOME", (*desk_ / "cache").c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_DATA_HOME", (*desk_ / "data").c_str(), TRUE);
    const int log = ::open((*desk_ / (name + ".log")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    GPid pid = 0;
    GError* error = nullptr;
    if (g_spawn_async_with_fds(nullptr, args.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, -1, log,
                               log, &error))
      children_.push_back(pid);
    else
      g_error_free(error);
    if (log >= 0) ::close(log);
    g_strfreev(envp);
  }

  static bool has_owner(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
  }

  // One of the panel's settings, through the settings daemon the panel listens to.
  static bool set_panel(const char* property, GVariant* value) {
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "SetProperty",
        g_variant_new("(ssv)", "xfce4-panel", property, value), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r == nullptr) return false;
    g_variant_unref(r);
    return true;
  }

  static bool root_has(const char* atom_name) {
    Display* d = test::x_display();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, atom_name, False), 0, 16, False,
                                          AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
                       type != None && n > 0;
    if (data != nullptr) XFree(data);
    return found;
  }

  // The work area as the window manager publishes it for the current desktop.
  static std::optional<Box> work_area() {
    Display* d = test::x_display();
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Box> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        n >= 4 && format == 32) {
      const auto* v = reinterpret_cast<const long*>(data);
      out = Box{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  // The panel's window in root coordinates: the viewable window of class xfce4-panel larger than
  // the 10 × 10 leader windows.
  static std::optional<Box> panel_box() {
    Display* d = test::x_display();
    std::optional<Box> out;
    std::vector<Window> pending{DefaultRootWindow(d)};
    while (!pending.empty() && !out) {
      const Window w = pending.back();
      pending.pop_back();
      XClassHint hint{};
      if (XGetClassHint(d, w, &hint) != 0) {
        const bool panel = hint.res_name != nullptr && std::string(hint.res_name) == "xfce4-panel";
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes a{};
        if (panel && XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable && a.width > 10 && a.height > 10) {
          int x = 0, y = 0;
          Window child = None;
          XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
          out = Box{x, y, a.width, a.height};
          break;
        }
      }
      Window root = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(d, w, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) pending.push_back(children[i]);
        if (children != nullptr) XFree(children);
      }
    }
    return out;
  }

  // Where our icon is drawn in the panel: the box of the pixels that differ clearly from the
  // panel's own colour (the most common one). The tray is the only thing drawn on the panel.
  static std::optional<Box> icon_box(const Box& panel) {
    const Box inner{panel.x + 2, panel.y + 2, panel.width - 4, panel.height - 4};
    if (inner.width <= 0 || inner.height <= 0) return std::nullopt;
    Display* d = test::x_display();
    XImage* image = XGetImage(d, DefaultRootWindow(d), inner.x, inner.y, inner.width, inner.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::map<unsigned long, int> counts;
    for (int y = 0; y < inner.height; ++y)
      for (int x = 0; x < inner.width; ++x) ++counts[XGetPixel(image, x, y)];
    const unsigned long background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    auto channels = [](unsigned long p) { return std::array<int, 3>{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; };
    const auto bg = channels(background);
    int left = inner.width, top = inner.height, right = -1, bottom = -1;
    for (int y = 0; y < inner.height; ++y)
      for (int x = 0; x < inner.width; ++x) {
        const auto c = channels(XGetPixel(image, x, y));
        if (std::abs(c[0] - bg[0]) + std::abs(c[1] - bg[1]) + std::abs(c[2] - bg[2]) < 90) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    XDestroyImage(image);
    if (right < 0) return std::nullopt;
    return Box{inner.x + left, inner.y + top, right - left + 1, bottom - top + 1};
  }

  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test::spin_until(done, limit);
  }

  static json page(const std::string& body) { return test::run_in_page(*app_, "main", body, std::chrono::seconds(30)); }

  static json page_height() {
    return page("return Math.ceil(document.querySelector('.popover-shell').getBoundingClientRect().height);");
  }

  // Clear of the panel, 8 points inside the work area, on the side away from the panel and 8
  // points clear of it (the gap from the click is what is left of the panel's strip and those 8
  // points); alongside the panel it spans the click, as far as the screen lets it.
  static bool beside(Edge edge, const Box& box, const Box& panel, const Box& work, int cx, int cy) {
    const bool vertical = edge == Edge::Left || edge == Edge::Right;
    const bool inside = box.x >= work.x + 8 && box.y >= work.y + 8 && box.right() <= work.right() - 8 &&
                        box.bottom() <= work.bottom() - 8;
    const bool clear = edge == Edge::Bottom ? box.bottom() == panel.y - 8
                       : edge == Edge::Top  ? box.y == panel.bottom() + 8
                       : edge == Edge::Left ? box.x == panel.right() + 8
                                            : box.right() == panel.x - 8;
    const bool spans = vertical ? box.y <= cy && box.bottom() >= cy : box.x <= cx && box.right() >= cx;
    return inside && clear && spans;
  }
  static void expect_beside(Edge edge, const Box& box, const Box& panel, const Box& work, int cx, int cy) {
    EXPECT_GE(box.x, work.x + 8);
    EXPECT_GE(box.y, work.y + 8);
    EXPECT_LE(box.right(), work.right() - 8);
    EXPECT_LE(box.bottom(), work.bottom() - 8);
    switch (edge) {
      case Edge::Bottom:
        EXPECT_EQ(box.bottom(), panel.y - 8);
        break;
      case Edge::Top:
        EXPECT_EQ(box.y, panel.bottom() + 8);
        break;
      case Edge::Left:
        EXPECT_EQ(box.x, panel.right() + 8);
        break;
      case Edge::Right:
        EXPECT_EQ(box.right(), panel.x - 8);
        break;
    }
    if (edge == Edge::Left || edge == Edge::Right) {
      EXPECT_LE(box.y, cy);
      EXPECT_GE(box.bottom(), cy);
    } else {
      EXPECT_LE(box.x, cx);
      EXPECT_GE(box.right(), cx);
    }
  }

  // The popover as it stands on the screen.
  static Box popover_box() {
    const GdkRectangle at = test::window_frame(*app_, "main");
    return Box{at.x, at.y, at.width, at.height};
  }

  // Whether the window manager has put the popover on the screen.
  static bool popover_viewable() {
    GtkWindow* main = platform::testing::gtk_window_of(app_->host(), "main");
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(main));
    XWindowAttributes a{};
    return window != nullptr && XGetWindowAttributes(test::x_display(), gdk_x11_window_get_xid(window), &a) != 0 &&
           a.map_state == IsViewable;
  }

  static void save_screen(const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (shot == nullptr) return;
    const std::string png = std::string(CORVANE_BUILD_DIR) + "/tests/" + name;
    if (gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr)) std::printf("screenshot: %s\n", png.c_str());
    g_object_unref(shot);
  }

  // Moves the panel to `edge`, waits until it stands there with the icon drawn and the work area
  // leaves its strip out, clicks the icon, and checks where the popover opens.
  static void open_from(Edge edge, const char* name) {
    const bool vertical = edge == Edge::Left || edge == Edge::Right;
    // Snap positions of the panel: 8 bottom left, 6 top left, 5 left, 1 right.
    const char* position = edge == Edge::Bottom ? "p=8;x=0;y=0"
                           : edge == Edge::Top  ? "p=6;x=0;y=0"
                           : edge == Edge::Left ? "p=5;x=0;y=0"
                                                : "p=1;x=0;y=0";
    ASSERT_TRUE(set_panel("/panels/panel-1/mode", g_variant_new_uint32(vertical ? 1 : 0)));
    ASSERT_TRUE(set_panel("/panels/panel-1/position", g_variant_new_string(position)));

    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    std::optional<Box> panel, icon, work;
    auto standing = [&] {
      panel = panel_box();
      work = work_area();
      if (!panel || !work) return false;
      const bool placed = edge == Edge::Bottom  ? panel->bottom() == screen.height && panel->width == screen.width
                          : edge == Edge::Top   ? panel->y == 0 && panel->width == screen.width
                          : edge == Edge::Left  ? panel->x == 0 && panel->height == screen.height
                                                : panel->right() == screen.width && panel->height == screen.height;
      // The window manager has taken the panel's strip out of the work area.
      const bool reserved = edge == Edge::Bottom  ? work->bottom() == panel->y
                            : edge == Edge::Top   ? work->y == panel->bottom()
                            : edge == Edge::Left  ? work->x == panel->right()
                                                  : work->right() == panel->x;
      if (!placed || !reserved) return false;
      icon = icon_box(*panel);
      return icon.has_value();
    };
    ASSERT_TRUE(wait_for(standing, std::chrono::seconds(30)))
        << name << ": panel " << (panel ? ::testing::PrintToString(*panel) : "none") << ", work area "
        << (work ? ::testing::PrintToString(*work) : "none") << ", icon " << (icon ? "found" : "not found");
    // Let the tray settle after the move, then read the icon again.
    wait_for([] { return false; }, std::chrono::milliseconds(300));
    icon = icon_box(*panel);
    ASSERT_TRUE(icon.has_value());
    // The icon sits at the far end of the panel.
    if (vertical) EXPECT_GT(icon->y, screen.height / 2) << *icon;
    else EXPECT_GT(icon->x, screen.width / 2) << *icon;

    const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
    Display* d = test::x_display();
    test::pointer_to(d, cx, cy);
    test::click_button(d, 1);
    ASSERT_TRUE(wait_for([] { return app_->host().is_visible("main"); }, std::chrono::seconds(10)))
        << name << ": the click at " << cx << "," << cy << " did not open the popover";
    // The point the panel sent with the click is where the popover was anchored.
    EXPECT_EQ(app_->focus().anchor(), (commands::PopoverAnchor{commands::AnchorAtPoint{cx, cy}})) << name;

    // The page reports its height and the window is placed again; wait until the window has the
    // page's height and stands where it belongs.
    EXPECT_TRUE(wait_for([] { return json(popover_box().height) == page_height(); }, std::chrono::seconds(10)))
        << name << ": the popover never took its page's height: it is " << popover_box() << ", its page "
        << page_height();
    EXPECT_TRUE(wait_for(popover_viewable, std::chrono::seconds(10))) << name << ": the popover is not on the screen";
    Box box;
    const auto settled = [&] {
      box = popover_box();
      return box.height >= 160 && beside(edge, box, *panel, *work, cx, cy);
    };
    wait_for(settled, std::chrono::seconds(10));
    SCOPED_TRACE(std::string(name) + ": click " + std::to_string(cx) + "," + std::to_string(cy) + ", popover " +
                 ::testing::PrintToString(box) + ", panel " + ::testing::PrintToString(*panel) + ", work area " +
                 ::testing::PrintToString(*work));
    EXPECT_EQ(box.width, 344);
    expect_beside(edge, box, *panel, *work, cx, cy);

    // The content's height changes while the popover is open: a banner appears above the list,
    // then goes again. From the moment the window has its new height it stands inside the work
    // area, and it ends beside the click again.
    for (const int change : {150, 0}) {
      // The change comes in a task of its own after this script has answered, so that all that
      // follows it happens while the test watches.
      const json base = page("const shell = document.querySelector('.popover-shell');"
                             "const old = document.getElementById('test-banner');"
                             "const without = shell.getBoundingClientRect().height - (old ? old.getBoundingClientRect().height : 0);"
                             "setTimeout(() => {"
                             "  old?.remove();"
                             "  if (" + std::to_string(change) + " > 0) {"
                             "    const banner = document.createElement('div');"
                             "    banner.id = 'test-banner';"
                             "    banner.style.cssText = 'flex: none; height: " + std::to_string(change) + "px';"
                             "    shell.prepend(banner);"
                             "  }"
                             "}, 50);"
                             "return without;");
      ASSERT_TRUE(base.is_number()) << base;
      const int height = std::clamp(int(std::ceil(base.get<double>() + change)), 160, 640);
      Box seen;
      ASSERT_TRUE(wait_for([&] { return (seen = popover_box()).height == height; }, std::chrono::seconds(10)))
          << name << ": the popover never became " << height << " tall, it is " << seen;
      SCOPED_TRACE("when it became " + std::to_string(height) + " tall: " + ::testing::PrintToString(seen));
      EXPECT_GE(seen.y, work->y + 8);
      EXPECT_LE(seen.bottom(), work->bottom() - 8);
      EXPECT_GE(seen.x, work->x + 8);
      EXPECT_LE(seen.right(), work->right() - 8);
      wait_for(settled, std::chrono::seconds(10));
      EXPECT_EQ(box.height, height);
      expect_beside(edge, box, *panel, *work, cx, cy);
    }

    // What a person sees once the page has drawn at that size, with the pointer off the icon.
    test::pointer_to(d, screen.width / 2, screen.height / 2);
    page("await new Promise(r => setTimeout(r, 500)); await new Promise(r => requestAnimationFrame(r)); return true;");
    save_screen(std::string("tray-panel-") + name + ".png");
    // Where the work area is shorter than the page, the window is capped and the page scrolls to
    // its end: the window made shorter than its page by hand, as the cap does on a small screen.
    const int whole = popover_box().height;
    ASSERT_TRUE(app_->host().resize("main", 344, 160));
    EXPECT_TRUE(wait_for([] { return popover_box().height == 160; }, std::chrono::seconds(10)));
    // (A scroll asked for before the page has taken its new viewport is lost: asked again until
    // it holds.)
    json scrolled;
    wait_for([&] {
      scrolled = page(
          "window.scrollTo(0, document.scrollingElement.scrollHeight);"
          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
          "const s = document.scrollingElement;"
          "const last = document.querySelector('.popover-shell').lastElementChild.getBoundingClientRect();"
          "return {scrolls: s.scrollHeight > s.clientHeight, top: s.scrollTop, end: Math.round(last.bottom), view: innerHeight};");
      return scrolled.value("top", 0) > 0;
    }, std::chrono::seconds(10));
    EXPECT_EQ(scrolled["scrolls"], json(true)) << scrolled;
    EXPECT_GT(scrolled.value("top", 0), 0) << scrolled;
    EXPECT_LE(scrolled.value("end", 10000), scrolled.value("view", 0)) << scrolled;
    page("window.scrollTo(0, 0); return true;");
    ASSERT_TRUE(app_->host().resize("main", 344, whole));

    // Closed again by the application itself; the re-show guard then runs out before the next click.
    app_->host().hide("main");
    wait_for([] { return false; }, std::chrono::milliseconds(300));
  }

  static inline std::string skip_reason_;
  static inline test::TempDir* desk_ = nullptr;
  static inline GDBusConnection* bus_ = nullptr;
  static inline std::vector<pid_t> children_;
  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
};

TEST_F(TrayPanel, PanelAtTheBottomOpensThePopoverAboveTheClick) { open_from(Edge::Bottom, "bottom"); }
TEST_F(TrayPanel, PanelAtTheTopOpensThePopoverBelowTheClick) { open_from(Edge::Top, "top"); }
TEST_F(TrayPanel, PanelOnTheLeftOpensThePopoverToTheRightOfTheClick) { open_from(Edge::Left, "left"); }
TEST_F(TrayPanel, PanelOnTheRightOpensThePopoverToTheLeftOfTheClick) { open_from(Edge::Right, "right"); }

// Opening the application again while it runs brings back a workspace the person minimised: a
// minimised window counts as out of sight, as no window shown at all does.
TEST_F(TrayPanel, OpeningTheAppAgainBringsBackAMinimisedWorkspace) {
  test::TempDir runtime;
  const InstancePaths paths{runtime / "instance.lock", runtime / "instance.sock"};
  auto claim = claim_instance(paths);
  ASSERT_TRUE(claim) << claim.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*claim));
  app_->serve_instance(std::move(std::get<std::unique_ptr<InstanceServer>>(*claim)));

  ASSERT_TRUE(app_->show_workspace());
  ASSERT_TRUE(wait_for([] { return app_->host().is_visible("workspace"); }, std::chrono::seconds(10)));
  GtkWindow* workspace = platform::testing::gtk_window_of(app_->host(), "workspace");
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(workspace));
  gtk_window_iconify(workspace);
  ASSERT_TRUE(wait_for([&] { return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0; },
                       std::chrono::seconds(10)))
      << "the window manager did not minimise the workspace";
  EXPECT_FALSE(app_->host().is_visible("workspace"));

  ASSERT_TRUE(hand_over(paths, HandOver{.reopen = true}));
  EXPECT_TRUE(wait_for([] { return app_->host().is_visible("workspace"); }, std::chrono::seconds(10)));
  EXPECT_EQ(gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED, 0);

  // Shown, a second start changes nothing.
  ASSERT_TRUE(hand_over(paths, HandOver{.reopen = true}));
  wait_for([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(app_->host().is_visible("workspace"));
  app_->host().hide("workspace");
}

}  // namespace
}  // namespace corvane
