/*
 * Finds the opener, starts it and turns the way it ended into success or a diagnostic. open_folder
 * resolves and checks the path, then hands it to open_with_desktop, which gets its program through
 * find_program, so an opener missing from PATH is reported before anything is started.
 */
#include "platform/opener.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "wire/child_process.hpp"

namespace corvane::platform {

namespace {

namespace fs = std::filesystem;

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr const char* kDefaultOpener = "xdg-open";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// A directory can pass the X_OK test, where it means permission to search, so the regular file
// test is needed too. stat follows links, so a link to a program counts.
bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
  return "ended abnormally";
}

// The program to run: CORVANE_OPENER when set and not empty, else xdg-open.
Result<std::string, std::string> opener_program(const EnvLookup& env) {
  std::string name = kDefaultOpener;
  if (auto chosen = env(kOpenerVariable); chosen && !chosen->empty()) name = *chosen;
  return find_program(name, env);
}

}  // namespace

Result<std::string, std::string> find_program(const std::string& name, const EnvLookup& env) {
  // A name with a slash is returned unchecked; if it cannot run, that shows when the child is
  // started.
  if (name.find('/') != std::string::npos) return name;
  std::string path = kDefaultPath;
  if (auto p = env("PATH")) path = *p;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry stands for the current directory: "/usr/bin::/bin" yields /usr/bin, then ".",
    // then /bin. A PATH set to nothing is one such entry; the default path serves only when PATH
    // is unset.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return err(name + " was not found in PATH");
}

Result<void, std::string> open_with_desktop(const std::string& address, const EnvLookup& env, Clock& clock) {
  auto program = opener_program(env);
  if (!program) return err(std::move(program).error());
  const std::string& exe = *program;
  // A session of its own: not ended with us, nor by a signal meant for our group. Its standard
  // error stays ours, where a failing opener explains itself.
  auto child = start_child(exe, {address},
                           {.own_session = true, .standard_output = ChildStream::Null,
                            .standard_error = ChildStream::Inherit});
  if (!child) {
    const StartFailure f = child.error();
    switch (f.step) {
      case StartFailure::Step::Pipe: return err(std::string("no pipe: ") + std::strerror(f.error));
      case StartFailure::Step::Fork: return err(std::string("fork failed: ") + std::strerror(f.error));
      case StartFailure::Step::Exec: break;
    }
    return err(exe + " could not be started: " + std::strerror(f.error));
  }
  auto ended = child->wait_for(clock, kOpenerWait, kPoll);
  // The result has two layers: an error means the wait itself failed, an empty value that the time
  // ran out with the opener still running.
  if (!ended) return err(std::string("lost the opener: ") + std::strerror(ended.error().os_error));
  if (!*ended) {
    // Still showing the folder in the foreground; reap it whenever it ends.
    child->reap_later();
    return {};
  }
  const int status = **ended;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return err(exe + " " + exit_text(status));
}

Result<void, std::string> open_folder(const std::string& path, const EnvLookup& env, Clock& clock) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing folder ends here with the
  // system's message. An error inside is_directory gives false and is reported as not a folder.
  const fs::path folder = fs::canonical(path, ec);
  if (ec) return err(path + ": " + ec.message());
  if (!fs::is_directory(folder, ec)) return err(folder.string() + " is not a folder");
  return open_with_desktop(folder.string(), env, clock);
}

}  // namespace corvane::platform
