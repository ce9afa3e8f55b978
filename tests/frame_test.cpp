#include "wire/frame.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "rpc/error.hpp"
#include "wire/fd.hpp"
#include "wire/socket.hpp"
#include "socket_pair.hpp"

namespace corvane {
namespace {

using Pair = test::SocketPair;

std::string header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

void send_raw(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// `depth` levels of `open` around nothing, each closed by `close`.
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// A JSON string value whose compact text is exactly `size` bytes.
json string_of_text_size(std::size_t size) { return std::string(size - 2, 'x'); }

TEST(Frame, WritesBigEndianLengthAndCompactSortedBody) {
  Pair p;
  ASSERT_TRUE(write_frame(p.a.get(), json{{"b", 1}, {"a", {1, 2}}}));
  char buf[64];
  ssize_t n = ::recv(p.b.get(), buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), header(17) + R"({"a":[1,2],"b":1})");
}

TEST(Frame, LargestBodyTravelsBothWays) {
  Pair p;
  const json value = string_of_text_size(kMaxFrameBody);
  std::thread writer([&] { EXPECT_TRUE(write_frame(p.a.get(), value)); });
  auto got = read_frame(p.b.get());
  writer.join();
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, value);
}

TEST(Frame, OneByteOverTheLimitIsRefusedByTheWriterBeforeSending) {
  Pair p;
  auto r = write_frame(p.a.get(), string_of_text_size(kMaxFrameBody + 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::InvalidInput);
  EXPECT_EQ(r.error().text, "frame too large");
  char c;
  EXPECT_EQ(::recv(p.b.get(), &c, 1, MSG_DONTWAIT), -1);  // nothing was sent
}

TEST(Frame, OneByteOverTheLimitIsRefusedByTheReaderWithoutReadingTheBody) {
  Pair p;
  send_raw(p.a.get(), header(kMaxFrameBody + 1) + "body");
  auto r = read_frame(p.b.get());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "frame exceeds 1 MiB limit");
  EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Protocol);
  char rest[8];
  EXPECT_EQ(::recv(p.b.get(), rest, sizeof rest, MSG_DONTWAIT), 4);
}

TEST(Frame, BodiesAreParsedStrictly) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {"", false},               // a length of 0 is a parse failure
      {"{\"a\":1} \t\r\n", true},  // whitespace may follow the value
      {"{\"a\":1} x", false},      // anything else may not
      {"{\"a\":1}{}", false},
      {"[1,2] ", true},
      {"\"\xff\"", false},  // not UTF-8
      {"x" + std::string(600000, ' '), false},  // refused at once, with most of the body still to come
      {"[1," + std::string(600000, ' ') + "2]", true},
      // Nesting is bounded, for arrays and objects alike: whatever touches a value recurses a level
      // at a time, and 100,000 levels overflowed the stack.
      {nested(kMaxJsonDepth, "[", "]"), true},
      {nested(kMaxJsonDepth + 1, "[", "]"), false},
      {nested(kMaxJsonDepth / 2, "{\"a\":[", "]}"), true},
      {"{\"a\":" + nested(kMaxJsonDepth, "[", "]") + "}", false},
      {"{\"id\":" + nested(100000, "[", "]") + "}", false},
  };
  for (auto& c : cases) {
    Pair p;
    // The body and a frame after it; the writer runs beside the reader, as a big body does not
    // fit the socket's buffer.
    std::thread writer([&] { send_raw(p.a.get(), header(static_cast<std::uint32_t>(c.body.size())) + c.body + header(3) + "[7]"); });
    auto r = read_frame(p.b.get());
    EXPECT_EQ(r.ok(), c.ok) << c.body.substr(0, 20);
    if (!r) {
      EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Protocol) << c.body.substr(0, 20);
    }
    // Whatever the body held, all of it was taken off the connection: the next frame reads whole.
    auto next = read_frame(p.b.get());
    writer.join();
    ASSERT_TRUE(next) << c.body.substr(0, 20);
    EXPECT_EQ(*next, json::array({7}));
  }
}

TEST(Frame, EndOfStreamMidFrameIsTransport) {
  for (std::string partial : {std::string("\0\0", 2), header(10) + "{\"a\""}) {
    Pair p;
    send_raw(p.a.get(), partial);
    p.a.reset();
    auto r = read_frame(p.b.get());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::UnexpectedEof);
    EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Transport);
  }
}

TEST(Frame, ReceiveTimeOutIsTimeout) {
  Pair p;
  ASSERT_TRUE(set_receive_timeout(p.b.get(), std::chrono::milliseconds(20)));
  auto r = read_frame(p.b.get());
  ASSERT_FALSE(r);
  EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Timeout);
}

TEST(Frame, WritingToAClosedPeerIsAnErrorNotASignal) {
  Pair p;
  p.b.reset();
  auto r = write_frame(p.a.get(), json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::BrokenPipe);
  EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::Transport);
}

TEST(Frame, InvalidUtf8CannotBeSerialised) {
  auto r = encode_body(json(std::string("\xff")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::InvalidData);
}

TEST(Frame, UnsignedIntegersAreWholeNumbersWithoutFractionOrExponent) {
  EXPECT_EQ(as_unsigned(json::parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(as_unsigned(json::parse("0")), 0u);
  for (const char* text : {"1.0", "-1", "1e2", "\"1\"", "null", "18446744073709551616"})
    EXPECT_FALSE(as_unsigned(json::parse(text))) << text;
}

}  // namespace
}  // namespace corvane
