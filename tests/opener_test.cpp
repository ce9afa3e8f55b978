// The folder opener, with programs of the test's own in place of xdg-open.
#include "platform/opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>

#include "support.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

class Opener : public ::testing::Test {
 protected:
  // An environment of the test's own: PATH holds only the test's folder of programs.
  EnvLookup env(std::map<std::string, std::string> vars = {}) {
    vars.emplace("PATH", bin);
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  // A program in the folder of programs; `body` runs in sh with the arguments it was given.
  std::string program(const std::string& name, const std::string& body) {
    const std::string path = bin + "/" + name;
    test::write_file(path, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
    return path;
  }
  std::string noted() const { return test::read_file(note); }

  test::TempDir dir;
  const std::string bin = dir / "bin";
  const std::string note = dir / "note.txt";
  const bool made = fs::create_directories(bin);
};

TEST_F(Opener, RunsXdgOpenWithTheAddressAsItsOneArgument) {
  program("xdg-open", "printf '%s|' \"$#\" \"$@\" > '" + note + "'");
  ASSERT_TRUE(open_with_desktop("/a folder/with; $(rm -rf x) `quotes`", env()));
  EXPECT_EQ(noted(), "1|/a folder/with; $(rm -rf x) `quotes`|");
}

TEST_F(Opener, RunsTheProgramTheSettingNames) {
  program("xdg-open", "echo default > '" + note + "'");
  program("mine", "echo mine > '" + note + "'");
  ASSERT_TRUE(open_with_desktop("/x", env({{kOpenerVariable, "mine"}})));
  EXPECT_EQ(noted(), "mine\n");
  const std::string elsewhere = dir / "elsewhere.sh";
  test::write_file(elsewhere, "#!/bin/sh\necho elsewhere > '" + note + "'\n", fs::perms::owner_all);
  ASSERT_TRUE(open_with_desktop("/x", env({{kOpenerVariable, elsewhere}})));
  EXPECT_EQ(noted(), "elsewhere\n");
  // An empty setting is no setting.
  ASSERT_TRUE(open_with_desktop("/x", env({{kOpenerVariable, ""}})));
  EXPECT_EQ(noted(), "default\n");
}

TEST_F(Opener, FailsWhenItCannotRunOrTheProgramFails) {
  program("exits-3", "exit 3");
  program("killed", "kill -TERM $$");
  test::write_file(bin + "/not-executable", "#!/bin/sh\n");
  struct Case {
    std::string program;
    std::string fragment;  // of the diagnostic
  } cases[] = {
      {"exits-3", "ended with status 3"},
      {"killed", "ended by signal 15"},
      {"no-such-program", "no-such-program was not found in PATH"},
      {"not-executable", "not-executable was not found in PATH"},
      {dir / "missing/opener", "could not be started"},
  };
  for (const auto& c : cases) {
    auto r = open_with_desktop("/x", env({{kOpenerVariable, c.program}}));
    ASSERT_FALSE(r) << c.program;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
  // No xdg-open anywhere.
  auto r = open_with_desktop("/x", env());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xdg-open was not found in PATH");
}

// An opener that keeps running (the folder's application in the foreground) has done its job.
TEST_F(Opener, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
  program("lingers", "echo $$ > '" + note + "'\nexec sleep 60");
  test::FakeClock clock;
  ASSERT_TRUE(open_with_desktop("/x", env({{kOpenerVariable, "lingers"}}), clock));
  EXPECT_GE(clock.now().time_since_epoch(), kOpenerWait);
  ASSERT_TRUE(test::eventually([&] { return noted().find('\n') != std::string::npos; }));
  const pid_t pid = std::stoi(noted());
  EXPECT_TRUE(test::process_alive(static_cast<std::uint64_t>(pid)));
  ::kill(pid, SIGKILL);
  // It is reaped once it ends: no zombie stays behind.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(Opener, TheOpenerKeepsNoneOfOurDescriptors) {
  const int fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  program("fds", "if [ -e /proc/$$/fd/57 ]; then echo kept; else echo closed; fi > '" + note + "'");
  ASSERT_TRUE(open_with_desktop("/x", env({{kOpenerVariable, "fds"}})));
  EXPECT_EQ(noted(), "closed\n");
  ::close(57);
  ::close(fd);
}

TEST_F(Opener, OpensAFolderUnderItsCanonicalPath) {
  program("xdg-open", "printf '%s|' \"$#\" \"$@\" > '" + note + "'");
  fs::create_directories(dir / "real/-n");
  fs::create_directory_symlink(dir / "real", dir / "link");
  ASSERT_TRUE(open_folder(dir / "link/./-n/../-n", env()));
  EXPECT_EQ(noted(), "1|" + fs::canonical(dir / "real/-n").string() + "|");

  test::write_file(dir / "file", "x");
  std::remove(note.c_str());
  EXPECT_FALSE(open_folder(dir / "file", env()));
  EXPECT_FALSE(open_folder(dir / "missing", env()));
  EXPECT_FALSE(fs::exists(note));  // nothing was run
}

}  // namespace
}  // namespace corvane::platform
