#include "commands/dropped_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/fd.hpp"
#include "wire/frame.hpp"
#include "wire/text.hpp"

namespace corvane::commands {

namespace {

constexpr const char* kOnlyRegularFiles = "Only regular files can be attached to a skill.";

// The path's last component, as a path library names it: none for "/", "", or a path ending in
// ".."; trailing "/" and "." components do not count.
std::optional<std::string> final_component(std::string path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.resize(path.size() - 2);
      continue;
    }
    break;
  }
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == ".." || name == "." || name == "/") return std::nullopt;
  return name;
}

}  // namespace

std::string os_error_text(int error) {
  char buf[256];
  const char* text = strerror_r(error, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

DroppedPaths classify_dropped_paths(const std::vector<std::string>& paths) {
  DroppedPaths out;
  for (const auto& given : paths) {
    const std::string path(trim_unicode_space(given));
    if (path.empty()) continue;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) out.folders.push_back(path);
    else if (S_ISREG(st.st_mode)) out.files.push_back(path);
  }
  return out;
}

std::string dropped_paths_reply(const DroppedPaths& paths) {
  nlohmann::ordered_json reply;
  reply["folders"] = paths.folders;
  reply["files"] = paths.files;
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<DroppedFile, std::string> read_dropped_local_file(const std::string& path, std::uint64_t max_bytes) {
  // What the path names now, without following a link.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return err("Could not read " + path + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kOnlyRegularFiles));
  auto name = final_component(path);
  if (!name || !is_valid_utf8(*name)) return err(std::string("Unsupported file name."));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return err(*name + " is too large to attach here.");

  // Opened without following a final link and without waiting on a pipe, then checked again on
  // the descriptor: a path swapped for something else in between is refused, not read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    const int e = errno;
    if (e == ELOOP) return err(std::string(kOnlyRegularFiles));
    return err("Could not read " + *name + ": " + os_error_text(e));
  }
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0) return err("Could not read " + *name + ": " + os_error_text(errno));
  if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    return err(std::string(kOnlyRegularFiles));
  if (static_cast<std::uint64_t>(opened.st_size) > max_bytes) return err(*name + " is too large to attach here.");

  DroppedFile out{*name, static_cast<std::uint64_t>(opened.st_size), {}};
  // The file as it was when it was checked: its size then bounds the read, and that size is
  // within the limit, so nothing past the limit is ever read (a file growing meanwhile is cut
  // where it stood).
  const std::uint64_t want = out.size;
  out.bytes.reserve(static_cast<std::size_t>(want));
  char chunk[64 * 1024];
  while (out.bytes.size() < want) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, want - out.bytes.size()));
    ssize_t n = ::read(fd.get(), chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err("Could not read " + *name + ": " + os_error_text(errno));
    if (n == 0) break;  // shrank meanwhile: what was there is the file
    out.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

std::string dropped_file_reply(const DroppedFile& file) {
  // Written by hand: a large file is millions of numbers, and a JSON value per byte would cost
  // many times the file.
  std::string out = "{\"name\":" + json(file.name).dump(-1, ' ', false, json::error_handler_t::replace) +
                    ",\"size\":" + std::to_string(file.size) + ",\"bytes\":[";
  out.reserve(out.size() + file.bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < file.bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(file.bytes[i]));
  }
  out += "]}";
  return out;
}

std::vector<std::string> chosen_folder_paths(const std::vector<std::string>& chosen) {
  std::vector<std::string> out;
  for (const auto& line : chosen) {
    std::string path(trim_unicode_space(line));
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace corvane::commands
