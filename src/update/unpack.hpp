// Unpacking an update package (a gzip-compressed tar of the install folder) into a staging folder.
#pragma once

#include <string>

#include "wire/result.hpp"

namespace corvane::update {

// Unpacks the archive open at `fd` (read from its start) into the existing folder `dest`. Refuses
// the whole package at the first entry with an absolute name, a ".." component, a link whose
// target lies outside `dest`, or a type other than file, folder and link (devices, pipes, sockets).
// Set-user-id and set-group-id bits are dropped; owners, ACLs and extended attributes are not
// restored. What was written before a refusal stays in `dest` for the caller to remove.
Result<void, std::string> unpack_package(int fd, const std::string& dest);

// Every symbolic link under `root` resolves to a place inside `root` (checked on disk, after the
// links are made, so that chains of links are followed as the system follows them).
Result<void, std::string> links_stay_inside(const std::string& root);

}  // namespace corvane::update
