// Downloads over HTTPS (libcurl; it honours the usual proxy variables https_proxy, all_proxy and
// no_proxy). Nothing but https is spoken, redirects included, and every download has a size cap.
#pragma once

#include <cstdint>
#include <string>

#include "wire/result.hpp"

namespace corvane::update {

struct Transport {
  // A file of extra trust anchors in place of the system's (tests serve with a certificate of
  // their own); empty in the application.
  std::string ca_file;
};

// True for an address that starts with "https://".
bool is_https(const std::string& url);

// The body of `url`, refused when it would be larger than `cap` bytes.
Result<std::string, std::string> fetch_text(const std::string& url, std::uint64_t cap, const Transport& transport);

// Writes the body of `url` to `fd` as it arrives, refused when it would be larger than `cap`.
Result<void, std::string> fetch_to_file(const std::string& url, int fd, std::uint64_t cap, const Transport& transport);

}  // namespace corvane::update
