#include "wire/frame_reader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// What one receive asks for when the buffer has room: enough for the handshake and most replies.
// The buffer grows by doubling up to kGrowth, and to the frame's own size beyond that.
constexpr std::size_t kFirstRoom = 16 * 1024;
constexpr std::size_t kGrowth = 256 * 1024;
// A body text up to this size is gathered in the buffer and copied out; a larger one is received
// straight into the text that is handed back.
constexpr std::size_t kGatheredText = 64 * 1024;

IoError end_of_stream() { return IoError::make(IoKind::UnexpectedEof, "unexpected end of stream"); }

}  // namespace

Result<std::size_t, IoError> FrameReader::receive(int fd, char* to, std::size_t n, const Deadline* deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd, to, n, deadline ? MSG_DONTWAIT : 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return err(end_of_stream());
    if (errno == EINTR) continue;
    if (!deadline || errno != EAGAIN) return err(IoError::from_errno(errno));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return err(IoError::from_errno(EAGAIN));
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30))) < 0 &&
        errno != EINTR)
      return err(IoError::from_errno(errno));
  }
}

void FrameReader::reserve(std::size_t need) {
  if (cap_ - start_ >= need) return;
  const std::size_t have = pending();
  if (cap_ >= need) {
    std::memmove(buf_.get(), buf_.get() + start_, have);
  } else {
    const std::size_t cap = std::max({need, kFirstRoom, std::min(cap_ * 2, kGrowth)});
    auto fresh = std::make_unique_for_overwrite<char[]>(cap);
    if (have > 0) std::memcpy(fresh.get(), buf_.get() + start_, have);
    buf_ = std::move(fresh);
    cap_ = cap;
  }
  start_ = 0;
  end_ = have;
}

Result<void, IoError> FrameReader::fill(int fd, std::size_t need, const Deadline* deadline) {
  if (pending() >= need) return {};
  reserve(need);
  while (pending() < need) {
    // Takes whatever has arrived, up to the room there is: the rest of the frame, and maybe more.
    auto got = receive(fd, buf_.get() + end_, cap_ - end_, deadline);
    if (!got) return err(std::move(got).error());
    end_ += *got;
  }
  return {};
}

Result<std::uint32_t, IoError> FrameReader::header(int fd, const Deadline* deadline) {
  if (auto r = fill(fd, 4, deadline); !r) return err(std::move(r).error());
  const auto* h = reinterpret_cast<const unsigned char*>(buf_.get() + start_);
  const std::uint32_t n = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) |
                          std::uint32_t{h[3]};
  if (n > kMaxFrameBody) return err(IoError::make(IoKind::InvalidData, "frame exceeds 1 MiB limit"));
  start_ += 4;
  return n;
}

Result<json, IoError> FrameReader::read(int fd, const Deadline* deadline) {
  auto n = header(fd, deadline);
  if (!n) return err(std::move(n).error());
  // The whole body is gathered first and parsed where it lies: parsing from one stretch of memory
  // is the parser's fastest way, and the transfer of even the largest body is short beside it.
  if (auto r = fill(fd, *n, deadline); !r) return err(std::move(r).error());
  const char* body = buf_.get() + start_;
  start_ += *n;
  // The parser skips trailing space, tab, line feed and carriage return and refuses the rest.
  try {
    return json::parse(body, body + *n);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
}

Result<json, IoError> FrameReader::read(int fd) { return read(fd, nullptr); }

Result<json, IoError> FrameReader::read(int fd, std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  return read(fd, &deadline);
}

Result<std::string, IoError> FrameReader::read_text(int fd) {
  auto n = header(fd, nullptr);
  if (!n) return err(std::move(n).error());
  if (*n <= kGatheredText)
    if (auto r = fill(fd, *n, nullptr); !r) return err(std::move(r).error());
  const std::size_t have = std::min<std::size_t>(*n, pending());
  std::string body;
  body.reserve(*n);
  body.append(buf_.get() + start_, have);
  start_ += have;
  // The rest goes straight into its place, exactly as much as the body still lacks.
  body.resize(*n);
  for (std::size_t at = have; at < *n;) {
    auto got = receive(fd, body.data() + at, *n - at, nullptr);
    if (!got) return err(std::move(got).error());
    at += *got;
  }
  return body;
}

}  // namespace corvane
