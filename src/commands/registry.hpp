// The command table: every backend command the pages may call, with how it runs, whether its
// success announces a change, and its runner.
//
// How a family adds a command: each subsystem has one file (shell.cpp, library.cpp, sync.cpp,
// groups.cpp, account.cpp) whose register_*_commands adds its rows; a command not built yet is a
// `not_built` row, which answers with an explicit refusal. To build one, replace its row. A command
// that is one engine request is one line, `engine_command(name, method, emits, params)`, where
// `params` reads the call's arguments through `Args` (plain values by key, or `args.record(...)`
// for a request record) and returns the params object; the frame does everything else: the
// argument errors in the host's words, copying the options, connecting (starting the engine when
// needed), the one request with the method's receive time-out, releasing the connection, the
// failure sentence, `corvane://updated` {reason: method} before the answer, and the answer itself.
// A command with other blocking work (several requests, a choice of method, a command line, no
// engine at all) is `task_command(name, emits, failed_sentence, read)`: `read` takes the arguments
// and returns the work, which runs on a worker thread and gives `Success{reply, reason}` or a
// sentence; inside it `forward_request` and `engine_failure` do the engine part. Commands that run
// at once on the main thread are `at_once_command`. Neither the frame (command_frame.cpp) nor the
// dispatcher changes; the table test holds all 98 names with their flags. For example:
//
//   const RecordSpec kRenameSkillRequest{"RenameSkillRequest", {{"id", FieldType::Text, true},
//                                                               {"name", FieldType::Text, true}}};
//   table.add(engine_command("rename_skill", "library.rename", Emits::Updated,
//                            [](Args& a) { return a.record("request", kRenameSkillRequest); }));
//   table.add(engine_command("read_skill", "library.read", Emits::Nothing,
//                            [](Args& a) { return json{{"id", a.text("id")}}; }));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/app_shell.hpp"
#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "rpc/error.hpp"
#include "wire/result.hpp"

namespace corvane::commands {

enum class Runs { AtOnce, Task };
enum class Emits { Nothing, Updated };

// The fixed sentence of most engine commands whose blocking work failed as a whole.
inline constexpr std::string_view kEngineUnreachable = "Corvane couldn't reach the sync engine.";
// The answer of a command that runs at once should its work end abnormally.
inline constexpr std::string_view kCouldNotComplete = "Corvane couldn't complete that action right now. Try again.";

// A command's work succeeded: the reply as JSON text, and for commands that announce their change
// the reason (the engine method that succeeded).
struct Success {
  std::string reply;
  std::string reason;
};
// Success, or the one sentence the page shows.
using Outcome = Result<Success, std::string>;

// What a command's work may use: its own copy of the connection options, the shared state and
// the desktop.
struct CommandContext {
  RpcOptions options;
  AppState& state;
  AppShell& shell;
  std::string window;  // label of the calling window
};

using Work = std::function<Outcome(CommandContext&)>;
// Reads the arguments and returns the work; an argument error recorded in Args stops the command.
using ReadArgs = std::function<Work(Args&)>;
// Reads the arguments into the params of the command's one engine request.
using ReadParams = std::function<json(Args&)>;

struct CommandRow {
  std::string name;
  Runs runs = Runs::Task;
  Emits emits = Emits::Nothing;
  std::string failed_sentence;  // when the work ends abnormally
  ReadArgs read;
};

// A command that is one engine request.
CommandRow engine_command(std::string_view name, std::string_view method, Emits emits, ReadParams params);
// A command with blocking work of its own, run on a worker thread.
CommandRow task_command(std::string_view name, Emits emits, std::string_view failed_sentence, ReadArgs read);
// A command that runs at once on the main thread; its work must not wait for the engine.
CommandRow at_once_command(std::string_view name, ReadArgs read);
// A command of the table that this version does not carry yet: refused with a sentence saying so.
CommandRow not_built(std::string_view name, Runs runs, Emits emits);

// The one forwarding routine: connect (starting the engine when needed), send `method` with
// `params` and read the reply with the method's receive time-out, release the connection. The
// result as JSON text with `method` as the reason, or the failure's sentence.
Outcome forward_request(const RpcOptions& options, std::string_view method, const json& params);
// The same engine call with the result as a value, for work that looks into it.
RpcResult<json> engine_call(const RpcOptions& options, std::string_view method, const json& params);
// The sentence for a failed engine call.
std::string engine_failure(const RpcError& error);
// A reply value as JSON text (invalid UTF-8 replaced, never throws).
std::string reply_text(const json& value);
// The same for a value whose keys keep the order they were added in (replies built from records).
std::string ordered_reply_text(const nlohmann::ordered_json& value);

// The refusal of a command that is not built.
std::string not_built_sentence(std::string_view name);

class CommandTable {
 public:
  // Adds a row; a name added twice is a programming error and ends the process.
  void add(CommandRow row);
  // Exact, case-sensitive lookup.
  const CommandRow* find(std::string_view name) const;
  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The families.
void register_shell_commands(CommandTable& table);
// check_for_update and install_update, part of the shell's family.
void register_update_commands(CommandTable& table);
void register_library_commands(CommandTable& table);
void register_sync_commands(CommandTable& table);
void register_groups_commands(CommandTable& table);
void register_account_commands(CommandTable& table);
// Part of the shell family: launch at login.
void register_login_item_commands(CommandTable& table);
// Part of the shell family: web addresses and corvane:// links.
void register_link_commands(CommandTable& table);
// Part of the shell family: unsaved drafts kept in the profile.
void register_draft_commands(CommandTable& table);

// The application's table: all 98 commands.
CommandTable build_command_table();

}  // namespace corvane::commands
