#include "commands/dispatch.hpp"

namespace corvane::commands {

bool Dispatcher::dispatch_command(Call call) {
  const CommandRow* row = table_.find(call.command);
  if (row == nullptr) return false;
  if (row->runs == Runs::AtOnce) {
    run_command(*row, std::move(call), state_, shell_);
    return true;
  }
  pool_.submit([row, call = std::move(call), &state = state_, &shell = shell_]() mutable {
    run_command(*row, std::move(call), state, shell);
  });
  return true;
}

void run_command(const CommandRow& row, Call call, AppState& state, AppShell& shell) {
  Outcome outcome = err(row.failed_sentence);
  try {
    Args args = Args::parse(call.command, call.args_json);
    Work work = row.read(args);
    if (args.error()) {
      call.reply.reject(*args.error());
      return;
    }
    CommandContext context{state.options, state, shell, call.window};
    outcome = work(context);
  } catch (...) {
    // The work ended abnormally; nothing of it reaches the page but the command's own sentence.
    outcome = err(row.failed_sentence);
  }
  if (!outcome) {
    call.reply.reject(std::move(outcome).error());
    return;
  }
  Success done = std::move(outcome).value();
  // The event goes first, so a page that awaits the answer may already have heard it.
  if (row.emits == Emits::Updated) shell.emit(kUpdatedEvent, json{{"reason", done.reason}});
  call.reply.resolve(std::move(done.reply));
}

}  // namespace corvane::commands
