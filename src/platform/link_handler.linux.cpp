// Registering the application for corvane:// links with xdg-mime (xdg-utils), which records the
// choice in the user's mimeapps.list and finds the entry in the data home's applications folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop_entry.hpp"
#include "platform/desktop_files.hpp"
#include "platform/opener.hpp"
#include "wire/child_process.hpp"
#include "wire/paths.hpp"

namespace corvane::platform {

namespace {

// Desktops file the handler of a URL scheme under this pseudo MIME type: x-scheme-handler/
// followed by the scheme's name.
constexpr std::string_view kMimeType = "x-scheme-handler/corvane";
constexpr std::size_t kLongestAnswer = 4096;

// Runs xdg-mime with `args`: its standard output, or why it failed.
Result<std::string, std::string> xdg_mime(const std::vector<std::string>& args, const EnvLookup& env) {
  auto program = find_program("xdg-mime", env);
  if (!program) return err(std::move(program).error());
  auto child = start_child(*program, args, {.standard_output = ChildStream::Pipe});
  if (!child) return err("xdg-mime could not be started: " + std::string(std::strerror(child.error().error)));
  std::string out;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(child->standard_output().get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The limit is tested before a chunk is added, so the text can pass it by one read: 4095 bytes
    // held plus 512 make 4607. Beyond it the output is still read but dropped, since a child
    // blocked on a full pipe would not end and the wait below would hang.
    if (out.size() < kLongestAnswer) out.append(buffer, static_cast<std::size_t>(n));
  }
  auto status = child->wait();
  if (!status) return err(std::string("lost xdg-mime"));
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return err(std::string("xdg-mime failed"));
  return out;
}

}  // namespace

std::string user_entry_path(const std::string& data_home) {
  return join_path(join_path(data_home, "applications"), kDesktopEntryName);
}

// Gives the desktop file name xdg-mime answers with, its line end trimmed. When xdg-mime succeeds
// but prints nothing, the result is an empty string, not an error.
Result<std::string, std::string> link_handler(const EnvLookup& env) {
  auto answer = xdg_mime({"query", "default", std::string(kMimeType)}, env);
  if (!answer) return answer;
  std::string name = std::move(*answer);
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

Result<void, std::string> register_link_handler(std::string_view executable, const std::string& data_home,
                                                const EnvLookup& env) {
  auto entry = link_handler_entry(executable);
  if (!entry) return err(std::string("the executable's path cannot be written in a desktop entry"));
  // The entry is on disk before xdg-mime is told its name, so no default is recorded for an entry
  // that failed to be written. Should the second step fail, the entry stays behind and the error
  // is returned.
  if (auto written = write_file_atomically(user_entry_path(data_home), *entry); !written) return written;
  auto named = xdg_mime({"default", std::string(kDesktopEntryName), std::string(kMimeType)}, env);
  if (!named) return err(std::move(named).error());
  return {};
}

}  // namespace corvane::platform
