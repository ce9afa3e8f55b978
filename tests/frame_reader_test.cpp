#include "wire/frame_reader.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <sched.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "rpc/error.hpp"
#include "wire/fd.hpp"
#include "socket_pair.hpp"

namespace corvane {
namespace {

// A frame the reader lost would otherwise be waited for without end.
struct Pair : test::SocketPair {
  Pair() : SocketPair(10) {}
};

std::string frame(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         body;
}

void send_raw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Bytes waiting unread on `fd`.
int unread(int fd) {
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

// Sends `first`, waits until the reader has taken all of it off the socket, then sends `second`:
// the reader meets the stream cut exactly there.
void send_in_two(int fd, int reader_fd, std::string_view first, std::string_view second) {
  send_raw(fd, first);
  while (unread(reader_fd) > 0) sched_yield();
  send_raw(fd, second);
}

TEST(FrameReader, FramesCutAtEveryByteReadWhole) {
  // A header alone, a header in pieces, a body in pieces, and the cut falling in the next frame.
  const std::string stream = frame(R"({"id":1,"result":"a"})") + frame(R"([1,2,3] )") + frame("7");
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    Pair p;
    FrameReader reader;
    std::thread writer([&] {
      send_in_two(p.a.get(), p.b.get(), std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut));
    });
    auto one = reader.read(p.b.get());
    auto two = reader.read(p.b.get());
    auto three = reader.read_text(p.b.get());
    writer.join();
    ASSERT_TRUE(one && two && three) << "cut at " << cut;
    EXPECT_EQ(*one, json({{"id", 1}, {"result", "a"}})) << "cut at " << cut;
    EXPECT_EQ(*two, json({1, 2, 3})) << "cut at " << cut;
    EXPECT_EQ(*three, "7") << "cut at " << cut;
    EXPECT_EQ(reader.pending(), 0u);
  }
}

TEST(FrameReader, FramesThatArriveTogetherAreKeptForTheNextRead) {
  Pair p;
  FrameReader reader;
  send_raw(p.a.get(), frame(R"({"part":1})") + frame(R"({"part":2})") + frame(R"({"final":true})"));
  auto one = reader.read(p.b.get());
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, json({{"part", 1}}));
  // The other two came with the first receive: they wait in the reader, not on the socket.
  EXPECT_EQ(unread(p.b.get()), 0);
  EXPECT_GT(reader.pending(), 0u);
  auto two = reader.read_text(p.b.get());
  auto three = reader.read(p.b.get());
  ASSERT_TRUE(two && three);
  EXPECT_EQ(*two, R"({"part":2})");
  EXPECT_EQ(*three, json({{"final", true}}));
  EXPECT_EQ(reader.pending(), 0u);
}

TEST(FrameReader, LargeFramesAmongSmallOnesKeepTheirNeighbours) {
  // The largest body, read parsed and as text, between small frames that share its receives.
  const std::string largest = "\"" + std::string(kMaxFrameBody - 2, 'x') + "\"";
  const std::string stream =
      frame("1") + frame(largest) + frame("2") + frame(largest) + frame("[3]") + frame(std::string(70000, ' ') + "4");
  Pair p;
  FrameReader reader;
  std::thread writer([&] { send_raw(p.a.get(), stream); });
  auto one = reader.read(p.b.get());
  auto big = reader.read(p.b.get());
  auto two = reader.read(p.b.get());
  auto big_text = reader.read_text(p.b.get());
  auto three = reader.read_text(p.b.get());
  auto four = reader.read(p.b.get());
  writer.join();
  ASSERT_TRUE(one && big && two && big_text && three && four);
  EXPECT_EQ(*one, 1);
  EXPECT_EQ(big->get_ref<const std::string&>().size(), kMaxFrameBody - 2);
  EXPECT_EQ(*two, 2);
  EXPECT_EQ(*big_text, largest);
  EXPECT_EQ(*three, "[3]");
  EXPECT_EQ(*four, 4);
}

TEST(FrameReader, BrokenFramesFailAsTheFrameRulesSay) {
  struct Case {
    std::string bytes;
    RpcErrorKind kind;
    const char* text;  // the error's text when it is fixed
  } cases[] = {
      {frame(""), RpcErrorKind::Protocol, nullptr},
      {frame("{} x"), RpcErrorKind::Protocol, nullptr},
      {std::string("\0\x10\0\x01", 4) + "body", RpcErrorKind::Protocol, "frame exceeds 1 MiB limit"},
      {std::string("\0\0", 2), RpcErrorKind::Transport, "unexpected end of stream"},
      {frame("[1,2]").substr(0, 7), RpcErrorKind::Transport, "unexpected end of stream"},
      // A whole value whose body's last spaces never come, and a broken body cut short: what was
      // not received is the error, not what the parser made of the rest.
      {frame("[1]  ").substr(0, 7), RpcErrorKind::Transport, "unexpected end of stream"},
      {frame("[1,x]   ").substr(0, 9), RpcErrorKind::Transport, "unexpected end of stream"},
  };
  for (auto& c : cases) {
    Pair p;
    FrameReader reader;
    send_raw(p.a.get(), c.bytes);
    p.a.reset();
    auto r = reader.read(p.b.get());
    ASSERT_FALSE(r) << c.bytes.size();
    EXPECT_EQ(rpc_error_from_io(r.error()).kind, c.kind) << r.error().text;
    if (c.text) {
      EXPECT_EQ(r.error().text, c.text);
    }
  }
}

// A body is parsed while it arrives; one that turns out broken early is still taken off the
// connection whole, and the frame after it reads as usual.
TEST(FrameReader, ABodyFoundBrokenWhileArrivingIsTakenOffWhole) {
  const std::string broken = "[1,x," + std::string(600000, ' ') + "2]";
  Pair p;
  FrameReader reader;
  // More than the socket holds: the reader meets the error with most of the body still to come.
  std::thread writer([&] { send_raw(p.a.get(), frame(broken) + frame("[3]")); });
  auto bad = reader.read(p.b.get());
  auto next = reader.read(p.b.get());
  ::shutdown(p.b.get(), SHUT_RDWR);  // a reader that stopped early must not leave the writer waiting
  writer.join();
  ASSERT_FALSE(bad);
  EXPECT_EQ(rpc_error_from_io(bad.error()).kind, RpcErrorKind::Protocol);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, json({3}));
  EXPECT_EQ(reader.pending(), 0u);
}

TEST(FrameReader, ALimitedReadGivesUpAsATimeout) {
  Pair p;
  FrameReader reader;
  send_raw(p.a.get(), frame("[1,2]").substr(0, 6));  // a frame that never ends
  auto r = reader.read(p.b.get(), std::chrono::milliseconds(20));
  ASSERT_FALSE(r);
  EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Timeout);
  // A frame that has come is read with a limit as without one.
  Pair q;
  send_raw(q.a.get(), frame("[5]"));
  FrameReader other;
  auto ok = other.read(q.b.get(), std::chrono::milliseconds(20));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, json({5}));
}

TEST(FrameReader, BytesThatComeAfterAPauseAreWaitedFor) {
  // The reader looks for bytes briefly before it sleeps: what comes well after that wakes it, on
  // every kind of read, and a socket's own receive time-out still ends a read that gets nothing.
  const std::string body = R"({"id":2,"result":[1,2]})", stream = frame(body);
  const json value = json::parse(body);
  using Read = std::function<bool(FrameReader&, int)>;
  const std::vector<std::pair<const char*, Read>> reads = {
      {"read",
       [&](FrameReader& r, int fd) {
         auto v = r.read(fd);
         return v && *v == value;
       }},
      {"read with a limit",
       [&](FrameReader& r, int fd) {
         auto v = r.read(fd, std::chrono::seconds(10));
         return v && *v == value;
       }},
      {"read_text",
       [&](FrameReader& r, int fd) {
         auto v = r.read_text(fd);
         return v && *v == body;
       }},
  };
  for (const auto& [name, read] : reads) {
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{9}}) {
      SCOPED_TRACE(std::string(name) + ", cut at " + std::to_string(cut));
      Pair p;
      FrameReader reader;
      send_raw(p.a.get(), std::string_view(stream).substr(0, cut));
      std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        send_raw(p.a.get(), std::string_view(stream).substr(cut));
      });
      EXPECT_TRUE(read(reader, p.b.get()));
      writer.join();
    }
  }
  test::SocketPair quiet;
  const timeval guard{0, 30000};
  ASSERT_EQ(::setsockopt(quiet.b.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard), 0);
  FrameReader reader;
  auto nothing = reader.read(quiet.b.get());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(rpc_error_from_io(nothing.error()).kind, RpcErrorKind::Timeout);
}

}  // namespace
}  // namespace corvane
