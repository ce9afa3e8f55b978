/*
 * Loads and stores whole JSON documents on top of the plain reads and atomic writes of fsutil.
 */
#include "fs/json_file.hpp"

#include <filesystem>

#include "fs/fsutil.hpp"

namespace corvane::engine::fsx {

// A file holding a literal `null` looks the same as a missing one.
json read_json(const std::string& path) {
  auto text = read_whole(path);
  if (!text) return nullptr;
  // With exceptions off, a parse failure comes back as a discarded value.
  json doc = json::parse(*text, nullptr, false);
  return doc.is_discarded() ? json(nullptr) : doc;
}

Result<void, IoError> write_json(const std::string& path, const json& doc, mode_t mode, bool make_parent) {
  if (make_parent)
    if (auto r = make_dirs(std::filesystem::path(path).parent_path().string(), 0700); !r) return r;
  return write_atomic(path, doc.dump(2), mode);
}

}  // namespace corvane::engine::fsx
