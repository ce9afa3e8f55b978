// The tray icon on a private session bus (run under dbus-run-session), with a status notifier
// watcher written here standing in for the desktop's tray, and the application in the real host
// with the real front end and the stand-in engine.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "status_watcher.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

class Tray : public test::AppGui<Tray> {
 public:
  static void SetUpTestSuite() {
    ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    AppGui::SetUpTestSuite();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(page("main",
                   "window.__opened = 0; window.__CORVANE__.listen('corvane://popover-opened', () => window.__opened++);"
                   "return true;"),
              json(true));
    // No tray host yet: setup must go through all the same.
    auto ready = app_->setup(Launch{});
    ASSERT_TRUE(ready) << ready.error();
  }
  static void TearDownTestSuite() {
    delete watcher_;
    AppGui::TearDownTestSuite();
  }

  // A call to the registered item from the watcher's side; the application answers on this very
  // thread, so the call is asynchronous and the loop spins until the answer.
  static GVariant* call_item(const char* interface, const char* method, GVariant* params) {
    const test::StatusWatcher::Item& item = watcher_->items.back();
    struct Pending {
      bool done = false;
      GVariant* value = nullptr;
    } pending;
    g_dbus_connection_call(
        watcher_->bus(), item.sender.c_str(), platform::kStatusItemPath, interface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          p->done = true;
        },
        &pending);
    wait_for([&] { return pending.done; });
    return pending.value;
  }
  static GVariant* property(const char* name) {
    GVariant* reply = call_item("org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  static std::string text_property(const char* name) {
    GVariant* v = property(name);
    std::string out = v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "?";
    if (v != nullptr) g_variant_unref(v);
    return out;
  }
  static std::string tooltip_title() {
    GVariant* v = property("ToolTip");
    if (v == nullptr) return "?";
    const gchar* title = nullptr;
    g_variant_get_child(v, 2, "&s", &title);
    std::string out = title;
    g_variant_unref(v);
    return out;
  }
  static void click(const char* method) {
    GVariant* r = call_item("org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 1200, 3));
    ASSERT_NE(r, nullptr) << method;
    g_variant_unref(r);
  }

  static bool popover_visible() { return app_->host().is_visible("main"); }
  static void past_the_guard() { wait_for([] { return false; }, std::chrono::milliseconds(300)); }

  static inline test::StatusWatcher* watcher_ = nullptr;
};

TEST_F(Tray, AWatcherThatAppearsLaterGetsTheItem) {
  ASSERT_NE(app_->tray().item(), nullptr);
  EXPECT_FALSE(app_->tray().item()->bus_name().empty());
  watcher_ = new test::StatusWatcher;
  ASSERT_TRUE(wait_for([] { return !watcher_->items.empty(); }, std::chrono::seconds(10))) << "never registered";
  EXPECT_EQ(watcher_->items.back().service, app_->tray().item()->bus_name());
}

TEST_F(Tray, TheItemNamesItselfShowsItsIconAndFollowsTheSnapshotsTooltip) {
  ASSERT_FALSE(watcher_->items.empty());
  EXPECT_EQ(text_property("Id"), "corvane-tray");
  EXPECT_EQ(text_property("Status"), "Active");
  GVariant* menu = property("ItemIsMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(menu));
  g_variant_unref(menu);

  GVariant* icon = property("IconPixmap");
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(g_variant_n_children(icon), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(icon, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  gsize n = 0;
  const auto* argb = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(n, 32u * 32u * 4u);
  // Monochrome: every pixel is black with some alpha, and some are drawn.
  bool drawn = false, black = true;
  for (gsize i = 0; i + 3 < n; i += 4) {
    drawn = drawn || argb[i] != 0;
    black = black && argb[i + 1] == 0 && argb[i + 2] == 0 && argb[i + 3] == 0;
  }
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(black);
  g_variant_unref(bytes);
  g_variant_unref(icon);

  // The front end's first snapshot replaces "Corvane".
  ASSERT_TRUE(wait_for([] { return tooltip_title() == "Corvane · Signed out"; })) << tooltip_title();
  EXPECT_EQ(text_property("Title"), "Corvane · Signed out");
}

TEST_F(Tray, AClickOpensThePopoverInsideItsMonitorAndTheNextClosesIt) {
  ASSERT_FALSE(watcher_->items.empty());
  ASSERT_FALSE(popover_visible());
  click("Activate");
  ASSERT_TRUE(wait_for([] { return popover_visible(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(wait_for([] { return page("main", "return window.__opened;") == json(1); }, std::chrono::seconds(5)))
      << page("main", "return window.__opened;");

  // No window manager here, so no panel reserves a strip: the click at (1200, 3) is nearest the
  // top edge, and the popover hangs 8 points below it, ending 8 points inside the right edge, at
  // every height the page reports.
  GdkRectangle monitor{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()) != nullptr
                               ? gdk_display_get_primary_monitor(gdk_display_get_default())
                               : gdk_display_get_monitor(gdk_display_get_default(), 0),
                           &monitor);
  int x = 0, y = 0, w = 0, h = 0;
  auto placed = [&] {
    const GdkRectangle at = test::window_frame(*app_, "main");
    x = at.x, y = at.y, w = at.width, h = at.height;
    return w == 344 && x == monitor.x + monitor.width - 344 - 8 && y == 3 + 8;
  };
  EXPECT_TRUE(wait_for(placed, std::chrono::seconds(10))) << x << "," << y << " " << w << "x" << h;
  EXPECT_GE(h, 160);
  EXPECT_LE(h, 640);
  EXPECT_LE(y + h, monitor.y + monitor.height - 8);
  EXPECT_EQ(app_->focus().anchor(), (commands::PopoverAnchor{commands::AnchorAtPoint{1200, 3}}));
  // What the user sees once the page has drawn its next frames.
  page("main", "await new Promise(r => setTimeout(r, 500)); await new Promise(r => requestAnimationFrame(r)); return true;");
  // The window follows the height its page reports.
  const json shell = page("main", "return Math.ceil(document.querySelector('.popover-shell').getBoundingClientRect().height);");
  EXPECT_TRUE(wait_for([&] {
    h = test::window_frame(*app_, "main").height;
    return json(h) == shell;
  }, std::chrono::seconds(5))) << h << " against " << shell;
  const std::string png = std::string(CORVANE_BUILD_DIR) + "/tests/popover-screenshot.png";
  if (platform::testing::save_snapshot(app_->host(), "main", png)) std::printf("popover screenshot: %s\n", png.c_str());

  // The right button toggles the same way. Hidden, the popover loses the focus, which starts the
  // re-show guard: the next click comes later than a hand could.
  click("SecondaryActivate");
  EXPECT_TRUE(wait_for([] { return !popover_visible(); }, std::chrono::seconds(5)));
  past_the_guard();
  click("ContextMenu");
  EXPECT_TRUE(wait_for([] { return popover_visible(); }, std::chrono::seconds(5)));
  click("Activate");
  EXPECT_TRUE(wait_for([] { return !popover_visible(); }, std::chrono::seconds(5)));
}

TEST_F(Tray, LosingTheFocusHidesThePopover) {
  ASSERT_FALSE(watcher_->items.empty());
  past_the_guard();
  click("Activate");
  ASSERT_TRUE(wait_for([] { return popover_visible() && app_->host().is_active("main"); }, std::chrono::seconds(5)))
      << "the popover did not get the focus";
  // The tray draws the icon's tooltip beside it, over the popover's last row: none while it is open.
  const std::string tooltip = "Corvane · Signed out";
  EXPECT_TRUE(wait_for([] { return tooltip_title().empty(); }, std::chrono::seconds(5))) << tooltip_title();
  EXPECT_EQ(text_property("Title"), tooltip);
  ASSERT_TRUE(app_->show_workspace());
  EXPECT_TRUE(wait_for([] { return !popover_visible(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(app_->focus().hidden_at().has_value());
  EXPECT_TRUE(wait_for([&] { return tooltip_title() == tooltip; }, std::chrono::seconds(5))) << tooltip_title();
}

TEST_F(Tray, ClosingTheWorkspaceKeepsTheAppAndOpenAppBringsItBack) {
  ASSERT_TRUE(app_->show_workspace());
  ASSERT_TRUE(wait_for([] { return app_->host().is_visible("workspace"); }));
  GtkWindow* workspace = platform::testing::gtk_window_of(app_->host(), "workspace");
  // The close button: a delete event, as the window manager sends it.
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(workspace))));
  gtk_main_do_event(close);
  gdk_event_free(close);
  EXPECT_TRUE(wait_for([] { return !app_->host().is_visible("workspace"); }, std::chrono::seconds(5)));
  ASSERT_EQ(page("workspace", "window.__kept = 'still here'; return true;"), json(true));

  // Open App in the popover shows the same window with its page intact.
  past_the_guard();
  click("Activate");
  ASSERT_TRUE(wait_for([] { return popover_visible(); }, std::chrono::seconds(5)));
  ASSERT_EQ(page("main",
                 "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Open App');"
                 "if (!b) return 'no button'; b.click(); return true;"),
            json(true));
  EXPECT_TRUE(wait_for([] { return app_->host().is_visible("workspace") && !popover_visible(); }, std::chrono::seconds(5)));
  EXPECT_EQ(page("workspace", "return window.__kept;"), json("still here"));
}

TEST_F(Tray, QuitInThePopoverEndsTheLoop) {
  past_the_guard();
  click("Activate");
  ASSERT_TRUE(wait_for([] { return popover_visible(); }, std::chrono::seconds(5)));
  // The click runs from inside the loop, which must then end on its own.
  EXPECT_TRUE(ends_the_run([] {
    platform::testing::evaluate(
        app_->host(), "main",
        "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Quit Corvane');"
        "b.click(); return true;",
        [](platform::testing::ScriptResult) {});
  })) << "the loop did not end";
}

}  // namespace
}  // namespace corvane
