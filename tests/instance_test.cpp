// One instance per profile: the lock, the private socket and the hand-over, with later starts run
// as separate processes.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <deque>

#include "lib/instance.hpp"
#include "update/restart.hpp"
#include "support.hpp"
#include "wire/frame.hpp"

namespace corvane {
namespace {

// Requests as the running instance received them.
class Inbox {
 public:
  void put(HandOver m) {
    std::lock_guard lock(mu_);
    got_.push_back(std::move(m));
    cv_.notify_all();
  }
  std::optional<HandOver> next(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return !got_.empty(); })) return std::nullopt;
    HandOver m = std::move(got_.front());
    got_.pop_front();
    return m;
  }
  std::size_t size() {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HandOver> got_;
};

struct Profile {
  RpcOptions options;
  std::string runtime_dir;
  InstancePaths paths;
};

class Instance : public ::testing::Test {
 protected:
  Profile profile(const std::string& name) {
    Profile p;
    p.options.profile = "default";
    p.options.state_dir = tmp / name;
    p.options.state_dir_explicit = true;
    p.runtime_dir = tmp / "corvane";  // what a later start derives from XDG_RUNTIME_DIR
    std::filesystem::create_directories(p.options.state_dir);
    auto paths = instance_paths(p.options, p.runtime_dir);
    EXPECT_TRUE(paths) << (paths ? "" : paths.error());
    if (paths) p.paths = *paths;
    return p;
  }

  std::unique_ptr<InstanceServer> serve(const Profile& p, std::chrono::milliseconds deadline = kHandOverDeadline) {
    auto claim = claim_instance(p.paths);
    EXPECT_TRUE(claim) << (claim ? "" : claim.error());
    if (!claim) return nullptr;
    auto* server = std::get_if<std::unique_ptr<InstanceServer>>(&*claim);
    EXPECT_NE(server, nullptr) << "the lock was already held";
    if (server == nullptr) return nullptr;
    auto owned = std::move(*server);
    owned->start([this](HandOver m) { inbox.put(std::move(m)); }, deadline);
    return owned;
  }

  struct Ended {
    int status = -1;
    std::string output;
  };
  // Runs the peer as a later start of profile `p` and waits for it.
  Ended start_again(const Profile& p, bool at_login = false) {
    const std::string out = tmp / "peer.out";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setenv("CORVANE_PROFILE_DIR", p.options.state_dir.c_str(), 1);
      ::unsetenv("CORVANE_PROFILE");
      ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
      std::freopen(out.c_str(), "w", stdout);
      if (at_login) ::execl(CORVANE_INSTANCE_PEER, CORVANE_INSTANCE_PEER, "--login-launch", nullptr);
      else ::execl(CORVANE_INSTANCE_PEER, CORVANE_INSTANCE_PEER, nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(out)};
  }

  void SetUp() override { std::filesystem::permissions(tmp.path(), std::filesystem::perms::owner_all); }

  test::TempDir tmp;
  Inbox inbox;
};

TEST_F(Instance, ALaterPlainStartHandsOverReopenAndEndsWithZero) {
  Profile p = profile("a");
  auto server = serve(p);
  ASSERT_TRUE(server);

  const Ended plain = start_again(p);
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(inbox.next(), (HandOver{.reopen = true}));

  // A launch at login hands over nothing: the next thing heard is the next plain start.
  const Ended login = start_again(p, /*at_login=*/true);
  EXPECT_EQ(login.status, 0) << login.output;
  EXPECT_EQ(start_again(p).status, 0);
  EXPECT_EQ(inbox.next(), (HandOver{.reopen = true}));
  EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(Instance, TwoProfilesDoNotSeeEachOther) {
  Profile a = profile("a");
  Profile b = profile("b");
  EXPECT_NE(a.paths.socket, b.paths.socket);
  EXPECT_NE(a.paths.lock, b.paths.lock);
  auto server = serve(a);
  ASSERT_TRUE(server);
  const Ended other = start_again(b);
  EXPECT_EQ(other.status, 7);
  EXPECT_EQ(other.output, "claimed\n");
  EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(Instance, TheLockDecidesAndItsReleaseLetsTheNextStartTakeOver) {
  Profile p = profile("a");
  auto first = claim_instance(p.paths);
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
  auto second = claim_instance(p.paths);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<RunningElsewhere>(*second));

  std::get<std::unique_ptr<InstanceServer>>(*first)->close();
  EXPECT_FALSE(std::filesystem::exists(p.paths.socket));
  auto third = claim_instance(p.paths);
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*third));
}

TEST_F(Instance, AStaleSocketOfACrashedRunIsReplaced) {
  Profile p = profile("a");
  {
    UniqueFd stale = test::listen_unix(p.paths.socket);  // bound, then gone with nobody behind it
    ASSERT_TRUE(stale.valid());
  }
  ASSERT_TRUE(std::filesystem::exists(p.paths.socket));
  auto server = serve(p);
  ASSERT_TRUE(server);
  EXPECT_EQ(start_again(p).status, 0);
  EXPECT_EQ(inbox.next(), (HandOver{.reopen = true}));
}

// The restart into an update replaces the process by exec. A program that cannot be started leaves
// this process the instance, lock and socket, so a later start hands itself over rather than run a
// second instance; a program that starts finds both free and becomes the instance itself.
TEST_F(Instance, ARestartKeepsTheInstanceUntilTheNewProgramRuns) {
  Profile p = profile("a");
  auto server = serve(p);
  ASSERT_TRUE(server);
  const std::string why = update::exec_command({(tmp / "gone/corvane-desktop"), "--flag"});
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(start_again(p).status, 0);
  EXPECT_EQ(inbox.next(), (HandOver{.reopen = true}));
  server.reset();

  const std::string out = tmp / "restarted.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto claim = claim_instance(p.paths);
    if (!claim || !std::holds_alternative<std::unique_ptr<InstanceServer>>(*claim)) ::_exit(90);
    std::get<std::unique_ptr<InstanceServer>>(*claim)->start([](HandOver) {});
    ::setenv("CORVANE_PROFILE_DIR", p.options.state_dir.c_str(), 1);
    ::unsetenv("CORVANE_PROFILE");
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    std::freopen(out.c_str(), "w", stdout);
    update::exec_command({CORVANE_INSTANCE_PEER});
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the restarted program did not take the instance over";
  EXPECT_EQ(test::read_file(out), "claimed\n");
}

// A bare connection, without the checks of a real later start.
UniqueFd connect_raw(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

TEST_F(Instance, StalledAndOverlongRequestsAreDroppedWhileOthersGetThrough) {
  Profile p = profile("a");
  auto server = serve(p, std::chrono::milliseconds(300));
  ASSERT_TRUE(server);

  UniqueFd stalled = connect_raw(p.paths.socket);  // says nothing at all
  ASSERT_TRUE(stalled.valid());
  UniqueFd half = connect_raw(p.paths.socket);  // a length, then nothing
  ASSERT_TRUE(half.valid());
  const unsigned char some[] = {0, 0, 0, 40, '{'};
  ASSERT_EQ(::send(half.get(), some, sizeof some, MSG_NOSIGNAL), ssize_t(sizeof some));
  UniqueFd huge = connect_raw(p.paths.socket);  // more than the cap: refused before the body
  ASSERT_TRUE(huge.valid());
  const unsigned char too_long[] = {0, 1, 0, 1};
  ASSERT_EQ(::send(huge.get(), too_long, sizeof too_long, MSG_NOSIGNAL), ssize_t(sizeof too_long));
  UniqueFd junk = connect_raw(p.paths.socket);  // a frame that is no hand-over
  ASSERT_TRUE(junk.valid());
  ASSERT_TRUE(write_frame(junk.get(), json{{"reopen", "yes"}}));

  // The caller's own thread never waited on any of them, and a real request still arrives.
  EXPECT_TRUE(hand_over(p.paths, HandOver{.links = {"corvane://signed-in"}}));
  EXPECT_EQ(inbox.next(), (HandOver{.links = {"corvane://signed-in"}}));
  EXPECT_EQ(inbox.size(), 0u);
  // Each dropped connection was closed by the instance.
  for (int fd : {stalled.get(), half.get(), huge.get(), junk.get()}) {
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
  }
}

TEST_F(Instance, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to start a peer of another user";
  Profile p = profile("a");
  auto server = serve(p);
  ASSERT_TRUE(server);
  // Let the other user reach the socket at all; the instance itself must still refuse it.
  ::chmod(tmp.path().c_str(), 0711);
  ::chmod(p.runtime_dir.c_str(), 0711);
  ::chmod(p.paths.socket.c_str(), 0666);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    UniqueFd fd = connect_raw(p.paths.socket);
    if (!fd.valid()) ::_exit(3);
    (void)write_frame(fd.get(), json{{"reopen", true}});
    char c;
    // The instance closes the connection without an answer (unread, the request resets it).
    const ssize_t r = ::recv(fd.get(), &c, 1, 0);
    ::_exit(r <= 0 ? 0 : 4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod(tmp.path().c_str(), 0700);
  ::chmod(p.runtime_dir.c_str(), 0700);
  // Nothing reached the application; this user's own request does.
  EXPECT_TRUE(hand_over(p.paths, HandOver{.reopen = true}));
  EXPECT_EQ(inbox.next(), (HandOver{.reopen = true}));
  EXPECT_EQ(inbox.size(), 0u);
}

TEST(HandOverMessage, ReadsWhatLaterStartsSay) {
  const struct {
    json in;
    std::optional<HandOver> want;
  } cases[] = {
      {json{{"reopen", true}}, HandOver{.reopen = true}},
      {json{{"links", {"corvane://a", "corvane://b"}}}, HandOver{.links = {"corvane://a", "corvane://b"}}},
      {json{{"reopen", true}, {"later", 1}}, HandOver{.reopen = true}},
      {json::object(), HandOver{}},
      {json{{"reopen", 1}}, std::nullopt},
      {json{{"links", "corvane://a"}}, std::nullopt},
      {json{{"links", {1}}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_hand_over(c.in), c.want) << c.in;
  EXPECT_EQ(hand_over_json(HandOver{.reopen = true}), json({{"reopen", true}}));
}

}  // namespace
}  // namespace corvane
