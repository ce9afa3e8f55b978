/*
 * Exercises how a client opens the engine's Unix socket and how the resulting I/O errors turn into
 * RPC errors. The first two tests vary the directory that holds the socket by mode, kind and
 * owner. The next two put a listener behind an acceptable directory and vary the user who listens.
 * The last one needs no socket and checks the error mapping directly. Tests that change an owner
 * or a user skip themselves unless they run as root.
 */
#include "wire/socket.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "rpc/error.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using test::TempDir;
// Used as both user and group id; it only has to differ from the effective user, which is root in
// the tests that use it.
constexpr uid_t kNobody = 65534;

TEST(OpenEngineSocket, RuntimeDirectoryMustBePrivate) {
  TempDir t;
  const std::string priv = t / "private";
  ::mkdir(priv.c_str(), 0700);
  struct Case {
    std::string name;
    // Runs inside the loop, so a directory is made just before its own case. It captures the
    // locals by reference, and they outlive the loop.
    std::function<std::string()> make;  // returns the runtime directory
    IoKind kind;
  } cases[] = {
      // Passes the check; the missing socket is then the plain not-found of connect.
      {"0700", [&] { return priv; }, IoKind::NotFound},
      {"0750", [&] { std::string d = t / "group"; ::mkdir(d.c_str(), 0750); ::chmod(d.c_str(), 0750); return d; },
       IoKind::PermissionDenied},
      {"symlink", [&] { std::string d = t / "link"; ::symlink(priv.c_str(), d.c_str()); return d; },
       IoKind::PermissionDenied},
      {"file", [&] { std::string d = t / "file"; test::write_file(d, ""); return d; }, IoKind::PermissionDenied},
      {"missing", [&] { return t / "missing"; }, IoKind::NotFound},
  };
  for (auto& c : cases) {
    // Nothing listens in these directories, so even the acceptable one ends in an error and the
    // kind tells the cases apart.
    auto r = open_engine_socket(join_path(c.make(), "p-0000000000000000.sock"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
    if (c.kind == IoKind::PermissionDenied) {
      EXPECT_EQ(r.error().text, "runtime directory is not private to this user") << c.name;
      EXPECT_EQ(rpc_error_from_io(r.error()).kind, RpcErrorKind::PermissionDenied);
    }
  }
}

TEST(OpenEngineSocket, RuntimeDirectoryOfAnotherOwnerFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  TempDir t;
  const std::string d = t / "theirs";
  ::mkdir(d.c_str(), 0700);
  ASSERT_EQ(::chown(d.c_str(), kNobody, kNobody), 0);
  // Root can enter this directory whatever its owner, so the refusal has to come from the
  // ownership check and not from the kernel.
  auto r = open_engine_socket(d + "/x.sock");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::PermissionDenied);
  EXPECT_EQ(r.error().text, "runtime directory is not private to this user");
}

TEST(OpenEngineSocket, ConnectsToAListenerOfThisUser) {
  TempDir t;
  ::chmod(t.path().c_str(), 0700);
  // Nobody accepts here: a Unix stream connect completes once it is queued in the listener's
  // backlog.
  auto listener = test::listen_unix(t / "s.sock");
  auto r = open_engine_socket(t / "s.sock");
  ASSERT_TRUE(r) << r.error().text;
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(r->get(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 30);
  EXPECT_TRUE(::fcntl(r->get(), F_GETFD) & FD_CLOEXEC);
}

TEST(OpenEngineSocket, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  TempDir t;
  ::chmod(t.path().c_str(), 0700);
  const std::string path = t / "s.sock";
  // The child writes to this pipe after listen(), so the parent can't try to connect too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child leaves through _exit, so it doesn't run the destructor of the TempDir it shares with
  // the parent.
  pid_t child = ::fork();
  if (child == 0) {
    // Bound as root inside our private directory, then listening as nobody: the peer credentials
    // a client sees are those in effect at listen().
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The group changes before the user, because after setuid the process may no longer change its
    // group.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0 || ::listen(fd, 1) != 0)
      ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    int c = ::accept(fd, nullptr, nullptr);
    char b;
    (void)!::read(c, &b, 1);  // until the client closes
    ::_exit(0);
  }
  ::close(ready[1]);
  char b;
  // The parent has closed its own write end, so a child that fails early gives a read of 0 here
  // instead of a hang.
  ASSERT_EQ(::read(ready[0], &b, 1), 1) << "listener did not start";
  ::close(ready[0]);
  auto r = open_engine_socket(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::PermissionDenied);
  // The kind is the same as for a bad directory; the text shows that the peer check refused.
  EXPECT_EQ(r.error().text, "endpoint peer is a different user");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// WouldBlock maps to Timeout because a socket with a receive timeout reports an expired wait that
// way.
TEST(RpcErrorFromIo, MapsKindsToVariants) {
  struct Case {
    IoKind io;
    RpcErrorKind rpc;
  } cases[] = {
      {IoKind::PermissionDenied, RpcErrorKind::PermissionDenied}, {IoKind::WouldBlock, RpcErrorKind::Timeout},
      {IoKind::TimedOut, RpcErrorKind::Timeout},                 {IoKind::InvalidData, RpcErrorKind::Protocol},
      {IoKind::UnexpectedEof, RpcErrorKind::Transport},          {IoKind::ConnectionRefused, RpcErrorKind::Transport},
      {IoKind::InvalidInput, RpcErrorKind::Transport},           {IoKind::NotFound, RpcErrorKind::Transport},
  };
  for (auto& c : cases) {
    RpcError e = rpc_error_from_io(IoError::make(c.io, "why"));
    EXPECT_EQ(e.kind, c.rpc);
    EXPECT_EQ(e.text, "why");
  }
  EXPECT_EQ(IoError::from_errno(ECONNREFUSED).text, "Connection refused (os error 111)");
}

}  // namespace
}  // namespace corvane
