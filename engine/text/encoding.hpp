// The text routines the engine's records and replies use: SHA-256, Base64 and UTF-8 checks and cuts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::engine::text {

// Readies libsodium, whose hashing, encodings and random bytes these routines use; safe to call
// from any thread, any number of times.
void init_sodium();

std::string sha256_hex(std::string_view bytes);
// SHA-256 of bytes that come in pieces, for what is too large to hold at once: add each piece in
// order, then take the digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes);
  // The digest in lower-case hex, as sha256_hex gives it.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
bool valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string utf8_sanitize(std::string_view bytes);
// The largest cut at most `n` that does not split a UTF-8 sequence of `bytes`.
std::size_t utf8_cut(std::string_view bytes, std::size_t n);
// `bytes` without a UTF-8 sequence cut off at its end.
std::size_t utf8_whole_prefix(std::string_view bytes);
// Bytes the text takes as a JSON string body (without the quotes), as our frames write it.
std::size_t json_escaped_size(std::string_view text);

}  // namespace corvane::engine::text
