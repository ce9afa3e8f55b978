// The restart after an install: this process becomes the installed application.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::update {

// The command line for the new process: the options of `args` (the running process's, program
// name first) with the program replaced by `program`. The links the desktop opened this process
// with (every argument that is no option) were handled here and are not opened again, and the
// `drop` option is left out.
std::vector<std::string> restart_command(const std::string& program, const std::vector<std::string>& args,
                                         std::string_view drop);

// Replaces this process with `command` (program first). Every descriptor but the standard streams is
// closed on the way, so the new process inherits no socket or lock of this one; until the program
// runs they all stay open, so this process keeps its instance lock and socket when the start
// fails. Returns only when the program could not be started, with the reason.
std::string exec_command(const std::vector<std::string>& command);

}  // namespace corvane::update
