// Helpers for the command tests: a desktop that records what commands did, and a way to make one
// call through the dispatcher and wait for its answer.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "answer.hpp"
#include "commands/dispatch.hpp"
#include "support.hpp"

namespace corvane::test {

// Events, tooltips and answers in the order they happened.
class RecordingShell final : public commands::AppShell {
 public:
  void emit(std::string_view event, const json& payload) override {
    note("event " + std::string(event) + " " + payload.dump());
  }
  void set_tray_tooltip(std::string text) override { note("tooltip " + text); }
  platform::FolderChooser* folder_chooser() override { return chooser; }
  platform::FolderChooser* chooser = nullptr;  // a test's stand-in, when it sets one
  std::shared_ptr<const update::UpdaterComponent> updater() override { return updates; }
  std::shared_ptr<update::UpdaterComponent> updates;  // a test's updater, when it sets one
  commands::LoginItemPlace login_item_place() override { return place ? *place : commands::current_login_item_place(); }
  std::optional<commands::LoginItemPlace> place;  // where launch at login is managed, when a test sets it

  // Window operations, as far as a test lets them succeed.
  bool has_workspace = true;
  bool can_resize = true;
  bool can_quit = true;
  commands::PopoverFocusGuard focus;
  bool show_workspace() override {
    note("show workspace");
    return has_workspace;
  }
  void hide_window(std::string_view label) override { note("hide " + std::string(label)); }
  bool resize_window(std::string_view label, int width, int height) override {
    note("resize " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
    return can_resize;
  }
  void place_popover(std::string_view label, const commands::PopoverAnchor& anchor) override {
    std::string kind = "not placed";
    if (const auto* under = std::get_if<commands::AnchorUnderIcon>(&anchor))
      kind = "under the icon " + std::to_string(under->x) + "," + std::to_string(under->y) + "," +
             std::to_string(under->height);
    else if (const auto* at = std::get_if<commands::AnchorAtPoint>(&anchor))
      kind = "at the point " + std::to_string(at->x) + "," + std::to_string(at->y);
    else if (std::holds_alternative<commands::AnchorDefault>(anchor))
      kind = "default";
    note("place " + std::string(label) + " " + kind);
  }
  commands::PopoverFocusGuard* focus_guard() override { return &focus; }
  bool quit() override {
    note("quit");
    return can_quit;
  }
  void log_line(std::string_view line) override {
    std::lock_guard lock(mu_);
    logged_.emplace_back(line);
  }
  // What the commands wrote to the application's log.
  std::vector<std::string> logged() const {
    std::lock_guard lock(mu_);
    return logged_;
  }
  void note(std::string line) {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(line));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    log_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<std::string> logged_;
};

// The sandbox's options with a library home of its own, so that no test touches the real one.
inline RpcOptions with_own_library(EngineSandbox& sandbox) {
  sandbox.options.library_home = sandbox.dir() / "home";
  std::filesystem::create_directories(*sandbox.options.library_home);
  return sandbox.options;
}

// A dispatcher over `table` with its own state, desktop and workers.
class CommandBench {
 public:
  CommandBench(commands::CommandTable table, RpcOptions options)
      : table_(std::move(table)), state(std::move(options)), dispatcher_(table_, state, shell, pool_) {}

  // Dispatches one call; none when the dispatcher did not know the name.
  std::optional<Answer> call(const std::string& command, const json& args = json::object(), std::string window = "workspace") {
    return call_text(command, args.dump(), std::move(window));
  }
  std::optional<Answer> call_text(const std::string& command, const std::string& args_json, std::string window = "workspace") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    commands::Reply reply([promise, this](bool ok, std::string text) {
      shell.note(std::string("answer ") + (ok ? "ok" : "error"));
      promise->set_value(Answer::of_command(ok, std::move(text)));
    });
    if (!dispatcher_.dispatch_command({std::move(window), command, args_json, reply})) return std::nullopt;
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << command << " was never answered";
      return Answer::of_command(false, "never answered");
    }
    return answered.get();
  }

 private:
  commands::CommandTable table_;

 public:
  commands::AppState state;
  RecordingShell shell;

 private:
  commands::WorkerPool pool_;  // declared after what its tasks use, so it ends first
  commands::Dispatcher dispatcher_;
};

}  // namespace corvane::test
