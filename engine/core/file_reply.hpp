// The reply of a file read (library files, staged files, synced revisions, inspected releases):
// as much of the content as fits one reply frame, as text when it is text, else as base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/frame.hpp"

namespace corvane::engine {

// How many bytes of content a read of `path` can carry in one frame.
std::size_t file_read_budget(const std::string& path);

// {path, size, offset 0, length, complete, executable, sha256, text or base64}. `content` is the
// file's start (at most the budget is used); `size` and `sha256` describe the whole file.
json file_read_reply(const std::string& path, std::string_view content, std::uint64_t size, bool executable,
                     const std::string& sha256);

}  // namespace corvane::engine
