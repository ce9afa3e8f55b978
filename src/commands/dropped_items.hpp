// Items dropped on the workspace and folders from the chooser, looked at on this computer alone:
// sorting dropped paths into folders and files, reading one dropped file within a limit, and
// tidying the chooser's paths. Symbolic links are never followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/result.hpp"

namespace corvane::commands {

struct DroppedPaths {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// Each path trimmed and looked at without following a link: directories to `folders`, regular
// files to `files`, in input order; blanks, links, other kinds and paths that cannot be examined
// are left out.
DroppedPaths classify_dropped_paths(const std::vector<std::string>& paths);
// {"folders": [...], "files": [...]}, in this key order.
std::string dropped_paths_reply(const DroppedPaths& paths);

struct DroppedFile {
  std::string name;
  std::uint64_t size = 0;
  std::string bytes;
};

// Reads the regular file at `path` (exactly as given) if it holds at most `max_bytes` bytes. The
// file is opened without following a final link and checked on the open descriptor, so what is
// read is what was checked; no more than `max_bytes` are ever read. Fails with the sentence the
// page shows.
Result<DroppedFile, std::string> read_dropped_local_file(const std::string& path, std::uint64_t max_bytes);
// {"name", "size", "bytes": [numbers]}, in this key order.
std::string dropped_file_reply(const DroppedFile& file);

// The system's description of an error number: "No such file or directory (os error 2)".
std::string os_error_text(int error);

// The chooser's folders as the command answers them: trimmed, trailing "/" removed, empty ones
// dropped, order kept.
std::vector<std::string> chosen_folder_paths(const std::vector<std::string>& chosen);

}  // namespace corvane::commands
