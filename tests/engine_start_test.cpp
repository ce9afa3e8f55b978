/*
 * Checks how the engine's executable is found, which arguments it gets and how it is started apart
 * from the calling process. The search and argument tests pass in an invented environment through
 * a lookup function, while the tests of the whole start change the real variables. Shell scripts
 * stand in for the engine and leave files behind as evidence. They run on their own after the
 * start returns, so the tests poll for those files instead of waiting on a child.
 */
#include "rpc/engine_start.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "support.hpp"

namespace corvane {
namespace {

using test::TempDir;
using Strings = std::vector<std::string>;

// The returned function owns the map, so it can outlive the call. A name that is absent gives no
// value, while one set to "" gives an empty string; the candidate rules below depend on that
// difference.
EnvLookup lookup(std::map<std::string, std::string> env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(FindEngineBinary, CandidatesInOrder) {
  // The override comes first, then the places around the application's folder, then PATH in order.
  // The empty entry in "/a::/b" stands for the current folder, hence the bare "corvane" between
  // the two.
  EXPECT_EQ(engine_binary_candidates("/opt/app/bin", lookup({{"CORVANE_ENGINE_BIN", "/x/corvane"}, {"PATH", "/a::/b"}})),
            (Strings{"/x/corvane", "/opt/app/libexec/corvane/corvane", "/opt/app/bin/corvane",
                     "/opt/app/bin/binaries/corvane", "/a/corvane", "corvane", "/b/corvane"}));
  // An empty override is ignored; a folder without a parent skips the install-layout candidate.
  EXPECT_EQ(engine_binary_candidates("/", lookup({{"CORVANE_ENGINE_BIN", ""}})),
            (Strings{"/corvane", "/binaries/corvane"}));
  // A PATH that is set but empty counts as one empty entry; an unset PATH, as in the next check,
  // adds nothing.
  EXPECT_EQ(engine_binary_candidates(std::nullopt, lookup({{"PATH", ""}})), (Strings{"corvane"}));
  EXPECT_EQ(engine_binary_candidates(std::nullopt, lookup({})), Strings{});
}

TEST(FindEngineBinary, TakesTheFirstRegularFile) {
  TempDir t;
  std::filesystem::create_directories(t / "prefix/bin");
  std::filesystem::create_directories(t / "prefix/libexec/corvane/corvane");  // a folder, not the engine
  test::write_file(t / "prefix/bin/binaries", "");                            // not a folder either
  std::filesystem::create_directories(t / "path1");
  test::write_file(t / "prefix/bin/corvane", "#!/bin/sh\n");
  std::filesystem::create_symlink(t / "prefix/bin/corvane", t / "path1/corvane");

  auto env = [&](std::string bin) { return lookup({{"CORVANE_ENGINE_BIN", bin}, {"PATH", t / "path1"}}); };
  // The missing override and the folder under libexec are both passed over before the file in bin
  // is reached.
  EXPECT_EQ(find_engine_binary(t / "prefix/bin", env(t / "missing")), t / "prefix/bin/corvane");
  // Here the override exists but is a folder, so it is skipped like a missing one.
  EXPECT_EQ(find_engine_binary(t / "prefix/bin", env(t.path())), t / "prefix/bin/corvane");
  EXPECT_EQ(find_engine_binary(std::nullopt, env(t / "missing")), t / "path1/corvane");  // a link to a file counts
  EXPECT_EQ(find_engine_binary(t / "prefix", env(t / "prefix/bin/corvane")), t / "prefix/bin/corvane");
  EXPECT_EQ(find_engine_binary(std::nullopt, lookup({})), std::nullopt);
}

TEST(EngineCommandTail, FollowsTheOptions) {
  auto env = lookup({{"HOME", "/home/ann"}, {"TMPDIR", "/tmp/u"}});
  // The folder the engine works out by itself from HOME and the profile name. While the state
  // folder equals it, "--profile-dir" is left out.
  const std::string implied = "/home/ann/.local/share/app.corvane.desktop/work";
  RpcOptions o{"work", implied, "/r", std::nullopt, std::nullopt, false};
  EXPECT_EQ(engine_command_tail(o, env), (Strings{"--profile", "work"}));
  o.library_home = "/lib";
  o.issuer = "https://id";
  EXPECT_EQ(engine_command_tail(o, env), (Strings{"--profile", "work", "--library-home", "/lib", "--issuer", "https://id"}));
  o = {"work", "/p", "/r", std::nullopt, std::nullopt, true};
  EXPECT_EQ(engine_command_tail(o, env), (Strings{"--profile", "work", "--profile-dir", "/p"}));
  // After a silent fallback the engine could not derive the folder from "default" alone.
  o = {"default", "/tmp/u/corvane-default", "/r", std::nullopt, std::nullopt, false};
  EXPECT_EQ(engine_command_tail(o, env), (Strings{"--profile", "default", "--profile-dir", "/tmp/u/corvane-default"}));
  // Without HOME the temporary folder is what the name "default" leads to, so the same options no
  // longer need the folder spelled out.
  EXPECT_EQ(engine_command_tail(o, lookup({{"TMPDIR", "/tmp/u"}})), (Strings{"--profile", "default"}));
}

TEST(SpawnDetached, RunsInItsOwnGroupWithNullStreamsAndLeavesNoChild) {
  TempDir t;
  const std::string script = t / "probe";
  // Fields 1 and 5 of the stat line are the process id and its group; splitting on spaces works
  // because the script's name has none. The output is written under another name and then moved,
  // so the polling test cannot read a half-written file.
  test::write_file(script,
                   "#!/bin/sh\n"
                   "set -- $(cat /proc/$$/stat)\n"
                   "echo \"$1 $5 $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/2)\" > \"$0.out.tmp\"\n"
                   "mv \"$0.out.tmp\" \"$0.out\"\n",
                   std::filesystem::perms::owner_all);
  ASSERT_TRUE(spawn_detached(script, {}));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // the go-between was reaped; the engine is no child of ours
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(script + ".out"); }));
  std::istringstream out(test::read_file(script + ".out"));
  std::string pid, group, in, errout;
  out >> pid >> group >> in >> errout;
  // A process whose id equals its group id leads that group.
  EXPECT_EQ(pid, group);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(errout, "/dev/null");
}

TEST(SpawnDetached, ReportsAnExecutableThatCannotRun) {
  TempDir t;
  test::write_file(t / "plain", "not a program");
  auto r = spawn_detached(t / "plain", {});
  ASSERT_FALSE(r);
  // The failure to execute reaches the caller as an error, though the program was to run in
  // another process; 13 is EACCES on Linux.
  EXPECT_EQ(r.error().text, "Permission denied (os error 13)");
}

// The temporary folder must stay the first member, since the initializers after it build their
// paths from it. The override names the engine script before that exists, so a test calls
// use_engine before a start that should find it.
class StartEngine : public ::testing::Test {
 protected:
  TempDir t;
  RpcOptions options{"default", t / "state", "/r", std::nullopt, std::nullopt, true};
  std::string marker = t / "started";
  void use_engine(const std::string& body, std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    test::write_file(t / "engine", "#!/bin/sh\n" + body, perms);
  }
  test::ScopedEnv bin{"CORVANE_ENGINE_BIN", t / "engine"};
  // Keeps an engine installed on the machine from being found through PATH. The script bodies use
  // only shell builtins, which need no PATH.
  test::ScopedEnv path{"PATH", t / "empty"};
};

TEST_F(StartEngine, PassesServeTemporaryAndTheTail) {
  use_engine("echo \"$@\" > " + marker + "\n");
  auto r = start_engine(options);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, StartOutcome::Started);
  // The shell creates the file before echo writes to it, so the wait is for content, not for
  // existence.
  ASSERT_TRUE(test::eventually([&] { return !test::read_file(marker).empty(); }));
  EXPECT_EQ(test::read_file(marker), "serve --temporary --profile default --profile-dir " + options.state_dir + "\n");
}

TEST_F(StartEngine, IsSkippedWhileTheLockIsHeld) {
  use_engine(": > " + marker + "\n");
  std::filesystem::create_directories(options.state_dir);
  // A flock belongs to the open file, not to the process, so a lock taken here also blocks a
  // separate open of the same file within this process.
  UniqueFd held(::open((options.state_dir + "/host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(start_engine(options).value(), StartOutcome::Skipped);
  // Closing the descriptor releases the lock, and the next start goes through.
  held.reset();
  EXPECT_EQ(start_engine(options).value(), StartOutcome::Started);
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(marker); }));
}

TEST_F(StartEngine, FailsWithoutAnEngineOrWhenItCannotRun) {
  {
    // Limited to this block, so that the override is back for the second half of the test.
    test::ScopedEnv unset("CORVANE_ENGINE_BIN", std::nullopt);
    auto r = start_engine(options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, RpcErrorKind::EngineNotFound);
  }
  // The file is there and regular, so the search accepts it and the failure comes only on running
  // it, which gives a different error kind from a missing engine.
  use_engine("", std::filesystem::perms::owner_read);
  auto r = start_engine(options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::NotResponding);
  EXPECT_EQ(r.error().text, "failed to start engine: Permission denied (os error 13)");
  // The test never makes the state folder itself: start_engine creates it and the lock file, and
  // both remain after a failed start.
  EXPECT_TRUE(std::filesystem::exists(options.state_dir + "/host.lock"));
}

}  // namespace
}  // namespace corvane
