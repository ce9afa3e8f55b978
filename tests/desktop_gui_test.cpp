// The desktop's own input in the real host: the workspace's menu bar and its shortcuts, the mouse's
// back and forward buttons, and the editor's undo key, each sent as a person sends it, through the
// X server (XTest), to the application on a display with the real front end and the stand-in engine.
// It runs on a private session bus, where a status notifier watcher written here comes and goes as
// a desktop's tray does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "status_watcher.hpp"
#include "workspace_gui.hpp"
#include "x_input.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class DesktopGuiTest : public test::WorkspaceGui<DesktopGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    for (const char* name : {"alpha-notes", "beta-notes", "gamma-notes"}) {
      fs::create_directories(home + "/.agents/skills/" + name);
      test::write_file(home + "/.agents/skills/" + name + "/SKILL.md", test::skill_md(name, "About " + std::string(name)));
    }
  }

  // What the page heard from the host, kept as it arrives.
  static std::string page_helpers() {
    return R"js(
if (!window.heard) {
  window.heard = { settings: [], back: 0, forward: 0, domButtons: [] };
  __CORVANE__.listen("corvane://open-settings", (payload) => heard.settings.push(payload));
  __CORVANE__.listen("desktop:nav-back", () => heard.back++);
  __CORVANE__.listen("desktop:nav-forward", () => heard.forward++);
  window.addEventListener("mouseup", (event) => heard.domButtons.push(event.button), true);
}
const topBar = () => document.querySelector(".ws-topbar-left")?.textContent ?? "";
)js";
  }

  static GtkWindow* window_of(const char* label) { return platform::testing::gtk_window_of(app_->host(), label); }

  // Gives the window the keyboard focus, as a click on it would, with the pointer over its page.
  static void focus(const char* label) {
    GtkWindow* window = window_of(label);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(app_->host().show(label));
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    int x = 0;
    int y = 0;
    test::centre_of(GTK_WIDGET(window), &x, &y);
    test::pointer_to(test::x_display(), x, y);
    gtk_window_present(window);
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
    ASSERT_TRUE(wait_for([&] { return gtk_window_is_active(window) == TRUE; })) << label << " never took the focus";
  }

  // The menu bar's item reading `text`, anywhere in its submenus.
  static GtkMenuItem* menu_item(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_MENU_ITEM(widget)) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      if (label != nullptr && text == label) return GTK_MENU_ITEM(widget);
      if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
        if (GtkMenuItem* found = menu_item(submenu, text)) return found;
    }
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkMenuItem* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
      found = menu_item(GTK_WIDGET(child->data), text);
    g_list_free(children);
    return found;
  }

  // The window manager's close request, as the window's close button sends it.
  static void close_button(const char* label) {
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_of(label)))));
    gtk_main_do_event(close);
    gdk_event_free(close);
  }

  static void open_skill(const std::string& name) {
    const std::string row = "navButton(" + json(name).dump() + ")";
    ASSERT_TRUE(page_until(row)) << shown();
    ASSERT_EQ(page(row + ".click(); return true;"), json(true));
    ASSERT_TRUE(page_until("activeSkill() === " + json(name).dump() + " && editorText()?.includes('# " + name + "')"))
        << shown();
  }
};

TEST_F(DesktopGuiTest, SettingsShortcutAndCheckForUpdatesReachThePage) {
  ASSERT_EQ(page("return heard.settings.length;"), json(0));
  focus("workspace");
  test::press_keys(test::x_display(), {XK_Control_L, XK_comma});
  ASSERT_TRUE(page_until("heard.settings.length === 1")) << shown();
  EXPECT_EQ(page("return heard.settings[0];"), json({{"checkUpdates", false}}));
  EXPECT_TRUE(page_until("topBar().includes('Settings')")) << shown();

  GtkMenuItem* check = menu_item(GTK_WIDGET(window_of("workspace")), "Check for Updates…");
  ASSERT_NE(check, nullptr);
  gtk_menu_item_activate(check);
  ASSERT_TRUE(page_until("heard.settings.length === 2")) << shown();
  EXPECT_EQ(page("return heard.settings[1];"), json({{"checkUpdates", true}}));
}

// The menu bar is the window's own part, drawn by GTK: it follows the theme the workspace's page
// chose, and the desktop's own again for "Auto". The choice is the workspace window's alone: the
// popover's page keeps the desktop's appearance (it turned dark with the workspace).
TEST_F(DesktopGuiTest, TheWorkspacesThemeReachesItsOwnWindowAlone) {
  GtkSettings* settings = gtk_settings_get_default();
  // Whether the menu bar's first title is drawn in light ink, as a dark theme draws it.
  auto menu_bar_dark = [] {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_of("workspace")));
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    GList* titles = gtk_container_get_children(GTK_CONTAINER(parts->data));
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(titles->data));
    g_list_free(titles);
    g_list_free(parts);
    GdkRGBA ink{};
    GtkStyleContext* context = gtk_widget_get_style_context(label);
    gtk_style_context_get_color(context, gtk_style_context_get_state(context), &ink);
    return 0.2126 * ink.red + 0.7152 * ink.green + 0.0722 * ink.blue > 0.5;
  };
  auto popover_dark = [] { return page_in("main", "return matchMedia('(prefers-color-scheme: dark)').matches;"); };
  ASSERT_FALSE(menu_bar_dark());
  GtkMenuItem* settings_item = menu_item(GTK_WIDGET(window_of("workspace")), "Settings…");
  ASSERT_NE(settings_item, nullptr);
  gtk_menu_item_activate(settings_item);
  const std::string theme_button = R"(theme => [...document.querySelectorAll('[aria-label="Color theme"] button')]
      .find((b) => b.textContent.trim() === theme))";
  ASSERT_TRUE(page_until("(" + theme_button + ")('Dark')")) << shown();
  const char* pictures = g_getenv("CORVANE_TEST_PICTURES");
  struct Case {
    bool desktop_dark;
    std::string choice;
    bool menu_dark;
  };
  for (const auto& [desktop_dark, choice, menu_dark] : std::vector<Case>{{false, "Dark", true},
                                                                         {false, "Light", false},
                                                                         {false, "Dark", true},
                                                                         {false, "Auto", false},
                                                                         {true, "Light", false},
                                                                         {true, "Auto", true}}) {
    SCOPED_TRACE(choice + (desktop_dark ? " on a dark desktop" : " on a light desktop"));
    // The desktop's preference, as its settings daemon gives it.
    g_object_set(settings, "gtk-application-prefer-dark-theme", desktop_dark ? TRUE : FALSE, nullptr);
    ASSERT_EQ(page("(" + theme_button + ")(" + json(choice).dump() + ").click(); return true;"), json(true));
    EXPECT_TRUE(wait_for([&] { return menu_bar_dark() == menu_dark; }, std::chrono::seconds(10)));
    EXPECT_EQ(popover_dark(), json(desktop_dark));
    gboolean still = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &still, nullptr);
    EXPECT_EQ(still == TRUE, desktop_dark) << "the desktop's own preference was changed";
    if (pictures != nullptr && choice != "Auto") picture(std::string(pictures) + "/theme-" + choice + ".png");
  }
  gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

TEST_F(DesktopGuiTest, CtrlZInTheEditorStillUndoesTyping) {
  open_skill("alpha-notes");
  focus("workspace");
  const json before = page("return editorText();");
  ASSERT_TRUE(before.is_string()) << shown();
  ASSERT_EQ(page("typeAtEnd('Typed here.'); return true;"), json(true));
  ASSERT_TRUE(page_until("editorText().endsWith('Typed here.')")) << shown();
  // The menu bar shows Ctrl+Z beside Undo; the key itself must still reach the editor.
  test::press_keys(test::x_display(), {XK_Control_L, XK_z});
  EXPECT_TRUE(page_until("editorText() === " + before.dump())) << page("return editorText();").dump();
}

TEST_F(DesktopGuiTest, MouseBackAndForwardButtonsMoveOnceEachOverTheWorkspaceOnly) {
  open_skill("alpha-notes");
  open_skill("beta-notes");
  open_skill("gamma-notes");
  focus("workspace");
  ASSERT_EQ(page("heard.back = 0; heard.forward = 0; heard.domButtons = []; return true;"), json(true));
  Display* display = test::x_display();

  test::click_button(display, 8);
  ASSERT_TRUE(page_until("heard.back === 1 && activeSkill() === 'beta-notes'")) << shown();
  // Moves closer together than 90 ms count as one; a person's next press comes later than that.
  g_usleep(150 * 1000);
  test::settle_x();
  EXPECT_EQ(page("return activeSkill();"), json("beta-notes"));

  test::click_button(display, 9);
  ASSERT_TRUE(page_until("heard.forward === 1 && activeSkill() === 'gamma-notes'")) << shown();
  g_usleep(150 * 1000);
  test::settle_x();
  EXPECT_EQ(page("return activeSkill();"), json("gamma-notes"));
  // Whether the web view also saw the buttons as the page's own buttons 3 and 4: the press was
  // the host's, so at most the release can reach it, and then the moves above are still one each.
  std::cout << "page mouseup buttons: " << page("return heard.domButtons;").dump() << "\n";

  // Over the popover the buttons are not the workspace's.
  focus("main");
  test::click_button(display, 8);
  g_usleep(150 * 1000);
  test::settle_x();
  EXPECT_EQ(page("return heard.back;"), json(1));
  EXPECT_EQ(page("return activeSkill();"), json("gamma-notes"));
  app_->host().hide("main");
}

// Where the keyboard's focus is, as a person reads the window: which part, what, and whether it
// shows its focus ring.
constexpr const char* kFocusedPart = R"js(
const focused = document.activeElement;
if (!focused || focused === document.body) return null;
const part = focused.closest(".ws-sidebar-rail") || focused.matches(".ws-sidebar-pin, .ws-sidebar-resizer") ? "sidebar"
  : focused.closest(".ws-topbar") ? "top bar"
  : focused.closest(".ws-statusbar") ? "status bar"
  : focused.closest("main") ? "main area" : "elsewhere";
const style = getComputedStyle(focused);
const after = getComputedStyle(focused, "::after");
const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none" ||
  (focused.matches(".ws-sidebar-resizer") && after.backgroundColor !== "rgba(0, 0, 0, 0)");
return { part, name: (focused.getAttribute("aria-label") || focused.textContent || focused.tagName).trim().slice(0, 40),
         ring: ring && focused.matches(":focus-visible") };
)js";

TEST_F(DesktopGuiTest, TabMovesThroughSidebarTopBarMainAreaAndStatusBarWithAVisibleRing) {
  // A page with plain controls in the main area, reached from a skill, so the top bar has its
  // navigation buttons too.
  open_skill("alpha-notes");
  ASSERT_EQ(page("document.querySelector('.ws-settings-btn').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("pageTitle() === 'Settings'")) << shown();
  focus("workspace");
  ASSERT_EQ(page("document.activeElement?.blur(); return true;"), json(true));

  // Tab all the way round: the parts come in reading order, each control with its ring.
  std::vector<std::string> parts;
  std::string walk;
  json first;
  ASSERT_EQ(page("window.tabbedFrom = document.activeElement; return true;"), json(true));
  for (int i = 0; i < 200; ++i) {
    test::press_keys(test::x_display(), {XK_Tab});
    // The key reaches the page after the window has taken it in, which a busy machine can put off
    // past the next reading: each reading waits for the focus to move first.
    page_until("document.activeElement !== window.tabbedFrom", std::chrono::seconds(10));
    const json at = page(std::string("window.tabbedFrom = document.activeElement;\n") + kFocusedPart);
    walk += at.dump() + "\n";
    if (!at.is_object()) continue;
    if (first.is_null()) first = at;
    else if (at == first) break;  // round once
    EXPECT_TRUE(at.value("ring", false)) << at.dump();
    if (parts.empty() || parts.back() != at.value("part", "")) parts.push_back(at.value("part", ""));
  }
  ASSERT_FALSE(first.is_null()) << walk;
  // With nothing focused, the first Tab goes to the sidebar, the first part of the window.
  EXPECT_EQ(first.value("part", ""), "sidebar") << walk;
  // The round may start anywhere; read from the sidebar on.
  const auto sidebar = std::find(parts.begin(), parts.end(), "sidebar");
  ASSERT_NE(sidebar, parts.end()) << walk;
  std::rotate(parts.begin(), sidebar, parts.end());
  EXPECT_EQ(parts, (std::vector<std::string>{"sidebar", "top bar", "main area", "status bar"})) << walk;
}

// With no tray on the desktop, hiding the workspace would leave nothing to reach or end the
// application with: the menu quits instead, and Ctrl+Q ends the run.
TEST_F(DesktopGuiTest, WithoutATrayTheMenuQuitsAndCtrlQEndsTheApplication) {
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  ASSERT_FALSE(app_->tray().shown());
  GtkWidget* workspace = GTK_WIDGET(window_of("workspace"));
  EXPECT_NE(menu_item(workspace, "Quit Corvane"), nullptr);
  EXPECT_EQ(menu_item(workspace, "Close to Tray"), nullptr);
  focus("workspace");
  EXPECT_TRUE(ends_the_run([] { test::press_keys(test::x_display(), {XK_Control_L, XK_q}); }))
      << "Ctrl+Q did not end the application";
}

// Last: it ends the run. A tray that comes back turns the item into "Close to Tray" again.
TEST_F(DesktopGuiTest, ATrayThatComesAndGoesDecidesWhetherTheWorkspaceClosesToItOrQuits) {
  GtkWindow* workspace = window_of("workspace");
  auto watcher = std::make_unique<test::StatusWatcher>();
  ASSERT_TRUE(wait_for([&] { return menu_item(GTK_WIDGET(workspace), "Close to Tray") != nullptr; }))
      << "the menu never offered Close to Tray";
  EXPECT_EQ(menu_item(GTK_WIDGET(workspace), "Quit Corvane"), nullptr);
  EXPECT_TRUE(app_->tray().shown());

  // With the tray, Ctrl+Q puts the workspace away and the application stays running.
  focus("workspace");
  test::press_keys(test::x_display(), {XK_Control_L, XK_q});
  ASSERT_TRUE(wait_for([&] { return !gtk_widget_get_visible(GTK_WIDGET(workspace)); })) << "the workspace stayed";
  EXPECT_EQ(page_in("main", "return 1 + 1;"), json(2));
  ASSERT_TRUE(app_->host().show("workspace"));
  EXPECT_TRUE(wait_for([&] { return gtk_widget_get_visible(GTK_WIDGET(workspace)) == TRUE; }));
  EXPECT_EQ(page("return typeof __CORVANE__;"), json("object"));
  // So does its close button.
  close_button("workspace");
  ASSERT_TRUE(wait_for([&] { return !gtk_widget_get_visible(GTK_WIDGET(workspace)); })) << "the workspace stayed";
  EXPECT_EQ(page_in("main", "return 1 + 1;"), json(2));

  // The tray goes away: the item quits again, and so does closing the workspace.
  watcher.reset();
  ASSERT_TRUE(wait_for([&] { return menu_item(GTK_WIDGET(workspace), "Quit Corvane") != nullptr; }))
      << "the menu kept Close to Tray";
  EXPECT_EQ(menu_item(GTK_WIDGET(workspace), "Close to Tray"), nullptr);
  ASSERT_TRUE(app_->show_workspace());
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_visible(GTK_WIDGET(workspace)) == TRUE; }));
  EXPECT_TRUE(ends_the_run([] { close_button("workspace"); })) << "closing the workspace did not end the application";
}

}  // namespace
}  // namespace corvane
