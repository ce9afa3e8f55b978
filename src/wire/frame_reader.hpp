// Frames received on one connection through a buffer that lives as long as the connection: a frame
// that has arrived whole is taken in a single receive, header and body together, and bytes of the
// next frame that came with it wait in the buffer for the next read.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "wire/frame.hpp"

namespace corvane {

class FrameReader {
 public:
  // Receives one frame and parses its body, with the rules of read_frame: the parse works through
  // what has come while the rest arrives. A length over the limit is refused before anything more
  // is received or allocated for the body.
  Result<json, IoError> read(int fd);
  // The same with every receive given up once `limit` has passed since the call began (a
  // would-block error then), whatever receive time-out the socket has.
  Result<json, IoError> read(int fd, std::chrono::milliseconds limit);
  // Receives one frame's body as it was sent, not yet parsed.
  Result<std::string, IoError> read_text(int fd);

  // Bytes received beyond the frames read so far.
  std::size_t pending() const { return end_ - start_; }

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  class Body;

  Result<json, IoError> read(int fd, const Deadline* deadline);
  Result<std::uint32_t, IoError> header(int fd, const Deadline* deadline);
  Result<void, IoError> fill(int fd, std::size_t need, const Deadline* deadline);
  Result<std::size_t, IoError> receive(int fd, char* to, std::size_t n, const Deadline* deadline);
  void reserve(std::size_t need);

  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, start_ = 0, end_ = 0;  // the unread bytes are buf_[start_, end_)
};

}  // namespace corvane
