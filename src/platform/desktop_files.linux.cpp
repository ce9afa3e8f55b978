/*
 * Reads and writes the user's settings and autostart files, and tells where the executable runs
 * from. The path functions name a file, read_text loads it, and both write_setting_flag and
 * write_autostart store through write_file_atomically, which has make_folders create the parents
 * first. The text of the autostart entry and its reading are left to the desktop entry functions.
 * Readers turn a failure into none or false, while the functions that return a Result carry a
 * message built from errno or a fixed text.
 */
#include "platform/desktop_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/desktop_entry.hpp"
#include "wire/fd.hpp"
#include "wire/paths.hpp"
#include "wire/profile.hpp"

namespace corvane::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsFile = "settings.json";

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gives an empty string, not none: inserting nothing sets the fail bit of `text`,
  // not the bad bit of `in`.
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Uses errno as it stands, so it has to run before any other call that may change it.
std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> config_home(const EnvLookup& env) {
  // A relative or empty value is passed over and HOME decides.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  if (auto home = env("HOME"); home && !home->empty()) return join_path(*home, ".config");
  return std::nullopt;
}

Result<void, std::string> make_folders(const std::string& path, mode_t mode) {
  // Ends the recursion: a bare relative name has an empty parent, which needs no folder.
  if (path.empty() || path == "/") return {};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // stat succeeded and left no error of its own, so the message gets its reason here.
    errno = ENOTDIR;
    return err(system_error(("cannot create " + path).c_str()));
  }
  // Parents come first, since mkdir creates one level only: for /a/b/c with just /a present, b is
  // made before c.
  if (auto parent = make_folders(fs::path(path).parent_path().string(), mode); !parent) return parent;
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno == EEXIST) return {};  // made meanwhile by someone else
    return err(system_error(("cannot create " + path).c_str()));
  }
  // mkdir leaves out what the process's mask says; the folder gets the mode asked for.
  ::chmod(path.c_str(), mode);
  return {};
}

Result<void, std::string> write_file_atomically(const std::string& path, std::string_view text, FileModes modes) {
  const fs::path target(path);
  if (auto folders = make_folders(target.parent_path().string(), modes.folder); !folders) return folders;
  // A name of our own beside the target; O_EXCL refuses anything already there.
  std::string temp;
  UniqueFd fd;
  // Only a name already taken is worth another try with a new suffix; any other error would come
  // back, so it ends the loop and is reported below.
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(std::random_device{}()));
    // For settings.json this gives a name like .settings.json.0a1b2c3d. Being in the target's
    // folder keeps both on one file system, which rename needs.
    temp = (target.parent_path() / ("." + target.filename().string() + "." + suffix)).string();
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modes.file));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return err(system_error("cannot create a temporary file"));
  // open leaves out what the process's mask says; the file gets the mode asked for.
  if (::fchmod(fd.get(), modes.file) != 0) {
    // The message is built before unlink, which could overwrite errno; the same order holds in the
    // failures below.
    std::string why = system_error("cannot set the file's mode");
    ::unlink(temp.c_str());
    return err(std::move(why));
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = system_error("cannot write");
      ::unlink(temp.c_str());
      return err(std::move(why));
    }
    // write may take fewer bytes than offered: after 4096 of 10000, the next round offers the
    // remaining 5904.
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // unwritten content. When fsync fails, rename is not tried and the old file stays.
  if (::fsync(fd.get()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = system_error("cannot replace the file");
    ::unlink(temp.c_str());
    return err(std::move(why));
  }
  return {};
}

std::optional<std::string> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.string();
}

bool runs_from_install(std::string_view executable) {
  const fs::path exe(executable);
  // For /usr/bin/app the prefix is /usr, and the entry is looked for in /usr/share/applications.
  if (!exe.is_absolute() || exe.parent_path().filename() != "bin") return false;
  const fs::path prefix = exe.parent_path().parent_path();
  std::error_code ec;
  return fs::is_regular_file(prefix / "share" / "applications" / std::string(kDesktopEntryName), ec);
}

std::string settings_path(const std::string& config_home) {
  return join_path(join_path(config_home, kAppIdentifier), kSettingsFile);
}

bool read_setting_flag(const std::string& config_home, std::string_view key) {
  auto text = read_text(settings_path(config_home));
  if (!text) return false;
  // With exceptions switched off, malformed text gives a discarded value, which is no object and
  // so reads as false.
  const nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object()) return false;
  auto it = settings.find(std::string(key));
  // The type is tested before get<bool>, which throws on anything else; a 1 or the string "true"
  // therefore reads as false.
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool write_setting_flag(const std::string& config_home, std::string_view key, bool value) {
  const std::string path = settings_path(config_home);
  nlohmann::json settings = nlohmann::json::object();
  if (auto text = read_text(path)) {
    nlohmann::json old = nlohmann::json::parse(*text, nullptr, false);
    // A file that is not an object is replaced: its flags read false anyway.
    if (old.is_object()) settings = std::move(old);
  }
  settings[std::string(key)] = value;
  // The replace handler puts a substitute character for invalid UTF-8, where the default one would
  // throw. The rename brings in a new file, so its mode is 0600 whatever the old one had.
  return static_cast<bool>(write_file_atomically(
      path, settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", kPrivateFile));
}

std::string autostart_path(const std::string& config_home) {
  return join_path(join_path(config_home, "autostart"), kDesktopEntryName);
}

bool autostart_enabled(const std::string& config_home) {
  auto text = read_text(autostart_path(config_home));
  // No readable file means off; a readable one is on unless its main group says otherwise.
  return text && autostart_entry_enabled(*text);
}

Result<void, std::string> write_autostart(const std::string& config_home, std::string_view executable,
                                          std::string_view login_flag) {
  auto entry = autostart_entry(executable, login_flag);
  if (!entry) return err(std::string("the executable's path cannot be written in a desktop entry"));
  return write_file_atomically(autostart_path(config_home), *entry);
}

Result<void, std::string> remove_autostart(const std::string& config_home) {
  // A missing entry counts as removed, so calling this twice succeeds.
  if (::unlink(autostart_path(config_home).c_str()) != 0 && errno != ENOENT) return err(system_error("cannot remove"));
  return {};
}

}  // namespace corvane::platform
