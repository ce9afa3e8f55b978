// Both windows as a screen reader meets them: the application in the real host, on a private
// session bus whose accessibility bus is this run's own, read over that bus by a separate process
// (atspi_reader) as a screen reader reads it. One walk through what a person reaches: every
// control a person can operate has a name and the keyboard can reach it, a dialog takes the focus
// and gives it back, and the "Saved" toast's words lie in a live region.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Roles of the nodes a person operates, as the accessibility bus names them.
constexpr std::string_view kOperable[] = {
    "push button", "toggle button",   "check box", "radio button", "menu item", "check menu item", "radio menu item",
    "link",        "entry",           "password text", "combo box", "slider", "spin button", "page tab", "switch",
};
// Roles that are operated only when a person can pick or focus them (a list's option, not a plain
// list's row around a button).
constexpr std::string_view kPickable[] = {"list item", "tree item"};

struct Node {
  std::string path;  // child indices from the application, "0.3.1"
  std::string role;
  std::string name;
  std::string text;
  std::vector<std::string> states;
  std::string live;

  bool has(std::string_view state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
  bool within(const Node& outer) const { return path.starts_with(outer.path + "."); }
};

struct Tree {
  std::vector<Node> nodes;
  int exit = -1;

  // The node that has the keyboard's focus: the innermost one in the focused state (the window and
  // the web view that hold it are focused too).
  const Node* focused() const {
    const Node* found = nullptr;
    for (const Node& node : nodes)
      if (node.has("focused") && (found == nullptr || node.within(*found))) found = &node;
    return found;
  }
  // The innermost node with role `role` that holds `inner`.
  const Node* around(const Node& inner, std::string_view role) const {
    const Node* found = nullptr;
    for (const Node& node : nodes)
      if (node.role == role && inner.within(node)) found = &node;
    return found;
  }
  std::string dump() const {
    std::string out;
    for (const Node& node : nodes)
      out += "\n  " + node.path + " " + node.role + " \"" + node.name + "\"" + (node.text.empty() ? "" : " [" + node.text + "]") +
             (node.live.empty() ? "" : " live " + node.live) + (node.has("focused") ? " focused" : "");
    return out;
  }
};

// A node for a failure's message: its role and place, after the named nodes that hold it.
std::string described(const Tree& tree, const Node& node) {
  std::string out;
  for (const Node& outer : tree.nodes)
    if (node.within(outer) && !outer.name.empty()) out += outer.role + " \"" + outer.name + "\" > ";
  return out + node.role + " at " + node.path;
}

class Accessibility : public test::WorkspaceGui<Accessibility> {
 public:
  static void lay_out(const std::string& home) {
    fs::create_directories(home + "/.agents/skills/alpha-notes");
    test::write_file(home + "/.agents/skills/alpha-notes/SKILL.md", test::skill_md("alpha-notes", "About alpha notes"));
    test::write_file(home + "/.agents/skills/alpha-notes/notes.md", "# Notes\n");
  }

  static void SetUpTestSuite() {
    ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run on a session bus of the test's own";
    // Every test on a display runs with the accessibility bridge off; this one is about it. It has
    // to be on before the toolkit starts, and the web processes inherit it.
    g_unsetenv("NO_AT_BRIDGE");
    // The accessibility bus is started by the session bus on first use, and starts the registry of
    // listeners that each web process asks before it shows its page. Both need the display and its
    // key: without them the registry leaves at once and the pages never reach the bus. Its socket
    // goes into a folder of this run's own rather than the one every session of the user shares.
    gchar* dir = g_dir_make_tmp("corvane-a11y-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    runtime_dir_ = new std::string(dir);
    g_free(dir);
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    GVariantBuilder environment;
    g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&environment, "{ss}", "XDG_RUNTIME_DIR", runtime_dir_->c_str());
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = g_getenv(name)) g_variant_builder_add(&environment, "{ss}", name, value);
    GVariant* done = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                 g_variant_new("(a{ss})", &environment), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(done, nullptr);
    g_variant_unref(done);
    g_object_unref(session);
    WorkspaceGui::SetUpTestSuite();
  }

  static void TearDownTestSuite() {
    WorkspaceGui::TearDownTestSuite();
    if (runtime_dir_ != nullptr) fs::remove_all(*runtime_dir_);
    delete runtime_dir_;
    runtime_dir_ = nullptr;
  }

  // The application's tree as the reader finds it; with `until`, once a node's name or words hold
  // it (the reader walks again until then, within its limit), so a change a person made has
  // reached the pages' side of the tree.
  static Tree read(const std::string& until = {}) {
    std::vector<std::string> argv = {CORVANE_ATSPI_READER, std::to_string(getpid())};
    if (!until.empty()) argv.insert(argv.end(), {until, "60"});
    std::vector<const char*> args;
    for (const std::string& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* reader = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    Tree tree;
    if (reader == nullptr) {
      ADD_FAILURE() << "the reader did not start: " << error->message;
      g_error_free(error);
      return tree;
    }
    struct Outcome {
      bool done = false;
      std::string out;
    } outcome;
    g_subprocess_communicate_utf8_async(
        reader, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* outcome = static_cast<Outcome*>(data);
          gchar* out = nullptr;
          if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) && out != nullptr)
            outcome->out = out;
          g_free(out);
          outcome->done = true;
        },
        &outcome);
    // The application answers the reader from this loop.
    if (!wait_for([&] { return outcome.done; }, std::chrono::seconds(120))) {
      g_subprocess_force_exit(reader);
      wait_for([&] { return outcome.done; }, std::chrono::seconds(10));
    }
    tree.exit = g_subprocess_get_if_exited(reader) ? g_subprocess_get_exit_status(reader) : -1;
    g_object_unref(reader);
    std::size_t at = 0;
    while (at < outcome.out.size()) {
      const std::size_t end = outcome.out.find('\n', at);
      const json line = json::parse(outcome.out.substr(at, end - at), nullptr, false);
      at = end == std::string::npos ? outcome.out.size() : end + 1;
      if (!line.is_object()) continue;
      tree.nodes.push_back({line["path"], line["role"], line["name"], line["text"], line["states"], line["live"]});
    }
    return tree;
  }

  // Each control on screen that a person can operate but a screen reader cannot name.
  static std::vector<std::string> unnamed(const Tree& tree) {
    std::vector<std::string> found;
    for (const Node& node : tree.nodes) {
      const bool operable =
          std::find(std::begin(kOperable), std::end(kOperable), node.role) != std::end(kOperable) ||
          (std::find(std::begin(kPickable), std::end(kPickable), node.role) != std::end(kPickable) &&
           (node.has("selectable") || node.has("focusable")));
      if (operable && node.has("showing") && node.name.empty()) found.push_back(described(tree, node));
    }
    return found;
  }

  // Each control in a page that a person can operate but the keyboard cannot reach.
  static std::vector<std::string> out_of_reach(const Tree& tree) {
    std::vector<std::string> found;
    for (const Node& node : tree.nodes) {
      const bool operable = std::find(std::begin(kOperable), std::end(kOperable), node.role) != std::end(kOperable);
      const bool in_page = tree.around(node, "document web") != nullptr;
      if (operable && in_page && node.has("showing") && node.has("enabled") && !node.has("focusable"))
        found.push_back(described(tree, node));
    }
    return found;
  }

  static std::string listed(const std::vector<std::string>& lines, std::string_view what) {
    std::string out;
    for (const std::string& line : lines) out += "\n  " + std::string(what) + ": " + line;
    return out;
  }

  // The window takes the keyboard focus, as a person's click gives it.
  static void focus_window(const char* label) {
    ASSERT_TRUE(app_->host().show(label));
    GtkWindow* window = platform::testing::gtk_window_of(app_->host(), label);
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    gtk_window_present(window);
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
    ASSERT_TRUE(wait_for([&] { return app_->host().is_active(label); })) << label << " never took the focus";
  }

  static inline std::string* runtime_dir_ = nullptr;
};

// Each view, menu and dialog a person reaches in the two windows, walked once in turn.
TEST_F(Accessibility, EveryControlIsNamedAndADialogGivesTheFocusBack) {
  ASSERT_NO_FATAL_FAILURE(focus_window("workspace"));
  // The library's only skill opens by itself, its file tree unfolded (a click on its row would fold it).
  ASSERT_TRUE(page_until("activeSkill() === 'alpha-notes' && editorText()?.includes('# alpha-notes')")) << shown();

  struct View {
    const char* what;
    std::string reach;  // run in the workspace's page
    std::string ready;  // holds in the page once the view is drawn
    std::string heard;  // a name the reader finds once the page's tree has caught up
  };
  const std::vector<View> views = {
      {"the skill's editor", "return true;", "document.querySelector('.cm-content') !== null && fileRow('notes.md')",
       "alpha-notes"},
      {"the command palette", "pressCtrl('k'); return true;",
       "document.querySelector('[aria-label=\"Search skills and commands\"]') !== null", "Search skills and commands"},
      {"the skill actions menu",
       "key('Escape'); document.querySelector('button[aria-label=\"Skill actions\"]').click(); return true;",
       "menuItem('New file…') !== undefined", "New file…"},
      {"a file's context menu", "key('Escape'); rightClick(fileRow('notes.md')); return true;",
       "menuItem('Rename file…') !== undefined", "Rename file…"},
      {"the reading appearance popover",
       "key('Escape'); [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Aa')).click(); return true;",
       "document.querySelector('[aria-label=\"Reading appearance\"]') !== null", "Reading appearance"},
      {"the version history page",
       "key('Escape'); document.querySelector('button[aria-label=\"Skill actions\"]').click();\n"
       "for (let frame = 0; frame < 120 && !menuItem('Version history'); frame++) await new Promise(requestAnimationFrame);\n"
       "return choose('Version history');",
       "pageTitle() === 'Version history'", "Version history"},
      {"the sync page", "clickButton('Signed out'); return true;",
       "pageTitle()?.startsWith('Sync & Account') === true", "Sync & Account"},
      {"the add skill page", "key('Escape'); pressCtrl('n'); return true;",
       "document.querySelector('.ws-add-skill') !== null", "Add a skill"},
      {"the settings page", "key('Escape'); pressCtrl(','); return true;",
       "document.querySelector('.ws-dropdown') === null && pageTitle() === 'Settings'", "Settings"},
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.what);
    ASSERT_EQ(page(view.reach), json(true)) << shown();
    ASSERT_TRUE(page_until(view.ready)) << shown();
    const Tree tree = read(view.heard);
    ASSERT_EQ(tree.exit, 0) << "never heard \"" << view.heard << "\"" << tree.dump();
    EXPECT_EQ(unnamed(tree), std::vector<std::string>{}) << listed(unnamed(tree), "unnamed");
    EXPECT_EQ(out_of_reach(tree), std::vector<std::string>{}) << listed(out_of_reach(tree), "out of the keyboard's reach");
  }

  // A dialog, reached from the skill's actions with the keyboard's focus on that button.
  {
    SCOPED_TRACE("the new file dialog");
    ASSERT_EQ(page("fileRow('SKILL.md').click(); return true;"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('.cm-content') !== null")) << shown();
    const std::string actions = "document.querySelector('button[aria-label=\"Skill actions\"]')";
    ASSERT_EQ(page(actions + ".focus(); return true;"), json(true));
    const Tree before = read("Skill actions");
    const Node* had = before.focused();
    ASSERT_NE(had, nullptr) << "nothing has the focus" << before.dump();
    EXPECT_EQ(had->name, "Skill actions") << had->role;

    ASSERT_EQ(page(actions + ".click(); return true;"), json(true));
    ASSERT_TRUE(page_until("menuItem('New file…') !== undefined")) << shown();
    ASSERT_EQ(page("return choose('New file…');"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('[role=\"dialog\"]') !== null")) << shown();
    const Tree open = read("New file");
    EXPECT_EQ(unnamed(open), std::vector<std::string>{}) << listed(unnamed(open), "unnamed");
    EXPECT_EQ(out_of_reach(open), std::vector<std::string>{}) << listed(out_of_reach(open), "out of the keyboard's reach");
    const Node* inside = open.focused();
    ASSERT_NE(inside, nullptr) << "nothing has the focus" << open.dump();
    EXPECT_NE(open.around(*inside, "dialog"), nullptr) << "the focus is outside the dialog: " << described(open, *inside);

    ASSERT_EQ(page("key('Escape'); return true;"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('[role=\"dialog\"]') === null")) << shown();
    const Tree after = read("Skill actions");
    const Node* back = after.focused();
    ASSERT_NE(back, nullptr) << "nothing has the focus once the dialog closed" << after.dump();
    EXPECT_EQ(back->name, "Skill actions") << described(after, *back);
  }

  // The popover, the tray's window.
  {
    SCOPED_TRACE("the popover");
    ASSERT_NO_FATAL_FAILURE(focus_window("main"));
    ASSERT_TRUE(page_until_in("main", "document.readyState === 'complete'"));
    const Tree tree = read("Quit Corvane");
    ASSERT_EQ(tree.exit, 0) << "the popover's page never reached the bus" << tree.dump();
    EXPECT_EQ(unnamed(tree), std::vector<std::string>{}) << listed(unnamed(tree), "unnamed");
    EXPECT_EQ(out_of_reach(tree), std::vector<std::string>{}) << listed(out_of_reach(tree), "out of the keyboard's reach");
    app_->host().hide("main");
  }
}

// After Ctrl+S the "Saved" capsule is drawn; a screen reader reads it out when its words arrive in
// a live region that was in the tree before they did.
TEST_F(Accessibility, TheSavedToastIsInALiveRegion) {
  ASSERT_NO_FATAL_FAILURE(focus_window("workspace"));
  // The library's only skill opens by itself, its file tree unfolded; after another view, its
  // SKILL.md row opens it again.
  ASSERT_EQ(page("fileRow('SKILL.md')?.click(); return true;"), json(true));
  ASSERT_TRUE(page_until("activeSkill() === 'alpha-notes' && editorText()?.includes('# alpha-notes')")) << shown();
  ASSERT_EQ(page("typeAtEnd('\\nA line to save.'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  const Tree before = read("A line to save.");
  ASSERT_EQ(before.exit, 0) << before.dump();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("toastText() === 'Saved'")) << shown();

  const Tree after = read("Saved");
  ASSERT_EQ(after.exit, 0) << "the toast's words never reached the tree" << after.dump();
  // The innermost node whose words are the toast's.
  const auto toast = std::find_if(after.nodes.rbegin(), after.nodes.rend(), [](const Node& node) {
    return node.name == "Saved" || node.text.starts_with("Saved");
  });
  ASSERT_NE(toast, after.nodes.rend()) << after.dump();
  EXPECT_NE(toast->live, "") << "\"Saved\" lies outside every live region: " << described(after, *toast);
  // The region the words arrived in: the outermost live node above them, which was there before.
  std::optional<Node> region;
  for (const Node& node : after.nodes)
    if (!node.live.empty() && (toast->within(node) || node.path == toast->path) &&
        (!region || region->within(node)))
      region = node;
  ASSERT_TRUE(region.has_value());
  const bool was_there = std::any_of(before.nodes.begin(), before.nodes.end(), [&](const Node& node) {
    return node.path == region->path && node.role == region->role && !node.live.empty();
  });
  EXPECT_TRUE(was_there) << "the live region " << described(after, *region) << " came with the toast" << before.dump();
}

}  // namespace
}  // namespace corvane
