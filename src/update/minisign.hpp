// minisign signatures: the public key and signature files, and the check of a package against
// them. A package is trusted only when its signature was made with the configured key (the key id
// matches and the Ed25519 signature holds, over the file's BLAKE2b-512 hash or, in the legacy form,
// over the file itself) and the trusted comment carries a valid signature of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/result.hpp"

namespace corvane::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": signs the BLAKE2b-512 hash of the file; "Ed": the file itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

// The Base64 text of a public-key file (its comment line and key line), as the configuration holds it.
Result<PublicKey, std::string> parse_public_key(std::string_view base64_file);
// The Base64 text of a signature file, as the manifest carries it.
Result<Signature, std::string> parse_signature(std::string_view base64_file);

// Checks the whole file open at `fd` (read from its start, streamed; the descriptor's offset is
// left as it was) against `signature` and `key`. The error says which check failed.
Result<void, std::string> verify_file(int fd, const Signature& signature, const PublicKey& key);

// The BLAKE2b-512 hash of the whole file at `fd`, read the way verify_file reads it (for
// comparison in the benchmark).
Result<std::array<std::uint8_t, 64>, std::string> blake2b_file(int fd);

}  // namespace corvane::update
