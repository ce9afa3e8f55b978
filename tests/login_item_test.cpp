// Launch at login and the desktop entries, over a temporary config folder and an installed-looking
// prefix of the test's own.
#include "commands/login_item.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "command_support.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/desktop_files.hpp"

namespace corvane::commands {
namespace {

using test::TempDir;
using test::read_file;
namespace fs = std::filesystem;

// Writes a file, creating its folders.
void put(const std::string& path, const std::string& text) {
  // Fixtures write into folders nothing has made yet, such as prefix/share/applications, so the
  // parents come first; folders already there are no error.
  fs::create_directories(fs::path(path).parent_path());
  test::write_file(path, text);
}

// The status carries this sentence as its detail when the place cannot register. The set command
// refuses with the next one instead, whether it was asked to turn on or off.
constexpr const char* kEnableRefused = "Install Corvane to enable Launch at Login.";
constexpr const char* kChangeRefused = "Install Corvane to change Launch at Login.";
// The answer when the place is accepted but the autostart entry cannot be written.
constexpr const char* kRegisterFailed =
    "Corvane couldn't enable Launch at Login. Check that your autostart folder can be written.";

// The Exec value as a desktop reads it: the file's value escapes, the argument quoting, then the
// field codes. GLib is the reader here, so the test does not check our writer against itself.
std::vector<std::string> exec_argv(const std::string& entry) {
  // Each failure below returns an empty list, which equals no expected argument list, so the
  // caller's comparison fails rather than passing on a broken entry. The auto macros free the GLib
  // values on those early returns too.
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) return {};
  // This call undoes only the file's value escapes. For /tmp/$HOME/bin/x the file holds two
  // backslashes before the dollar, this leaves one, and the shell parser below removes that one
  // along with the quotes without expanding the variable.
  g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  if (exec == nullptr) return {};
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr)) return {};
  std::vector<std::string> out;
  for (gint i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // One sign of the pair is erased and the search resumes after the one kept, so four percent
    // signs become two, not one. A single %u is left as it stands, because the tests expect that
    // field code as an argument.
    for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
    out.push_back(arg);
  }
  return out;
}

// Each path is checked twice: against the exact text expected in the file, and by reading the
// finished entries back through exec_argv to the original path.
TEST(DesktopEntry, ExecQuotesThePathByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    std::optional<std::string> written;  // none: refused
  } cases[] = {
      {"/opt/corvane/bin/corvane-desktop", R"("/opt/corvane/bin/corvane-desktop")"},
      {"/home/a b/bin/corvane-desktop", R"("/home/a b/bin/corvane-desktop")"},
      {R"(/tmp/say "hi"/bin/x)", R"("/tmp/say \\"hi\\"/bin/x")"},
      {"/tmp/$HOME/bin/x", R"("/tmp/\\$HOME/bin/x")"},
      {"/tmp/`id`/bin/x", R"("/tmp/\\`id\\`/bin/x")"},
      {"/tmp/100%/bin/x", R"("/tmp/100%%/bin/x")"},
      {"/tmp/%u/bin/x", R"("/tmp/%%u/bin/x")"},
      {R"(/tmp/back\slash/bin/x)", R"("/tmp/back\\\\slash/bin/x")"},
      {"/tmp/caf\xc3\xa9/bin/x", "\"/tmp/caf\xc3\xa9/bin/x\""},
      {"/tmp/line\nbreak/bin/x", std::nullopt},
      {"/tmp/tab\there/bin/x", std::nullopt},
      {"/tmp/del\x7f/bin/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // One backslash in a path is written as four: the file's value escapes halve them to two, and
    // the argument quoting halves those to one.
    EXPECT_EQ(platform::exec_argument(c.path), c.written) << c.path;
    auto entry = platform::link_handler_entry(c.path);
    // A path that cannot be quoted must yield no entry at all, not an entry with a damaged Exec
    // line.
    ASSERT_EQ(entry.has_value(), c.written.has_value()) << c.path;
    if (!entry) continue;
    // For /tmp/%u/bin/x the path's own %u is written %%u and reads back as literal text, while the
    // separate %u after the path stays a field code.
    EXPECT_EQ(exec_argv(*entry), (std::vector<std::string>{c.path, "%u"})) << c.path;
    auto autostart = platform::autostart_entry(c.path, kLoginLaunchFlag);
    // Only paths that passed the quoting get this far, so the autostart entry must exist before it
    // is dereferenced.
    ASSERT_TRUE(autostart);
    EXPECT_EQ(exec_argv(*autostart), (std::vector<std::string>{c.path, "--login-launch"})) << c.path;
  }
}

// desktop-file-validate (desktop-file-utils) as the judge of what we write.
std::string validate(const std::string& path) {
  // The path is placed between single quotes in a shell command, so it must not contain one
  // itself.
  std::string output;
  // Error output is merged in and the exit status is echoed as the last line. A clean pass is
  // therefore exactly "exit 0\n": a mere warning changes the text, and so does a missing
  // validator, which the shell reports with status 127.
  FILE* pipe = ::popen(("desktop-file-validate '" + path + "' 2>&1; echo \"exit $?\"").c_str(), "r");
  if (pipe == nullptr) return "cannot run desktop-file-validate";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  return output;
}

TEST(DesktopEntry, WrittenEntriesPassTheValidator) {
  TempDir dir;
  // The second path gathers the characters that need escaping into one: spaces, double quotes, a
  // dollar, backticks, a percent sign and a backslash.
  const std::string paths[] = {"/opt/corvane/bin/corvane-desktop", R"(/tmp/a "b" $c `d` 50% e\f/bin/corvane-desktop)"};
  for (const std::string& path : paths) {
    // Both rounds use the same two target files, so the second round also covers replacing an
    // entry that exists.
    const std::string link = dir / ("link/" + std::string(platform::kDesktopEntryName));
    ASSERT_TRUE(platform::write_file_atomically(link, *platform::link_handler_entry(path)));
    EXPECT_EQ(validate(link), "exit 0\n") << path;
    ASSERT_TRUE(platform::write_autostart(dir / "config", path, kLoginLaunchFlag));
    EXPECT_EQ(validate(platform::autostart_path(dir / "config")), "exit 0\n") << path;
  }
  const std::string entry = *platform::link_handler_entry(paths[0]);
  // The newlines on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/corvane;\n"), std::string::npos);
}

// A prefix as the install lays it, a build tree that mirrors it without the desktop entry, and the
// user's config folder.
struct Desktop {
  // Declared first because state_dir's initializer and the constructor build their paths from it,
  // and members are initialized in declaration order.
  TempDir dir;
  LoginItemPlace installed;
  LoginItemPlace build_tree;
  std::string state_dir = dir / "state";

  Desktop() {
    // Both places share one config folder, so an entry written for one is visible to the other and
    // only the executable's location tells them apart.
    const std::string config = dir / "config";
    installed = {dir / "prefix/bin/corvane-desktop", config};
    build_tree = {dir / "build/bin/corvane-desktop", config};
    // Empty files are enough, since the tests never run these executables.
    put(installed.executable, "");
    put(build_tree.executable, "");
    // The build tree gets no such file. The tests expect the location check to accept the first
    // place and refuse the second.
    put(dir / "prefix/share/applications/app.corvane.desktop.desktop", "");
  }
  std::string entry() const { return platform::autostart_path(installed.config_home); }
  // Flags are kept in the settings under the config folder, while the marker is a file of its own
  // in the state folder, so the tests check the two separately.
  bool flag(std::string_view key) const { return platform::read_setting_flag(installed.config_home, key); }
  bool marker() const { return fs::exists(fs::path(state_dir) / kLaunchAtLoginDisabledMarker); }
  // Makes the autostart folder impossible to create.
  void block_autostart() const { put(installed.config_home + "/autostart", ""); }
};

TEST(LoginItem, StatusComesFromTheAutostartEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> entry;  // the autostart file's text; none: no file
    bool build_tree;
    // The values follow the order of the JSON answers: supported, enabled, requiresApproval,
    // detail.
    LoginItemStatus status;
  } cases[] = {
      {"no entry", std::nullopt, false, {true, false, false, std::nullopt}},
      {"ours", "", false, {true, true, false, std::nullopt}},
      {"hidden", "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false, {true, false, false, std::nullopt}},
      {"turned off by the desktop", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false,
       {true, false, false, std::nullopt}},
      {"another group's key", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", false,
       {true, true, false, std::nullopt}},
      {"build tree", std::nullopt, true, {false, false, false, std::string(kEnableRefused)}},
      {"build tree with an entry", "", true, {false, false, false, std::string(kEnableRefused)}},
  };
  for (const auto& c : cases) {
    // A new Desktop for each case keeps one case's entry from deciding the next one's status.
    Desktop d;
    // An empty text does not mean an empty file here: it asks for the entry the real writer
    // produces. A case without a text writes nothing.
    if (c.entry && c.entry->empty()) ASSERT_TRUE(platform::write_autostart(d.installed.config_home, d.installed.executable, kLoginLaunchFlag));
    else if (c.entry) put(d.entry(), *c.entry);
    // The build tree reads the same config folder, so its case with a valid entry shows that an
    // unsupported place reports disabled whatever the entry says.
    const LoginItemPlace& place = c.build_tree ? d.build_tree : d.installed;
    EXPECT_EQ(login_item_location_ok(place), !c.build_tree) << c.name;
    EXPECT_EQ(login_item_status(place), c.status) << c.name;
  }
  // An empty executable path counts as not installed.
  EXPECT_FALSE(login_item_location_ok({"", "/tmp"}));
}

class LoginCommands : public ::testing::Test {
 protected:
  // Must stay above bench, whose initializer reads its folders.
  Desktop d;
  test::CommandBench bench{build_command_table(), RpcOptions{"default", d.state_dir, d.dir / "run", {}, {}, true}};
  // The commands act on the shell's place; a test that needs another one overwrites it after this.
  void SetUp() override { bench.shell.place = d.installed; }
  test::Answer call(const char* command, json args = json::object()) { return *bench.call(command, args); }
};

TEST_F(LoginCommands, TurningOnAndOffWritesTheEntryFlagsAndMarker) {
  test::Answer on = call("set_app_login_enabled", {{"enabled", true}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.text, R"({"supported":true,"enabled":true,"requiresApproval":false,"detail":null})");
  // The quote before the flag is the one closing the executable path, so the flag is checked to be
  // a separate, unquoted argument.
  EXPECT_NE(read_file(d.entry()).find("\" --login-launch\n"), std::string::npos);
  EXPECT_FALSE(d.flag(kLaunchAtLoginTurnedOff));
  // Turning on by hand also counts as having applied the default, so a later start will not apply
  // it again.
  EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
  EXPECT_FALSE(d.marker());
  EXPECT_EQ(call("get_app_login_status").text, on.text);

  test::Answer off = call("set_app_login_enabled", {{"enabled", false}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.text, R"({"supported":true,"enabled":false,"requiresApproval":false,"detail":null})");
  // Turning off deletes the entry rather than marking it hidden.
  EXPECT_FALSE(fs::exists(d.entry()));
  EXPECT_TRUE(d.flag(kLaunchAtLoginTurnedOff));
  EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
  EXPECT_TRUE(d.marker());

  // Turning on again has to clear both records of the refusal, the flag and the marker, since
  // either one alone blocks the default at startup.
  ASSERT_TRUE(call("set_app_login_enabled", {{"enabled", true}}).ok);
  EXPECT_FALSE(d.marker());
  EXPECT_FALSE(d.flag(kLaunchAtLoginTurnedOff));
  // The events of the application's own commands: none.
  for (const std::string& line : bench.shell.log()) EXPECT_EQ(line.rfind("event", 0), std::string::npos) << line;
}

TEST_F(LoginCommands, TurningOffWhileNotRegisteredAsksNothing) {
  // An entry the desktop switched off is not ours to remove.
  const std::string hidden = "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
  put(d.entry(), hidden);
  test::Answer off = call("set_app_login_enabled", {{"enabled", false}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.text, R"({"supported":true,"enabled":false,"requiresApproval":false,"detail":null})");
  EXPECT_EQ(read_file(d.entry()), hidden);
  // The choice is recorded although there was nothing to unregister, so the default cannot turn
  // launch at login on later.
  EXPECT_TRUE(d.flag(kLaunchAtLoginTurnedOff));
  EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
  EXPECT_TRUE(d.marker());
}

TEST_F(LoginCommands, RefusalsChangeNoFlagAndNoMarker) {
  struct Case {
    const char* name;
    bool build_tree;
    bool blocked;
    bool enabled;
    const char* sentence;
  } cases[] = {
      {"build tree, on", true, false, true, kChangeRefused},
      {"build tree, off", true, false, false, kChangeRefused},
      {"autostart folder cannot be written", false, true, true, kRegisterFailed},
  };
  for (const auto& c : cases) {
    Desktop fresh;
    // Only the place moves to the fresh folders. The bench keeps the state folder of the fixture's
    // d, which is why settings are looked up through fresh below and the marker through d.
    bench.shell.place = c.build_tree ? fresh.build_tree : fresh.installed;
    // A plain file under the folder's name makes creating it fail even for root, which a read-only
    // mode would not.
    if (c.blocked) fresh.block_autostart();
    test::Answer answer = call("set_app_login_enabled", {{"enabled", c.enabled}});
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.sentence) << c.name;
    // Checking that the file is absent is stricter than reading the flags, which would also be
    // false if they had been written as false.
    EXPECT_FALSE(fs::exists(platform::settings_path(fresh.installed.config_home))) << c.name;
    EXPECT_FALSE(d.marker()) << c.name;
  }
  bench.shell.place = d.build_tree;
  EXPECT_EQ(call("get_app_login_status").text,
            R"({"supported":false,"enabled":false,"requiresApproval":false,"detail":"Install Corvane to enable Launch at Login."})");
}

TEST(LoginDefault, AppliedOnceRetriedAfterAFailureAndBlockedByTheUsersChoice) {
  {  // Applied once: a later start leaves an entry the user removed alone.
    Desktop d;
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_TRUE(platform::autostart_enabled(d.installed.config_home));
    EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
    EXPECT_FALSE(d.flag(kLaunchAtLoginTurnedOff));
    // Removing the file directly sets neither the turned-off flag nor the marker, so only the
    // applied flag can stop the second call from registering again.
    fs::remove(d.entry());
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_FALSE(fs::exists(d.entry()));
  }
  {  // A failed registration leaves the flag unset, and the next start registers.
    Desktop d;
    d.block_autostart();
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_FALSE(d.flag(kLaunchAtLoginDefaultApplied));
    fs::remove(d.installed.config_home + "/autostart");
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_TRUE(platform::autostart_enabled(d.installed.config_home));
    EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
  }
  {  // Already enabled: the entry stays as it is, and the default counts as applied.
    Desktop d;
    // This entry is enabled because nothing in it hides it, and its foreign Exec value would
    // reveal a rewrite.
    put(d.entry(), "[Desktop Entry]\nType=Application\nExec=other\n");
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_EQ(read_file(d.entry()), "[Desktop Entry]\nType=Application\nExec=other\n");
    EXPECT_TRUE(d.flag(kLaunchAtLoginDefaultApplied));
  }
  // Each case sets a single record, showing that any one of them is enough to block the default.
  // The marker's file name is spelled out, so a changed constant fails here.
  struct Blocked {
    const char* name;
    std::function<void(Desktop&)> arrange;
  } blocked[] = {
      {"marker", [](Desktop& d) { put(d.state_dir + "/desktop-launch-at-login-disabled", ""); }},
      {"turned off", [](Desktop& d) { platform::write_setting_flag(d.installed.config_home, kLaunchAtLoginTurnedOff, true); }},
      {"applied before", [](Desktop& d) { platform::write_setting_flag(d.installed.config_home, kLaunchAtLoginDefaultApplied, true); }},
  };
  for (const auto& b : blocked) {
    Desktop d;
    b.arrange(d);
    apply_launch_at_login_default(d.installed, d.state_dir);
    EXPECT_FALSE(fs::exists(d.entry())) << b.name;
  }
  Desktop d;
  apply_launch_at_login_default(d.build_tree, d.state_dir);
  EXPECT_FALSE(fs::exists(d.entry())) << "build tree";
}

TEST(Settings, FlagsReadFalseUnlessWrittenTrueAndKeepEachOther) {
  TempDir dir;
  const std::string home = dir.path();
  const std::string path = platform::settings_path(home);
  EXPECT_EQ(path, home + "/app.corvane.desktop/settings.json");
  EXPECT_FALSE(platform::read_setting_flag(home, "a"));
  // In turn: text that does not parse, JSON that is not an object, and values that resemble true
  // without being the boolean.
  for (const char* text : {"not json", "[true]", R"({"a": "true"})", R"({"a": 1})"}) {
    put(path, text);
    EXPECT_FALSE(platform::read_setting_flag(home, "a")) << text;
  }
  // A key these functions do not know must survive both writes, and writing b must not disturb a.
  put(path, R"({"other": [1, 2]})");
  ASSERT_TRUE(platform::write_setting_flag(home, "a", true));
  ASSERT_TRUE(platform::write_setting_flag(home, "b", false));
  EXPECT_TRUE(platform::read_setting_flag(home, "a"));
  EXPECT_FALSE(platform::read_setting_flag(home, "b"));
  EXPECT_EQ(json::parse(read_file(path))["other"], json::array({1, 2}));
  // Only the file itself is left: the temporary one was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

// What the desktop files create has exactly the modes asked for, whatever the process's file mode
// mask lets through: the user's settings private, the entries readable, new folders private, and
// folders that were there left alone.
TEST(DesktopFiles, CreatedFilesAndFoldersTakeTheirOwnModes) {
  TempDir dir;
  // The mask drops the file type bits and keeps the permission and special bits. A missing file
  // gives 0, which matches none of the modes expected below.
  auto mode = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const std::string home = dir / "fresh/config";
  ASSERT_TRUE(platform::write_setting_flag(home, "a", true));
  EXPECT_EQ(mode(platform::settings_path(home)), 0600u);
  // One write had to create all three levels, and each must be private, not just the innermost.
  for (const std::string& folder : {dir / "fresh", home, home + "/app.corvane.desktop"})
    EXPECT_EQ(mode(folder), 0700u) << folder;

  // A settings file some other writer left open to everyone is replaced by a private one.
  ::chmod(platform::settings_path(home).c_str(), 0666);
  // The new file is renamed over the old one, so the loose mode goes away with the file it
  // belonged to.
  ASSERT_TRUE(platform::write_setting_flag(home, "b", true));
  EXPECT_EQ(mode(platform::settings_path(home)), 0600u);

  // The autostart entry, into a config folder that exists with its own mode.
  const std::string shared = dir / "shared";
  // The mode is set explicitly afterwards because the process's mask could narrow what this call
  // creates.
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0755);
  ASSERT_TRUE(platform::write_autostart(shared, "/opt/corvane/bin/corvane-desktop", kLoginLaunchFlag));
  EXPECT_EQ(mode(platform::autostart_path(shared)), 0644u);
  // The entry is readable by others, yet the folder created for it is still private.
  EXPECT_EQ(mode(shared + "/autostart"), 0700u);
  EXPECT_EQ(mode(shared), 0755u) << "an existing folder keeps its mode";

  // The install step's entry lies in a prefix other users read.
  const std::string entry = dir / "prefix/share/applications/corvane.desktop";
  // The last argument gives the file's mode and then the mode for folders created on the way,
  // replacing the private folder mode seen above.
  ASSERT_TRUE(platform::write_file_atomically(entry, "[Desktop Entry]\n", {0644, 0755}));
  EXPECT_EQ(mode(entry), 0644u);
  EXPECT_EQ(mode(dir / "prefix/share"), 0755u);

  // A file where a folder should be is an error, not a crash or a write elsewhere.
  test::write_file(dir / "blocker", "");
  // The failure comes back as false, with no exception for callers to handle.
  EXPECT_FALSE(platform::write_file_atomically(dir / "blocker/inside/file", "x"));
}

}  // namespace
}  // namespace corvane::commands
