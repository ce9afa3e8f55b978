#include "wire/frame.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdint>

namespace corvane {

namespace {

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t, IoError> receive(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t got = ::recv(fd_, buf, n, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return err(IoError::from_errno(errno));
    }
  }

 private:
  int fd_;
};

// Fills buf completely; a short stream is an error, never a retry loop.
Result<void, IoError> receive_exact(ByteSource& source, char* buf, std::size_t n) {
  while (n > 0) {
    auto got = source.receive(buf, n);
    if (!got) return err(std::move(got).error());
    if (*got == 0) return err(IoError::make(IoKind::UnexpectedEof, "unexpected end of stream"));
    buf += *got;
    n -= *got;
  }
  return {};
}

Result<void, IoError> send_all(int fd, iovec* iov, int count) {
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return err(IoError::from_errno(errno));
    }
    if (sent == 0) return err(IoError::make(IoKind::WriteZero, "failed to write whole buffer"));
    auto left = static_cast<std::size_t>(sent);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return {};
}

}  // namespace

Result<std::string, IoError> encode_body(const json& value) {
  std::string text;
  try {
    text = value.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
  if (text.size() > kMaxFrameBody) return err(IoError::make(IoKind::InvalidInput, "frame too large"));
  return text;
}

Result<json, IoError> parse_body(std::string_view body) {
  try {
    // The parser skips trailing space, tab, line feed and carriage return and refuses the rest.
    return json::parse(body);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
}

std::optional<std::uint64_t> as_unsigned(const json& v) {
  // The parser keeps integers without fraction or exponent as integer kinds; 1.0 stays a float.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

Result<void, IoError> write_frame(int fd, const json& value) {
  auto body = encode_body(value);
  if (!body) return err(std::move(body).error());
  return write_frame_text(fd, *body);
}

Result<void, IoError> write_frame_text(int fd, std::string_view body) {
  if (body.size() > kMaxFrameBody) return err(IoError::make(IoKind::InvalidInput, "frame too large"));
  const auto n = static_cast<std::uint32_t>(body.size());
  unsigned char header[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  iovec iov[2] = {{header, sizeof header}, {const_cast<char*>(body.data()), body.size()}};
  return send_all(fd, iov, body.empty() ? 1 : 2);
}

Result<std::string, IoError> read_frame_text(ByteSource& source) {
  unsigned char header[4];
  if (auto r = receive_exact(source, reinterpret_cast<char*>(header), 4); !r) return err(std::move(r).error());
  const std::uint32_t n = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                          (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  // Checked before allocating or reading: a hostile length must cost nothing.
  if (n > kMaxFrameBody) return err(IoError::make(IoKind::InvalidData, "frame exceeds 1 MiB limit"));
  std::string body(n, '\0');
  if (auto r = receive_exact(source, body.data(), n); !r) return err(std::move(r).error());
  return body;
}

Result<json, IoError> read_frame(ByteSource& source) {
  auto body = read_frame_text(source);
  if (!body) return err(std::move(body).error());
  return parse_body(*body);
}

Result<std::string, IoError> read_frame_text(int fd) {
  FdSource source(fd);
  return read_frame_text(source);
}

Result<json, IoError> read_frame(int fd) {
  FdSource source(fd);
  return read_frame(source);
}

}  // namespace corvane
