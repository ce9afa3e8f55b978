/*
 * Runs the opener with the target as its one argument and waits, with no time limit, until it
 * ends. The outcome is sorted into two failures: NotStarted when the spawn fails or the child
 * exits with 127, Failed for another bad ending or a failed wait.
 */
#include "platform/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace corvane::platform {

Result<void, OpenFailure> open_with_default_app(const std::string& target, const EnvLookup& env) {
  std::string program = "xdg-open";
  if (auto custom = env("CORVANE_OPENER"); custom && !custom->empty()) program = *custom;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's chatter is not ours to show; it answers with its exit status.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return err(OpenFailure::NotStarted);
  int status = 0;
  // A signal handled meanwhile ends waitpid early with EINTR; waiting again keeps the child from
  // being left unreaped.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return err(OpenFailure::Failed);
  // Death by a signal carries no exit status, so it is sorted out before WEXITSTATUS is read.
  if (!WIFEXITED(status)) return err(OpenFailure::Failed);
  // posix_spawnp reports a missing program as exit status 127 from the child.
  if (WEXITSTATUS(status) == 127) return err(OpenFailure::NotStarted);
  if (WEXITSTATUS(status) != 0) return err(OpenFailure::Failed);
  return {};
}

}  // namespace corvane::platform
