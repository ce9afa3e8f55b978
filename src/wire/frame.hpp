// The engine protocol's frames: a 4-byte big-endian body length, then one JSON value as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

using json = nlohmann::json;

// Largest body a frame may carry, in bytes; one byte more is refused on both sides.
inline constexpr std::size_t kMaxFrameBody = 1048576;
// Deepest nesting of arrays and objects a body may have; one level more is refused.
inline constexpr std::size_t kMaxJsonDepth = 512;
// The header before each body: its length, 4 bytes big-endian.
inline constexpr std::size_t kFrameHeader = 4;

// Writes the header for a body of n bytes at `to`.
inline void put_frame_header(char* to, std::uint32_t n) {
  to[0] = static_cast<char>(n >> 24);
  to[1] = static_cast<char>(n >> 16);
  to[2] = static_cast<char>(n >> 8);
  to[3] = static_cast<char>(n);
}
// The body length a header holds.
inline std::uint32_t frame_length(const char* header) {
  const auto* h = reinterpret_cast<const unsigned char*>(header);
  return (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | std::uint32_t{h[3]};
}

// Where read_frame takes its bytes from: a socket, or memory (the fuzzer).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Receives up to n bytes; 0 means end of stream.
  virtual Result<std::size_t, IoError> receive(char* buf, std::size_t n) = 0;
};

// Compact JSON text of `value` (object keys in ascending byte order), or invalid-data when it
// cannot be serialised, or invalid-input "frame too large" when it exceeds kMaxFrameBody.
Result<std::string, IoError> encode_body(const json& value);
// One JSON value; whitespace may follow it, anything else is invalid data (so is an empty body).
Result<json, IoError> parse_body(std::string_view body);

// A whole number in 0..2^64-1 written without fraction or exponent (1.0 and -1 are not).
std::optional<std::uint64_t> as_unsigned(const json& value);

// Sends one frame completely; MSG_NOSIGNAL, so a closed peer is an error, not a signal.
Result<void, IoError> write_frame(int fd, const json& value);
// Sends one frame whose body is already compact JSON text, as encode_body writes it.
Result<void, IoError> write_frame_text(int fd, std::string_view body);
// Receives one frame; a length over the limit is refused before any of the body is read.
Result<json, IoError> read_frame(int fd);
Result<json, IoError> read_frame(ByteSource& source);
// Receives one frame's body as it was sent, not yet parsed.
Result<std::string, IoError> read_frame_text(int fd);
Result<std::string, IoError> read_frame_text(ByteSource& source);

}  // namespace corvane
