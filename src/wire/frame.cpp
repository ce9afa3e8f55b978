#include "wire/frame.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "wire/json_input.hpp"
#include "wire/json_text.hpp"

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

namespace {

// Appends the compact text of `value` to `out`; the text's size is checked by the caller.
Result<void, IoError> append_body(std::string& out, const json& value) {
  try {
    append_json_text(out, value);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
  return {};
}

}  // namespace

Result<std::string, IoError> encode_body(const json& value) {
  std::string text;
  text.reserve(128);
  if (auto r = append_body(text, value); !r) return err(std::move(r).error());
  if (text.size() > kMaxFrameBody) return err(IoError::make(IoKind::InvalidInput, "frame too large"));
  return text;
}

namespace {

// The library's parser keeps its own stack, but copying, comparing or writing a value recurses
// once a level: a frame of brackets nested a hundred thousand deep overflows the stack of the
// thread that touches it. Nothing the protocol carries comes near this depth, so deeper text is
// refused as it is read, before any of it is kept.
class DepthBoundDom : public nlohmann::detail::json_sax_dom_parser<json> {
  using Dom = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  using Dom::Dom;
  bool start_object(std::size_t n) { return enter() && Dom::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Dom::start_array(n); }
  bool end_object() { return leave() && Dom::end_object(); }
  bool end_array() { return leave() && Dom::end_array(); }

 private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth)
      throw json::parse_error::create(
          113, 0, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", static_cast<const json*>(nullptr));
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
};

}  // namespace

json parse_json(JsonInput input) {
  json value;
  DepthBoundDom dom(value);
  // Strict: the parser skips trailing space, tab, line feed and carriage return and refuses the rest.
  nlohmann::detail::parser<json, JsonInput>(std::move(input)).sax_parse(&dom, true);
  return value;
}

Result<json, IoError> parse_body(std::string_view body) {
  try {
    return parse_json(JsonInput(body.data(), body.data() + body.size()));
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
  // The body is written behind room for its header, so the frame leaves in one piece.
  TextBuffer frame;
  frame.put("\0\0\0\0", kFrameHeader);
  try {
    append_json_text(frame, value);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
  const std::size_t size = frame.size() - kFrameHeader;
  if (size > kMaxFrameBody) return err(IoError::make(IoKind::InvalidInput, "frame too large"));
  put_frame_header(frame.data(), static_cast<std::uint32_t>(size));
  iovec iov{frame.data(), frame.size()};
  return send_all(fd, &iov, 1);
}

Result<void, IoError> write_frame_text(int fd, std::string_view body) {
  if (body.size() > kMaxFrameBody) return err(IoError::make(IoKind::InvalidInput, "frame too large"));
  char header[kFrameHeader];
  put_frame_header(header, static_cast<std::uint32_t>(body.size()));
  iovec iov[2] = {{header, sizeof header}, {const_cast<char*>(body.data()), body.size()}};
  return send_all(fd, iov, body.empty() ? 1 : 2);
}

namespace {

// The body length from a frame's header, received first; a length over the limit is refused
// before anything of the body is read or allocated: a hostile length must cost nothing.
Result<std::uint32_t, IoError> read_header(ByteSource& source) {
  char header[kFrameHeader];
  if (auto r = receive_exact(source, header, kFrameHeader); !r) return err(std::move(r).error());
  const std::uint32_t n = frame_length(header);
  if (n > kMaxFrameBody) return err(IoError::make(IoKind::InvalidData, "frame exceeds 1 MiB limit"));
  return n;
}

}  // namespace

Result<std::string, IoError> read_frame_text(ByteSource& source) {
  auto n = read_header(source);
  if (!n) return err(std::move(n).error());
  std::string body(*n, '\0');
  if (auto r = receive_exact(source, body.data(), *n); !r) return err(std::move(r).error());
  return body;
}

namespace {

// A frame's body as the parser reads it: received a piece at a time while the parser works
// through what came before, so the parse overlaps the transfer. Ends after the body's length, or
// early when a receive fails (the failure is kept).
class BodyStream final : public JsonInput::Source {
 public:
  BodyStream(ByteSource& source, std::size_t length)
      : source_(source), left_(length), piece_(new char[std::min(length, kPiece)]) {}

  bool next(const char*& at, const char*& end) override {
    if (left_ == 0 || failure) return false;
    auto got = source_.receive(piece_.get(), std::min(left_, kPiece));
    if (!got) {
      failure = std::move(got).error();
      return false;
    }
    if (*got == 0) {
      failure = IoError::make(IoKind::UnexpectedEof, "unexpected end of stream");
      return false;
    }
    left_ -= *got;
    at = piece_.get();
    end = at + *got;
    return true;
  }

  // Receives what is left of the body without parsing it; false when a receive fails.
  bool drain() {
    const char* at;
    const char* end;
    while (next(at, end)) {
    }
    return !failure;
  }

  std::optional<IoError> failure;

 private:
  static constexpr std::size_t kPiece = 256 * 1024;

  ByteSource& source_;
  std::size_t left_;
  std::unique_ptr<char[]> piece_;
};

}  // namespace

Result<json, IoError> read_frame(ByteSource& source) {
  auto n = read_header(source);
  if (!n) return err(std::move(n).error());
  BodyStream body(source, *n);
  try {
    json value = parse_json(JsonInput(nullptr, nullptr, &body));
    if (body.failure) return err(std::move(*body.failure));
    return value;
  } catch (const json::exception& e) {
    // The whole body is taken off the connection whatever it holds; failing to receive it is
    // the error to report, as it would have been had the body been received before the parse.
    if (!body.drain()) return err(std::move(*body.failure));
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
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
