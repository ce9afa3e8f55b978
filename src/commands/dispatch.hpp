// The single handler of every command a page calls: looks the name up in the command table, runs
// the few commands that run at once on the calling (main) thread and hands every other one to a
// worker, where it follows the command frame.
#pragma once

#include <functional>
#include <string>

#include "commands/registry.hpp"
#include "commands/worker_pool.hpp"

namespace corvane::commands {

// Answers one call exactly once, from any thread.
class Reply {
 public:
  using Answer = std::function<void(bool ok, std::string text)>;
  explicit Reply(Answer answer) : answer_(std::move(answer)) {}
  // Resolves the page's promise with a JSON value given as text.
  void resolve(std::string json_text) const { answer_(true, std::move(json_text)); }
  // Rejects it with the failure text.
  void reject(std::string text) const { answer_(false, std::move(text)); }

 private:
  Answer answer_;
};

struct Call {
  std::string window;     // label of the calling window
  std::string command;    // the name as the page sent it
  std::string args_json;  // the arguments object as JSON text
  Reply reply;
};

class Dispatcher {
 public:
  // Everything given must outlive the dispatcher and every task it started.
  Dispatcher(const CommandTable& table, AppState& state, AppShell& shell, WorkerPool& pool)
      : table_(table), state_(state), shell_(shell), pool_(pool) {}

  // True when the name is one of the table's (the call is then answered, at once or later); false
  // otherwise, and the call is left for the host to refuse. Never waits for engine work.
  bool dispatch_command(Call call);

 private:
  const CommandTable& table_;
  AppState& state_;
  AppShell& shell_;
  WorkerPool& pool_;
};

// The command frame for one call of `row`, on the current thread: read the arguments (refusing
// with the host's texts), run the work with a copy of the options, turn an abnormal end into the
// row's fixed sentence, announce a change before answering, answer.
void run_command(const CommandRow& row, Call call, AppState& state, AppShell& shell);

}  // namespace corvane::commands
