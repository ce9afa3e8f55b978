// Tooltips in the real host: the pointer rests on a control through the X server (XTest) and
// GTK shows the page's title for it; the title must follow what the control now does, and a menu
// opened over a control leaves no tooltip covering it.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"
#include "x_input.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class TooltipGuiTest : public test::WorkspaceGui<TooltipGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    fs::create_directories(home + "/.agents/skills/tip-notes");
    test::write_file(home + "/.agents/skills/tip-notes/SKILL.md", test::skill_md("tip-notes", "About tips"));
  }

  static std::string page_helpers() {
    return R"js(
const rectOf = (element) => { const r = element.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
const activePill = () => [...document.querySelectorAll(".ws-pill-btn")].find((b) => /Active|Inactive/.test(b.textContent));
)js";
  }

  static GtkWidget* web_view_in(GtkWidget* widget) {
    if (g_str_has_prefix(G_OBJECT_TYPE_NAME(widget), "WebKitWebView")) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
      found = web_view_in(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
  }

  // Moves the pointer onto the page point the script's expression gives ({x, y} in the page).
  static void pointer_onto(const std::string& point) {
    const json at = page("return rectOf(" + point + ");");
    ASSERT_TRUE(at.is_object()) << at.dump();
    GtkWidget* view = web_view_in(GTK_WIDGET(platform::testing::gtk_window_of(app_->host(), "workspace")));
    ASSERT_NE(view, nullptr);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    test::pointer_to(test::x_display(), x + at["x"].get<int>(), y + at["y"].get<int>());
  }

  static std::string label_text(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    if (!GTK_IS_CONTAINER(widget)) return {};
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    std::string text;
    for (GList* child = children; child != nullptr && text.empty(); child = child->next)
      text = label_text(GTK_WIDGET(child->data));
    g_list_free(children);
    return text;
  }

  // The text of the tooltip on screen, or nothing when none shows.
  static std::optional<std::string> tooltip() {
    GList* windows = gtk_window_list_toplevels();
    std::optional<std::string> shown;
    for (GList* item = windows; item != nullptr; item = item->next) {
      GtkWidget* window = GTK_WIDGET(item->data);
      if (!gtk_widget_get_mapped(window)) continue;
      if (!g_str_equal(G_OBJECT_TYPE_NAME(window), "GtkTooltipWindow")) continue;
      shown = label_text(window);
    }
    g_list_free(windows);
    return shown;
  }

  // Waits for what the tooltip shows to settle on `expected` (nothing: no tooltip), for up to
  // `limit`; the last text seen.
  static std::optional<std::string> tooltip_becomes(const std::optional<std::string>& expected,
                                                    std::chrono::seconds limit = std::chrono::seconds(10)) {
    wait_for([&] { return tooltip() == expected; }, limit);
    return tooltip();
  }

  // Lets the tooltip's own delay pass without moving the pointer.
  static void rest(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    wait_for([&] { return std::chrono::steady_clock::now() >= end; });
  }

  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (HasFatalFailure()) return;
    // The window takes the pointer and the keys as a person's click on it gives them.
    GtkWindow* window = platform::testing::gtk_window_of(app_->host(), "workspace");
    ASSERT_TRUE(app_->host().show("workspace"));
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    int x = 0, y = 0;
    test::centre_of(GTK_WIDGET(window), &x, &y);
    test::pointer_to(test::x_display(), x, y);
    gtk_window_present(window);
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
    ASSERT_TRUE(wait_for([&] { return gtk_window_is_active(window) == TRUE; }));
    ASSERT_TRUE(page_until("navButton('tip-notes')")) << shown();
    ASSERT_EQ(page("navButton('tip-notes').click(); return true;"), json(true));
    ASSERT_TRUE(page_until("activePill() && activeSkill() === 'tip-notes'")) << shown();
  }
};

constexpr const char* kTurnOff = "Active for your agents — click to turn off on this computer";
constexpr const char* kTurnOn = "Inactive on this computer — click to turn on";

// The skill is turned off while the pointer rests on its switch (from the keyboard, another
// window, or the engine): the tooltip offers the next action, not the one just taken.
TEST_F(TooltipGuiTest, FollowsTheTitleUnderARestingPointer) {
  pointer_onto("activePill()");
  ASSERT_EQ(tooltip_becomes(kTurnOff), kTurnOff);
  ASSERT_EQ(page("activePill().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("activePill().title === " + json(kTurnOn).dump())) << shown();
  EXPECT_EQ(tooltip_becomes(kTurnOn), kTurnOn);
  // A move hands the tooltip back to WebKit, which now reads the same title.
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr, &x, &y);
  test::pointer_to(test::x_display(), x + 2, y);
  rest(std::chrono::milliseconds(1500));
  EXPECT_EQ(tooltip(), std::optional<std::string>(kTurnOn));
  // And back, with the person's own click.
  test::click_button(test::x_display(), 1);
  ASSERT_TRUE(page_until("activePill().title === " + json(kTurnOff).dump())) << shown();
  test::pointer_to(test::x_display(), x + 3, y);
  EXPECT_EQ(tooltip_becomes(kTurnOff), kTurnOff);
}

// The skill's actions menu opens under its button: the button's tooltip would cover the first
// item. While the menu is open, no tooltip of anything outside it shows, pointer moves or not.
TEST_F(TooltipGuiTest, AnOpenMenuShowsNoTooltipOfWhatIsUnderIt) {
  const std::string button = "document.querySelector('button[aria-label=\"Skill actions\"]')";
  pointer_onto("document.querySelector('.ws-topbar-title')");
  ASSERT_EQ(tooltip_becomes(std::nullopt), std::nullopt);
  pointer_onto(button);
  ASSERT_EQ(tooltip_becomes("Skill actions"), "Skill actions");
  // Opened from the keyboard's shortcut or a script: the pointer has not moved.
  ASSERT_EQ(page(button + ".click(); return true;"), json(true));
  ASSERT_TRUE(page_until("document.querySelector('[role=\"menu\"][aria-label=\"Skill actions\"]')")) << shown();
  EXPECT_EQ(tooltip_becomes(std::nullopt), std::nullopt);
  // The person moves within the button and rests there.
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr, &x, &y);
  test::pointer_to(test::x_display(), x - 2, y + 1);
  rest(std::chrono::milliseconds(1500));
  EXPECT_EQ(tooltip(), std::nullopt);
  // Closed with a click on the button: its tooltip is its own again once the pointer moves.
  test::click_button(test::x_display(), 1);
  ASSERT_TRUE(page_until("!document.querySelector('[role=\"menu\"]')")) << shown();
  test::pointer_to(test::x_display(), x - 1, y);
  EXPECT_EQ(tooltip_becomes("Skill actions"), "Skill actions");
}

}  // namespace
}  // namespace corvane
