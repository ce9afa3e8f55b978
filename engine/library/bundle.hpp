// A skill's content as a set of files: read from a folder without ever leaving it, compared by
// digests, and written into a new folder. Imports, reviews and sync all move skills this way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/methods.hpp"
#include "wire/io_error.hpp"

namespace corvane::engine {

// One file's description: what manifests, reviews and revisions list.
struct FileMeta {
  std::string path;  // relative, with "/" between names
  std::uint64_t size = 0;
  bool executable = false;
  std::string sha256;
};

struct BundleFile {
  FileMeta meta;
  std::string bytes;
};

// Something inside a source folder that a bundle leaves out, and why.
struct IgnoredEntry {
  std::string path;
  std::string reason;
};

struct Bundle {
  std::vector<BundleFile> files;  // sorted by path
  std::vector<IgnoredEntry> ignored;

  std::uint64_t total_bytes() const;
  std::vector<FileMeta> metas() const;
  const BundleFile* find(std::string_view path) const;
};

// What a bundle may hold: a skill is a handful of text files, not a disk image.
struct BundleLimits {
  std::size_t max_files = 1000;
  std::uint64_t max_bytes = 20 * 1024 * 1024;
  int max_depth = 16;
};

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::string> list_names(int dirfd);

// System clutter that never belongs to a skill: ".git", ".DS_Store", "._*" resource forks.
bool is_clutter(std::string_view name);

// Reads every regular file below `dirfd`. Symbolic links (wherever they point), devices, sockets,
// pipes and clutter are left out and listed as ignored; nothing outside the folder is ever opened.
Result<Bundle, EngineError> read_bundle(int dirfd, const BundleLimits& limits = {});

// Opens `folder` (an absolute path whose last name must not be a link) and reads it.
Result<Bundle, EngineError> read_bundle_at(const std::string& path, const BundleLimits& limits = {});

// Whether a bundle read under other limits (a whole repository's, say) fits these: a skill cut out
// of something larger must still be one that a folder read would take.
Result<void, EngineError> check_limits(const Bundle& bundle, const BundleLimits& limits = {});

// Builds a bundle from files given in memory (digests computed here), sorted by path.
Bundle make_bundle(std::vector<BundleFile> files);

// The manifest as the replies list it: [{path, size, executable, sha256}].
json manifest_json(const std::vector<FileMeta>& files);
std::vector<FileMeta> manifest_from_json(const json& files);

// One digest for a whole set of files: equal exactly when paths, contents and modes are equal.
std::string manifest_hash(const std::vector<FileMeta>& files);

// Writes the files into `folder`, which must not exist yet; on failure nothing is left behind.
Result<void, IoError> write_bundle(const std::string& folder, const std::vector<BundleFile>& files);

// The changes from one set of files to another, by path: [{path, change, fromSize, toSize}]
// with change "added", "removed", "changed" (content) or "mode" (only the executable flag).
json compare_manifests(const std::vector<FileMeta>& from, const std::vector<FileMeta>& to);

// The display name the bundle's SKILL.md gives (its front matter's name), else `fallback`.
std::string bundle_display_name(const Bundle& content, const std::string& fallback);

// Whether the bundle holds a script an agent could run: an executable file or a scripts/ folder.
bool has_scripts(const std::vector<FileMeta>& files);

}  // namespace corvane::engine
