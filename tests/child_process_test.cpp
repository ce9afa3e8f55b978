// Starting other programs: exec failures reported, none of our descriptors in the child, every
// child reaped, and a child past its limit killed with what it started.
#include "wire/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

// Everything the child wrote to its standard output, to the end.
std::string read_all(UniqueFd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) return out;
  }
}

// Whether `pid` is still a child of ours that nobody has reaped.
bool unreaped_child(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != -1 || errno != ECHILD; }

TEST(ChildProcess, ExecFailuresAreReportedWithTheSystemsReason) {
  TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::string exe;
    int error;
  };
  const Case cases[] = {{dir / "missing", ENOENT}, {dir / "not-executable", EACCES}, {dir.path(), EACCES}};
  for (const Case& c : cases) {
    auto child = start_child(c.exe, {});
    ASSERT_FALSE(child) << c.exe;
    EXPECT_EQ(child.error().step, StartFailure::Step::Exec) << c.exe;
    EXPECT_EQ(child.error().error, c.error) << c.exe;
    auto detached = start_detached(c.exe, {});
    ASSERT_FALSE(detached) << c.exe;
    EXPECT_EQ(detached.error().step, StartFailure::Step::Exec) << c.exe;
    EXPECT_EQ(detached.error().error, c.error) << c.exe;
  }
  // The children that failed were reaped: none is left to us.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, WaitGivesTheStatusAndReaps) {
  struct Case {
    const char* script;
    bool exited;
    int code;  // the exit status, or the signal that ended it
  };
  const Case cases[] = {{"exit 0", true, 0}, {"exit 3", true, 3}, {"kill -TERM $$", false, SIGTERM}};
  for (const Case& c : cases) {
    auto child = start_child("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(child) << c.script;
    const pid_t pid = child->pid();
    auto status = child->wait();
    ASSERT_TRUE(status) << c.script;
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(*status)) << c.script;
      EXPECT_EQ(WEXITSTATUS(*status), c.code) << c.script;
    } else {
      ASSERT_TRUE(WIFSIGNALED(*status)) << c.script;
      EXPECT_EQ(WTERMSIG(*status), c.code) << c.script;
    }
    EXPECT_FALSE(unreaped_child(pid)) << c.script;
    EXPECT_FALSE(child->wait()) << "a reaped child cannot be waited for again";
  }
}

TEST(ChildProcess, TheChildKeepsNoneOfOurDescriptors) {
  TempDir dir;
  // A descriptor of ours without close-on-exec, at a number of its own.
  UniqueFd leaky(::open(dir.path().c_str(), O_RDONLY));
  ASSERT_TRUE(leaky.valid());
  UniqueFd high(::dup2(leaky.get(), 57));
  ASSERT_EQ(high.get(), 57);
  const std::string probe = "for fd in 0 1 2 57; do if test -e /proc/$$/fd/$fd; then echo $fd; fi; done";

  auto child = start_child("/bin/sh", {"-c", probe}, {.standard_output = ChildStream::Pipe});
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->standard_output()), "0\n1\n2\n");
  ASSERT_TRUE(child->wait());

  const std::string out = dir / "detached";
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "{ " + probe + "; } > " + out + ".tmp; mv " + out + ".tmp " + out}));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(out); }));
  EXPECT_EQ(test::read_file(out), "0\n1\n2\n");
}

TEST(ChildProcess, SignalsStartAtTheirDefaults) {
  // We ignore SIGPIPE; a program we start must not inherit that.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto child = start_child("/bin/sh", {"-c", "grep SigIgn /proc/$$/status"}, {.standard_output = ChildStream::Pipe});
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(child);
  const std::string line = read_all(child->standard_output());
  ASSERT_TRUE(child->wait());
  const auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(ChildProcess, PastItsLimitItIsKilledWithWhatItStarted) {
  test::FakeClock clock;
  // The shell starts a sleep in its process group and waits for it.
  auto child = start_child("/bin/sh", {"-c", "sleep 300 & echo $!; wait"}, {.standard_output = ChildStream::Pipe});
  ASSERT_TRUE(child);
  const pid_t shell = child->pid();
  std::string line;
  char c;
  while (::read(child->standard_output().get(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t sleeper = std::stoi(line);

  int rounds = 0;
  auto ended = child->wait_for(clock, 1s, 100ms, [&] { ++rounds; });
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended) << "still running at the limit";
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(10, 100ms));
  EXPECT_EQ(rounds, 11);

  child->kill();
  EXPECT_FALSE(unreaped_child(shell));
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(static_cast<std::uint64_t>(sleeper)); }));
}

TEST(ChildProcess, OneLeftRunningIsReapedWhenItEnds) {
  auto child = start_child("/bin/sh", {"-c", "exec sleep 300"});
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  child->reap_later();
  EXPECT_EQ(child->pid(), -1);
  ::kill(pid, SIGTERM);
  // Gone altogether, not a zombie: the reaping thread waited for it.
  const std::string entry = "/proc/" + std::to_string(pid);
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(entry); }));
}

TEST(ChildProcess, ADroppedChildIsKilledAndReaped) {
  pid_t pid = -1;
  {
    auto child = start_child("/bin/sh", {"-c", "sleep 300"});
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_FALSE(unreaped_child(pid));
}

}  // namespace
}  // namespace corvane
