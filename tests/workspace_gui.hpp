// The application in the real host on a display, with the real front end, the dispatcher and the
// stand-in engine over a library home of its own, driven from its pages as a person drives it.
//
// A suite derives from `WorkspaceGui<Suite>` and may declare, as static members of its own:
//   void lay_out(const std::string& home)   the library home before the application starts;
//   std::string page_helpers()              more helpers for its scripts (beside kPageHelpers);
//   std::vector<std::pair<std::string, std::optional<std::string>>> extra_env()
//                                           more environment for the application;
//   const char* window()                    the page its scripts run in ("workspace" or "main");
//   bool keeps_welcome()                    true to leave the first run's walkthrough open.
// Each suite has its own application, engine sandbox and profile for the whole suite.
//
// `AppGui<Suite>` is the plainer fixture for suites that drive the host, the tray and both windows
// rather than one page: the application over a library of the sandbox's own, both pages loaded,
// nothing set up beyond that. The loop, page and window helpers below serve both, and suites with
// a fixture of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_support.hpp"
#include "config/built_in.hpp"
#include "lib/app.hpp"
#include "platform/host_testing.hpp"
#include "rpc/request.hpp"
#include "wire/profile.hpp"

namespace corvane::test {

// Prepended to every script run in a page: what a person sees, and input as the page gets it from
// a person. The editor is read from the CodeMirror view kept on its content node (the live preview
// hides marks on screen).
inline constexpr const char* kPageHelpers = R"js(
const view = () => document.querySelector(".cm-content")?.cmTile?.root?.view ?? null;
const editorLabel = () => document.querySelector(".cm-content")?.getAttribute("aria-label") ?? null;
const editorText = () => view()?.state.doc.toString() ?? null;
const buttons = (text) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === text);
const clickButton = (text) => {
  const found = buttons(text).filter((b) => !b.disabled);
  if (found.length !== 1) return false;
  found[0].click();
  return true;
};
const navButton = (name) =>
  [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name);
const activeSkill = () => document.querySelector(".ws-nav-btn--active .ws-nav-name")?.textContent ?? null;
const fileRow = (path) => [...document.querySelectorAll(".ws-file-btn")].find((b) => b.title === path);
const folderRow = (path) => [...document.querySelectorAll(".ws-folder-btn")].find((b) => b.title.startsWith(path + "/ ("));
const treeRows = () =>
  [...document.querySelectorAll(".ws-file-btn, .ws-folder-btn")].map(
    (b) => (b.classList.contains("ws-folder-btn") ? "folder " : "") + b.textContent.trim());
const pageTitle = () => document.querySelector(".ws-page-title")?.textContent ?? null;
const topBarTitle = () => document.querySelector(".ws-topbar-title")?.textContent ?? null;
const toastText = () => document.querySelector(".ws-status-capsule")?.textContent ?? null;
const alertText = () => document.querySelector('[role="alert"] .ws-notice-text')?.textContent ?? null;
const errorText = () => document.querySelector(".ws-error-bar")?.textContent ?? null;
const field = (label) => document.querySelector(`[aria-label="${label}"]`)?.value ?? null;
const rightClick = (element) =>
  element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 60, clientY: 60 }));
const menuItem = (label) =>
  [...document.querySelectorAll(".ws-context-menu button, .ws-dropdown button")].find(
    (b) => b.querySelector("span")?.textContent === label);
const choose = (label) => {
  const item = menuItem(label);
  if (!item) return false;
  item.click();
  return true;
};
const key = (key, init = {}) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
const pressCtrl = (name) => key(name, { ctrlKey: true });
const typeInto = (input, text) => {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const typeAtEnd = (text) => {
  const v = view();
  v.focus();
  const end = v.state.doc.length;
  v.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: "input.type" });
};
const replaceText = (from, to) => {
  const v = view();
  const at = v.state.doc.toString().indexOf(from);
  if (at < 0) return false;
  v.focus();
  v.dispatch({ changes: { from: at, to: at + from.length, insert: to }, userEvent: "input.type" });
  return true;
};
)js";

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::string skill_md(const std::string& name, const std::string& description, const std::string& body = "") {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\n\n# " + name + "\n" + body;
}

// Spins the main loop until `done` holds; the limit only guards against a hang.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// Runs `script` as an async function in the window's page; its awaited result, or a text saying
// that it failed or never answered within `limit`.
inline json run_in_page(App& app, const char* window, const std::string& script, std::chrono::milliseconds limit) {
  std::optional<platform::testing::ScriptResult> result;
  platform::testing::evaluate(app.host(), window, script, [&result](platform::testing::ScriptResult r) { result = r; });
  if (!spin_until([&] { return result.has_value(); }, limit)) return "timed out";
  if (!result->ok) return "script failed: " + result->value;
  return json::parse(result->value, nullptr, false);
}

// Runs the application's main loop with `act` done from inside it; true when the loop then ends
// by itself (within 20 seconds).
inline bool ends_the_run(App& app, std::function<void()> act) {
  // From inside the loop: run_on_main would run it here and now, before the loop starts.
  auto* pending = new std::function<void()>(std::move(act));
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* work = static_cast<std::function<void()>*>(data);
        (*work)();
        delete work;
        return G_SOURCE_REMOVE;
      },
      pending);
  struct Guard {
    App* app;
    bool timed_out = false;
  } guard{&app};
  const guint id = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        auto* g = static_cast<Guard*>(data);
        g->timed_out = true;
        g->app->host().quit();
        return G_SOURCE_REMOVE;
      },
      &guard);
  app.run();
  if (!guard.timed_out) g_source_remove(id);
  return !guard.timed_out;
}

// Where the window labelled `label` stands on the screen (its origin) and its size.
inline GdkRectangle window_frame(App& app, const char* label) {
  GtkWindow* window = platform::testing::gtk_window_of(app.host(), label);
  GdkRectangle frame{};
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &frame.x, &frame.y);
  gtk_window_get_size(window, &frame.width, &frame.height);
  return frame;
}

template <class Suite>
class WorkspaceGui : public ::testing::Test {
 public:
  // What a suite may replace (see the top of this file).
  static void lay_out(const std::string& /*home*/) {}
  static std::string page_helpers() { return {}; }
  static EnvList extra_env() { return {}; }
  static const char* window() { return "workspace"; }
  static bool keeps_welcome() { return false; }

  static void SetUpTestSuite() {
    sandbox_ = new EngineSandbox;
    home_ = sandbox_->dir() / "home";
    std::filesystem::create_directories(home_);
    Suite::lay_out(home_);
    // A profile of its own, read from the environment as the application reads it.
    // The engine's test switch, empty until a suite or test sets rules: `listening` needs it.
    if (!std::filesystem::exists(faults_file())) write_file(faults_file(), R"({"rules": []})");
    EnvList env = {{"CORVANE_ENGINE_FAULTS", faults_file()},
                   {"CORVANE_NO_AUTO_SERVICE", "1"},
                   {"CORVANE_NO_AUTO_RUNTIME", "1"},
                   {"CORVANE_PROFILE", std::nullopt},
                   {"CORVANE_PROFILE_DIR", sandbox_->options.state_dir},
                   {"CORVANE_LIBRARY_HOME", home_}};
    for (auto& entry : Suite::extra_env()) env.push_back(std::move(entry));
    // ScopedEnv keeps the name's pointer: the names live as long as the suite.
    for (const auto& [name, value] : env) env_.push_back(new ScopedEnv(env_names_.emplace_back(name).c_str(), value));
    RpcOptions options = derive_options(process_env());
    ASSERT_EQ(options.library_home, home_);
    sandbox_->options = options;
    // As the application starts: the live room's certificate folder, when the environment names one.
    platform::HostOptions host_options;
    if (const char* tls = std::getenv("CORVANE_LIVE_TLS_DIR"); tls != nullptr && *tls != '\0') host_options.live_tls_dir = tls;
    auto built = App::build(options, config::built_in_config(), std::move(host_options));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    if (g_getenv("CORVANE_TEST_CONSOLE") != nullptr) platform::testing::echo_console(app_->host());
    ASSERT_TRUE(wait_for([&] {
      return page("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    })) << "the page never loaded";
    auto ready = app_->setup(Launch{/*at_login=*/false});
    ASSERT_TRUE(ready) << ready.error();
    ASSERT_TRUE(listening()) << "the window never heard the engine's events";
    if (!Suite::keeps_welcome()) {
      ASSERT_TRUE(welcome_put_aside()) << page_in("workspace", "return document.body.innerText;");
    }
  }

  // A first run opens the welcome walkthrough over the workspace once the first snapshot is in (or
  // remembers it as seen when there is nothing to welcome to); it would take the keys a suite types.
  // A person skips it first.
  static bool welcome_put_aside() {
    const std::string welcome = "document.querySelector('[role=\"dialog\"][aria-label=\"Welcome to Corvane\"]')";
    const std::string seen = "localStorage.getItem('corvane-desktop-welcome-seen') === '1'";
    auto until = [](const std::string& condition) { return page_until_in("workspace", condition); };
    if (!until(welcome + " || " + seen)) return false;
    if (page_in("workspace", "return Boolean(" + welcome + ");") == json(true) &&
        page_in("workspace", "return clickButton('Skip');") != json(true))
      return false;
    return until("!" + welcome);
  }

  // The test switch's file every engine of the suite reads.
  static std::string faults_file() { return sandbox_->dir() / "faults.json"; }

  // Waits until the application's event watcher has subscribed to the engine's events. It
  // subscribes from the engine's position at that moment, so a change a test makes behind the
  // window's back before then would never reach the page. An event of the tests' own is appended
  // (through the test switch, on a request for a method of the tests' own) until the page hears it.
  static bool listening() {
    if (page("window.__engineHeard = false;"
             "window.__CORVANE__.listen('corvane://updated', (p) => {"
             "  if (p?.reason === 'test.listening') window.__engineHeard = true; });"
             "return true;") != json(true))
      return false;
    // The suite's own rules stay as they are, beside the one that appends the event.
    const std::string rules = read_file(faults_file());
    json with = json::parse(rules, nullptr, false);
    if (!with.is_object() || !with["rules"].is_array()) with = {{"rules", json::array()}};
    with["rules"].push_back({{"method", "test.listening"}, {"times", 1}, {"appendEvents", {"test.listening"}}});
    // The application starts the engine on its own; until it listens there is nothing to ask.
    std::optional<EngineConnection> engine;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (!engine) {
        if (auto c = sandbox_->connect(/*autostart=*/false)) engine.emplace(std::move(c).value());
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        if (!engine) wait_for([&] { return std::chrono::steady_clock::now() >= next; });
        continue;
      }
      write_file(faults_file(), with.dump());
      // The engine knows no such method and says so; the rule has appended the event before that.
      (void)engine_request(*engine, "test.listening", json::object());
      if (page_until("window.__engineHeard", std::chrono::seconds(1))) {
        write_file(faults_file(), rules);
        return true;
      }
      engine.reset();  // asked again on a fresh connection, should this one have broken
    }
    write_file(faults_file(), rules);
    return false;
  }

  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    if (sandbox_ != nullptr) (void)sandbox_->connect(/*autostart=*/false);  // the engine the page started stops with it
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
    env_.clear();
    env_names_.clear();
    delete sandbox_;
    sandbox_ = nullptr;
  }

  // Spins the main loop until `done` holds; the limit only guards against a hang.
  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return spin_until(done, limit);
  }

  // Runs `body` as an async function in the suite's page, with the helpers; its awaited result.
  static json page(const std::string& body) { return page_in(Suite::window(), body); }

  static json page_in(const char* window, const std::string& body) {
    return run_in_page(*app_, window, kPageHelpers + Suite::page_helpers() + body, std::chrono::seconds(60));
  }

  // Runs the main loop with `act` done from inside it; true when the loop then ends by itself.
  static bool ends_the_run(std::function<void()> act) { return test::ends_the_run(*app_, std::move(act)); }

  // Asks the page until `condition` (a JavaScript expression) holds. Not more often than every
  // 25 ms: a failing wait would otherwise run hundreds of thousands of scripts, and the web view
  // has been seen to abort in its allocator after that many.
  static bool page_until(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return page_until_in(Suite::window(), condition, limit);
  }

  static bool page_until_in(const char* window, const std::string& condition,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto next = std::chrono::steady_clock::now();
    bool held = false;
    return wait_for(
        [&] {
          if (held || std::chrono::steady_clock::now() < next) return held;
          next = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
          return held = page_in(window, "return Boolean(" + condition + ");") == json(true);
        },
        limit);
  }

  // What the page shows, for a failure's message.
  static std::string shown() { return page("return document.body.innerText;").dump(); }

  // Clicks the one enabled button reading `text`, once it is there.
  static void click_button(const std::string& text) {
    const std::string quoted = json(text).dump();
    ASSERT_TRUE(page_until("buttons(" + quoted + ").filter((b) => !b.disabled).length === 1")) << shown();
    ASSERT_EQ(page("return clickButton(" + quoted + ");"), json(true));
  }

  // Right-clicks `target` (a JavaScript expression for an element) and chooses `entry` in its menu.
  static void menu(const std::string& target, const std::string& entry) {
    ASSERT_TRUE(page_until(target)) << shown();
    ASSERT_EQ(page("rightClick(" + target + "); return true;"), json(true));
    ASSERT_TRUE(page_until("menuItem(" + json(entry).dump() + ")")) << shown();
    ASSERT_EQ(page("return choose(" + json(entry).dump() + ");"), json(true));
  }

  // Saves what the window shows for a person to look at, once the web view has drawn the latest state.
  static void picture(const std::string& png) {
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    wait_for([&] { return std::chrono::steady_clock::now() >= drawn; });
    EXPECT_TRUE(platform::testing::save_snapshot(app_->host(), Suite::window(), png));
  }

  static inline EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<ScopedEnv*> env_;
  static inline std::deque<std::string> env_names_;
  static inline App* app_ = nullptr;
  static inline std::string home_;
};

template <class Suite>
class AppGui : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new EngineSandbox;
    env_ = {new ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")),
            new ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1"))};
    auto built = App::build(with_own_library(*sandbox_), config::built_in_config());
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    if (g_getenv("CORVANE_TEST_CONSOLE") != nullptr) platform::testing::echo_console(app_->host());
    for (const char* label : {"workspace", "main"})
      ASSERT_TRUE(wait_for([&] {
        return page(label, "return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") ==
               json(true);
      })) << label << " never loaded";
  }

  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    if (sandbox_ != nullptr) (void)sandbox_->connect(/*autostart=*/false);  // the engine the pages started stops with it
    for (auto* e : env_) delete e;
    env_.clear();
    delete sandbox_;
    sandbox_ = nullptr;
  }

  // Spins the main loop until `done` holds; the limit only guards against a hang.
  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return spin_until(done, limit);
  }

  // Runs `body` as an async function in the window's page; its awaited result.
  static json page(const std::string& label, const std::string& body) {
    return run_in_page(*app_, label.c_str(), body, std::chrono::seconds(30));
  }

  // Runs the main loop with `act` done from inside it; true when the loop then ends by itself.
  static bool ends_the_run(std::function<void()> act) { return test::ends_the_run(*app_, std::move(act)); }

  static inline EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<ScopedEnv*> env_;
  static inline App* app_ = nullptr;
};

}  // namespace corvane::test
