// One profile's application in the real host, running its own main loop as the installed
// application does, driven by a person's actions at random every few seconds: saves (one of them a
// file larger than an engine frame), syncs, skill switches, live group edits, the window hidden and
// shown, the page reloaded. `bench/soak.sh` runs two of these on one account store and counts the
// runs that die.
//
//   soak_app setup DIR         signs both profiles in to one account, with skills and a group skill
//   soak_app run DIR NAME SECONDS  runs profile NAME's application for SECONDS, then prints its counts
//
// The environment (engine, runtime folder, account store, each profile's folders) comes from
// soak.sh. Counts go to standard output as one JSON line: {"profile", "actions": {kind: n}, "stalls"}.
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/built_in.hpp"
#include "engine_sign_in.hpp"
#include "lib/app.hpp"
#include "platform/host_testing.hpp"
#include "rpc/connect.hpp"
#include "workspace_gui.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;


std::string env_or(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

RpcOptions profile_options(const std::string& dir, const std::string& name) {
  RpcOptions options = derive_options([&](const char* key) -> std::optional<std::string> {
    const std::string k = key;
    if (k == "CORVANE_PROFILE") return name;
    if (k == "CORVANE_PROFILE_DIR") return dir + "/" + name + "-state";
    if (k == "CORVANE_LIBRARY_HOME") return dir + "/" + name + "-home";
    if (const char* v = std::getenv(key)) return std::string(v);
    return std::nullopt;
  });
  return options;
}

std::string skill_text(const std::string& name, const std::string& body) {
  return "---\nname: " + name + "\ndescription: Soak skill " + name + "\n---\n\n# " + name + "\n\n" + body + "\n";
}

// Both profiles on one account: three synced skills on each (one with a 1.5 MB notes.md) and a
// group skill they may both edit live.
int setup(const std::string& dir) {
  std::map<std::string, EngineConnection> engines;
  for (const std::string name : {"ada", "bo"}) {
    RpcOptions options = profile_options(dir, name);
    fs::create_directories(*options.library_home + "/.claude");
    auto c = connect_engine(options, /*autostart=*/true);
    if (!c) {
      std::fprintf(stderr, "soak setup: %s's engine: %s\n", name.c_str(), c.error().describe().c_str());
      return 1;
    }
    engines.emplace(name, std::move(c).value());
  }
  EngineConnection& ada = engines.at("ada");
  EngineConnection& bo = engines.at("bo");
  const std::string account = test::sign_in(ada, "Ada");
  if (account.empty() || test::sign_in(bo, "Ada", account) != account) {
    std::fprintf(stderr, "soak setup: sign-in failed\n");
    return 1;
  }
  const std::string ada_home = *profile_options(dir, "ada").library_home;
  for (const std::string name : {"alpha", "beta", "big-notes"}) {
    const json created = test::ask(ada, "library.create",
                                   {{"name", name}, {"text", skill_text(name, "Written for the soak.")}, {"agents", {"claude"}}});
    if (!created.is_object()) return 1;
    if (name == "big-notes") {
      std::string notes;
      for (int i = 0; notes.size() < 1'500'000; ++i) notes += "Line " + std::to_string(i) + " of the long notes.\n";
      test::write_file(ada_home + "/.agents/skills/big-notes/notes.md", notes);
    }
    const json review = test::ask(ada, "review.enroll", {{"localId", created["id"]}});
    if (!review.is_object() || !test::ask(ada, "operation.apply", {{"reviewToken", review["reviewToken"]}}).is_object()) return 1;
  }
  test::ask(ada, "sync.once");
  test::ask(bo, "sync.once");
  // The group skill, with editing approved on both computers.
  test::approve_grant(ada, "groupEditing");
  test::approve_grant(ada, "groupManagement");
  test::approve_grant(bo, "groupEditing");
  const json group = test::ask(ada, "groups.create", {{"name", "Soak"}, {"visibility", "private"}, {"follow", true}});
  if (!group.is_object()) return 1;
  const json skill = test::ask(ada, "groups.skill.create",
                               {{"groupId", group["group"]["groupId"]}, {"name", "Deploy Guide"}, {"description", "Edited live"}});
  if (!skill.is_object()) return 1;
  (void)test::ask(bo, "groups.follow", {{"groupId", group["group"]["groupId"]}});
  test::ask(ada, "sync.once");
  test::ask(bo, "sync.once");
  std::printf("soak setup: account %s ready\n", account.c_str());
  return 0;
}

// What a person does, as scripts in the workspace page. Each answers a short word: what it did.
constexpr const char* kSkipWelcome = R"js(
const welcome = document.querySelector('[role="dialog"][aria-label="Welcome to Corvane"]');
if (welcome) { clickButton('Skip'); return 'welcome'; }
)js";

struct Action {
  const char* kind;
  std::string script;  // empty: done by the host instead
};

std::vector<Action> page_actions() {
  return {
      {"switch", R"js(
const rows = [...document.querySelectorAll('.ws-nav-btn')];
if (!rows.length) return 'none';
rows[Math.floor(Math.random() * rows.length)].click();
return 'done';)js"},
      {"save", R"js(
const names = ['alpha', 'beta', 'big-notes'];
const name = names[Math.floor(Math.random() * names.length)];
const row = navButton(name);
if (!row) return 'none';
row.click();
await new Promise((r) => setTimeout(r, 400));
if (name === 'big-notes' && Math.random() < 0.5) buttons('notes.md')[0]?.click();
await new Promise((r) => setTimeout(r, 600));
if (!view()) return 'none';
typeAtEnd('\nSoak line ' + Date.now() + '.');
await new Promise((r) => setTimeout(r, 200));
pressCtrl('s');
return 'done';)js"},
      {"sync", R"js(
await window.__CORVANE__.invoke('sync_now').catch(() => null);
return 'done';)js"},
      {"live", R"js(
const row = [...document.querySelectorAll('.ws-nav-btn')].find((b) => b.textContent.includes('Deploy'));
if (!row) return 'none';
row.click();
await new Promise((r) => setTimeout(r, 1200));
if (document.querySelector('.cm-content')?.getAttribute('contenteditable') !== 'true') return 'none';
typeAtEnd('Live ' + Date.now() + '.\n');
if (Math.random() < 0.3) { await new Promise((r) => setTimeout(r, 300)); pressCtrl('s'); }
return 'done';)js"},
      {"reload", "location.reload(); return 'done';"},
      {"hide-show", ""},
  };
}

class Soak {
 public:
  Soak(App& app, std::string profile, std::chrono::seconds length)
      : app_(app), profile_(std::move(profile)), end_(std::chrono::steady_clock::now() + length),
        random_(std::random_device{}()), actions_(page_actions()) {}

  void start() { next(2000); }

  std::string report() const {
    return json{{"profile", profile_}, {"actions", counts_}, {"stalls", stalls_}}.dump();
  }

 private:
  void next(guint delay_ms) {
    g_timeout_add(delay_ms, +[](gpointer self) -> gboolean {
      static_cast<Soak*>(self)->act();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void act() {
    if (std::chrono::steady_clock::now() >= end_) {
      std::printf("%s\n", report().c_str());
      std::fflush(stdout);
      std::_Exit(0);
    }
    const Action& action = actions_[std::uniform_int_distribution<std::size_t>(0, actions_.size() - 1)(random_)];
    const guint pause = std::uniform_int_distribution<guint>(800, 3000)(random_);
    if (action.script.empty()) {
      GtkWindow* window = platform::testing::gtk_window_of(app_.host(), "workspace");
      gtk_widget_hide(GTK_WIDGET(window));
      g_timeout_add(500, +[](gpointer app) -> gboolean {
        static_cast<App*>(app)->show_workspace();
        return G_SOURCE_REMOVE;
      }, &app_);
      ++counts_[action.kind];
      next(pause + 500);
      return;
    }
    // A script that never answers (the page was reloading, say) is a stall, not the end of the run.
    const auto token = ++pending_;
    g_timeout_add_seconds(30, +[](gpointer data) -> gboolean {
      auto* pair = static_cast<std::pair<Soak*, unsigned>*>(data);
      if (pair->first->pending_ == pair->second) {
        ++pair->first->stalls_;
        ++pair->first->pending_;
        pair->first->next(1000);
      }
      delete pair;
      return G_SOURCE_REMOVE;
    }, new std::pair<Soak*, unsigned>(this, token));
    const std::string body = std::string(test::kPageHelpers) + kSkipWelcome + action.script;
    platform::testing::evaluate(app_.host(), "workspace", body, [this, token, kind = action.kind, pause](platform::testing::ScriptResult r) {
      if (pending_ != token) return;
      ++pending_;
      if (r.ok && r.value == "\"done\"") ++counts_[kind];
      else if (r.ok) ++counts_[std::string(kind) + ":" + json::parse(r.value, nullptr, false).dump()];
      else ++counts_[std::string(kind) + ":failed"];
      next(pause);
    });
  }

  App& app_;
  std::string profile_;
  std::chrono::steady_clock::time_point end_;
  std::mt19937 random_;
  std::vector<Action> actions_;
  std::map<std::string, int> counts_;
  int stalls_ = 0;
  unsigned pending_ = 0;
};

int run(const std::string& dir, const std::string& name, int seconds) {
  // The profile as the application reads it from its environment, for everything it starts too.
  ::setenv("CORVANE_PROFILE", name.c_str(), 1);
  ::setenv("CORVANE_PROFILE_DIR", (dir + "/" + name + "-state").c_str(), 1);
  ::setenv("CORVANE_LIBRARY_HOME", (dir + "/" + name + "-home").c_str(), 1);
  RpcOptions options = derive_options(process_env());
  platform::HostOptions host_options;
  host_options.live_tls_dir = env_or("CORVANE_LIVE_TLS_DIR");
  auto built = App::build(options, config::built_in_config(), std::move(host_options));
  if (!built) {
    std::fprintf(stderr, "soak: %s\n", built.error().c_str());
    return 1;
  }
  std::unique_ptr<App> app = std::move(built).value();
  Soak soak(*app, name, std::chrono::seconds(seconds));
  // As the application starts: setup once the loop runs, then the person's actions.
  app->host().run_on_main([&] {
    if (auto ready = app->setup(Launch{/*at_login=*/false}); !ready) {
      std::fprintf(stderr, "soak: setup failed: %s\n", ready.error().c_str());
      std::_Exit(1);
    }
    soak.start();
  });
  app->run();
  return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "setup") return corvane::setup(args[1]);
  if (args.size() == 4 && args[0] == "run") return corvane::run(args[1], args[2], std::stoi(args[3]));
  std::fprintf(stderr, "usage: soak_app setup DIR | soak_app run DIR NAME SECONDS\n");
  return 2;
}
