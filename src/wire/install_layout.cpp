/*
 * Both public functions match the path's last components as text, then pass what precedes them to
 * one helper, which alone looks at the disk.
 */
#include "wire/install_layout.hpp"

#include <filesystem>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> installed_prefix(const fs::path& prefix) {
  std::error_code ec;
  // A relative `bin/corvane-desktop` leaves an empty prefix, which would otherwise be looked up in
  // the current directory.
  if (prefix.empty() || !fs::is_regular_file(prefix / "bin" / "corvane-desktop", ec) ||
      !fs::is_regular_file(prefix / "libexec" / "corvane" / "corvane", ec))
    return std::nullopt;
  // `exists` also returns false when it fails, so an error is refused too rather than read as "no
  // cache file".
  if (fs::exists(prefix / "CMakeCache.txt", ec) || ec) return std::nullopt;
  return prefix.native();
}

}  // namespace

std::optional<std::string> install_prefix_of_app(const std::string& app) {
  const fs::path path(app);
  const fs::path bin = path.parent_path();
  if (path.filename() != "corvane-desktop" || bin.filename() != "bin") return std::nullopt;
  return installed_prefix(bin.parent_path());
}

std::optional<std::string> install_prefix_of_engine(const std::string& engine) {
  const fs::path path(engine);
  const fs::path folder = path.parent_path();
  const fs::path libexec = folder.parent_path();
  // `/usr/libexec/corvane/corvane` passes and leaves `/usr`.
  if (path.filename() != "corvane" || folder.filename() != "corvane" || libexec.filename() != "libexec")
    return std::nullopt;
  return installed_prefix(libexec.parent_path());
}

}  // namespace corvane
