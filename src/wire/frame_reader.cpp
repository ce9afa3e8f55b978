#include "wire/frame_reader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "wire/json_input.hpp"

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

// How long a receive that finds nothing keeps looking before its thread sleeps. A local peer
// mostly answers within microseconds, while putting a thread to sleep and waking it again can
// cost several times that (tens of microseconds on a virtual machine whose idle processors halt,
// where a warm call, which waits twice on each side, took half as long with the look).
constexpr auto kBriefLook = std::chrono::microseconds(30);

// Receives what has come without sleeping, looking again for a while when nothing has: as recv,
// with EAGAIN when nothing came in that while.
ssize_t receive_soon(int fd, char* to, std::size_t n) {
  std::optional<std::chrono::steady_clock::time_point> until;
  for (;;) {
    const ssize_t got = ::recv(fd, to, n, MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EINTR)) return got;
    const auto now = std::chrono::steady_clock::now();
    if (!until) {
      until = now + kBriefLook;
    } else if (now >= *until) {
      errno = EAGAIN;
      return -1;
    }
  }
}

}  // namespace

Result<std::size_t, IoError> FrameReader::receive(int fd, char* to, std::size_t n, const Deadline* deadline) {
  ssize_t got = receive_soon(fd, to, n);
  while (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    // Nothing came in the brief look: the thread sleeps until something does.
    if (!deadline) {
      got = ::recv(fd, to, n, 0);  // a receive time-out the socket has ends this with EAGAIN
      if (got < 0 && errno == EAGAIN) break;
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = EAGAIN;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30))) < 0 &&
        errno != EINTR)
      break;
    got = ::recv(fd, to, n, MSG_DONTWAIT);
  }
  if (got > 0) return static_cast<std::size_t>(got);
  if (got == 0) return err(end_of_stream());
  return err(IoError::from_errno(errno));
}

void FrameReader::reserve(std::size_t need) {
  if (cap_ - start_ >= need) return;
  const std::size_t have = pending();
  if (cap_ >= need) {
    std::memmove(buf_.get(), buf_.get() + start_, have);
  } else {
    // With room for a header before that much: the next frame as large then lands whole where it
    // is read, with nothing moved to make room for its body.
    const std::size_t cap = std::max({need + kFrameHeader, kFirstRoom, std::min(cap_ * 2, kGrowth)});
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
  if (auto r = fill(fd, kFrameHeader, deadline); !r) return err(std::move(r).error());
  const std::uint32_t n = frame_length(buf_.get() + start_);
  if (n > kMaxFrameBody) return err(IoError::make(IoKind::InvalidData, "frame exceeds 1 MiB limit"));
  start_ += kFrameHeader;
  return n;
}

// The body as the parser reads it, straight from the buffer: where the received bytes run out
// before the body's end it receives more into the buffer, so the parse works through what has come
// while the rest arrives. A failed receive ends the input early and is kept.
class FrameReader::Body final : public JsonInput::Source {
 public:
  Body(FrameReader& reader, int fd, const Deadline* deadline, std::size_t length)
      : reader_(reader), fd_(fd), deadline_(deadline), limit_(reader.buf_.get() + reader.start_ + length) {}

  // The bytes of the body that are in the buffer, the rest received as the parse needs it.
  JsonInput input() {
    const char* body = reader_.buf_.get() + reader_.start_;
    return JsonInput(body, std::min<const char*>(reader_.buf_.get() + reader_.end_, limit_), this);
  }

  bool next(const char*& /*at*/, const char*& end) override {
    if (end == limit_ || failure) return false;
    // The buffer holds the whole body from where it starts: what comes lands right after the bytes
    // in hand, where the input already is.
    auto got = reader_.receive(fd_, reader_.buf_.get() + reader_.end_, reader_.cap_ - reader_.end_, deadline_);
    if (!got) {
      failure = std::move(got).error();
      return false;
    }
    reader_.end_ += *got;
    end = std::min<const char*>(reader_.buf_.get() + reader_.end_, limit_);
    return true;
  }

  std::optional<IoError> failure;

 private:
  FrameReader& reader_;
  int fd_;
  const Deadline* deadline_;
  const char* limit_;
};

Result<json, IoError> FrameReader::read(int fd, const Deadline* deadline) {
  auto n = header(fd, deadline);
  if (!n) return err(std::move(n).error());
  reserve(*n);
  Body body(*this, fd, deadline, *n);
  try {
    json value = parse_json(body.input());
    if (body.failure) return err(std::move(*body.failure));
    start_ += *n;
    return value;
  } catch (const json::exception& e) {
    if (body.failure) return err(std::move(*body.failure));
    // The whole body is taken off the connection whatever it holds; failing to receive it is
    // the error to report, as it would have been had the body been received before the parse.
    if (auto r = fill(fd, *n, deadline); !r) return err(std::move(r).error());
    start_ += *n;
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
