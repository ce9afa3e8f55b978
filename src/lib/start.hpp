// The program's entry after the process start: the connection options from the environment, the
// configuration, the application, its event loop.
#pragma once

namespace corvane {

// Returns only when the application could not be built (after printing why); otherwise the process
// ends from within. Exit status for main.
int start_app(int argc, const char* const* argv);

}  // namespace corvane
