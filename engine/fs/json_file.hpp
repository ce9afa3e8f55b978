// JSON documents kept one to a file: the records of the stores that stand in for the service, the
// hubs and the followed groups.
#pragma once

#include <sys/types.h>

#include <string>

#include "wire/frame.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane::engine::fsx {

// The document in the file at `path`; null when the file is missing or not JSON.
json read_json(const std::string& path);

// Replaces the file at `path` with `doc`, atomically. With `make_parent` the folder it goes in is
// created first (0700), when missing.
Result<void, IoError> write_json(const std::string& path, const json& doc, mode_t mode, bool make_parent = false);

}  // namespace corvane::engine::fsx
