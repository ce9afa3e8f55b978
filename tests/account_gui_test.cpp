// The settings and devices pages in the real host against the stand-in engine: another computer of
// the account, disconnected from the devices page in two presses, loses its sign-in; a fixture hub
// pairs only once its fingerprint was shown and confirmed; a GitHub token is saved and removed; a
// fresh start from the settings page signs this computer out and leaves every skill file as it was;
// an engine refusal of a sign-in shows the engine's sentence in the window's error bar.
#include <gtest/gtest.h>

#include <map>

#include "fault_switch.hpp"
#include "engine_sign_in.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The workspace's palette as a person types into it.
constexpr const char* kAccountHelpers = R"js(
const paletteInput = () => document.querySelector('[aria-label="Search skills and commands"]');
const paletteResults = () => [...document.querySelectorAll('#ws-palette-list [role="option"]')].map((o) => o.textContent);
const deviceRow = (name) => [...document.querySelectorAll(".acct-device")].find((row) => row.querySelector("strong")?.textContent === name);
const deviceLine = (name) => deviceRow(name)?.querySelector(".ws-pref-info span")?.textContent ?? null;
)js";

using test::ask;
using test::sign_in;

// Every file under `root` with its bytes.
std::map<std::string, std::string> files_under(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::read_file(entry.path().string());
  return files;
}

class AccountGui : public test::WorkspaceGui<AccountGui> {
 public:
  static void lay_out(const std::string& home) {
    const std::string skills = home + "/.agents/skills";
    fs::create_directories(skills + "/release-notes/scripts");
    fs::create_directories(skills + "/style-guide");
    fs::create_directories(home + "/.claude");
    test::write_file(skills + "/release-notes/SKILL.md", test::skill_md("release-notes", "Notes for each release", "List what changed.\n"));
    test::write_file(skills + "/release-notes/scripts/check.sh", "#!/bin/sh\necho checking\n");
    test::write_file(skills + "/release-notes/logo.bin", std::string("\x00\x01\xff\xfe binary\r\n", 13));
    test::write_file(skills + "/style-guide/SKILL.md", test::skill_md("style-guide", "House style"));
  }
  static std::string page_helpers() { return kAccountHelpers; }
  static test::EnvList extra_env() {
    const std::string hubs = sandbox_->dir() / "hubs";
    const std::string github = sandbox_->dir() / "github";
    fs::create_directories(hubs + "/hub.example");
    fs::create_directories(github);
    test::write_file(hubs + "/hub.example/hub.json", hub_json("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFirstKey team"));
    test::write_file(github + "/tokens.json", json{{"github_pat_fixture_1", "octo-fixture"}}.dump());
    // The fault switch's rules, which the tests write while the engine runs.
    return {{"CORVANE_HUB_FIXTURES", hubs},
            {"CORVANE_GITHUB_FIXTURES", github},
            {"CORVANE_ENGINE_FAULTS", sandbox_->dir() / "faults.json"}};
  }
  static std::string hub_json(const std::string& key) {
    return json{{"hubName", "Team Hub"}, {"instance", "inst-1"}, {"publicKey", key}}.dump();
  }

 protected:
  // This computer's engine, as the application reaches it.
  static EngineConnection this_computer() {
    auto c = sandbox_->connect();
    EXPECT_TRUE(c) << c.error().describe();
    return std::move(c).value();
  }

  // Another computer: a profile of its own on the same account store.
  static EngineConnection other_computer() {
    RpcOptions options = sandbox_->options;
    options.profile = "laptop";
    options.state_dir = sandbox_->dir() / "laptop-state";
    options.library_home = sandbox_->dir() / "laptop-home";
    fs::create_directories(*options.library_home);
    auto c = connect_engine(options, true);
    EXPECT_TRUE(c) << c.error().describe();
    sandbox_->pids.push_back(c->welcome.host_pid);
    return std::move(c).value();
  }

  // Runs a command of the palette, typed as a person types it.
  static void run_command(const std::string& name) {
    ASSERT_EQ(page("pressCtrl('k'); return true;"), json(true));
    ASSERT_TRUE(page_until("paletteInput()")) << shown();
    ASSERT_EQ(page("typeInto(paletteInput(), " + json(name).dump() + "); return true;"), json(true));
    ASSERT_TRUE(page_until("paletteResults()[0]?.includes(" + json(name).dump() + ")")) << shown();
    ASSERT_EQ(page("paletteInput().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;"),
              json(true));
  }

  static bool signed_in(EngineConnection& c) {
    return ask(c, "status.snapshot")["account"].value("signedIn", false);
  }
};

TEST_F(AccountGui, AnotherComputerDisconnectedInTwoPressesLosesItsSignIn) {
  EngineConnection desk = this_computer();
  const std::string account = sign_in(desk, "desk");
  EngineConnection laptop = other_computer();
  sign_in(laptop, "laptop", account);
  ASSERT_TRUE(signed_in(laptop));

  run_command("Devices & Private Hub");
  ASSERT_TRUE(page_until("pageTitle() === 'Devices & Hub' && deviceRow(\"laptop's computer\")")) << shown();
  EXPECT_EQ(page("return deviceRow(\"desk's computer (This computer)\")?.querySelectorAll('button').length;"), json(0));
  EXPECT_EQ(page("return deviceLine(\"laptop's computer\");"), json("Active now · linux"));

  // The first press only asks; nothing is sent yet.
  ASSERT_EQ(page("deviceRow(\"laptop's computer\").querySelector('button').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("deviceRow(\"laptop's computer\").querySelectorAll('button').length === 2")) << shown();
  EXPECT_TRUE(signed_in(laptop));
  ASSERT_EQ(page("deviceRow(\"laptop's computer\").querySelector('.ws-btn-danger').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("deviceLine(\"laptop's computer\") === 'Disconnected'")) << shown();

  EXPECT_FALSE(signed_in(laptop));
  EXPECT_TRUE(ask(laptop, "status.snapshot")["account"].value("signInRequired", false));
  EXPECT_TRUE(signed_in(desk));
}

TEST_F(AccountGui, AHubPairsOnlyOnceItsFingerprintWasConfirmed) {
  const std::string hub = sandbox_->dir() / "hubs/hub.example";
  run_command("Devices & Private Hub");
  ASSERT_TRUE(page_until("pageTitle() === 'Devices & Hub' && document.querySelector('[aria-label=\"SSH destination\"]')")) << shown();
  const auto inspect = [&] {
    ASSERT_EQ(page("typeInto(document.querySelector('[aria-label=\"SSH destination\"]'), ' you@hub.example '); return true;"),
              json(true));
    click_button("Inspect hub");
    ASSERT_TRUE(page_until("document.body.textContent.includes('Confirm fingerprint for Team Hub')")) << shown();
  };
  inspect();
  const json fingerprint = page("return document.querySelector('.acct-fingerprint').textContent;");
  EXPECT_EQ(fingerprint.get<std::string>().rfind("SHA256:", 0), 0u) << fingerprint;
  EXPECT_FALSE(fs::exists(hub + "/devices.json"));  // shown, not yet paired
  click_button("Confirm & pair");
  ASSERT_TRUE(page_until("document.body.textContent.includes('Paired with Team Hub.')")) << shown();
  EXPECT_EQ(page("return field('SSH destination');"), json(""));
  const json paired = json::parse(test::read_file(hub + "/devices.json"));
  EXPECT_EQ(paired["devices"].size(), 1u);

  // A hub whose key changed after it was inspected is refused with the engine's sentence.
  inspect();
  test::write_file(hub + "/hub.json", hub_json("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAISecondKey other"));
  click_button("Confirm & pair");
  ASSERT_TRUE(page_until("document.querySelector('section[aria-label=\"Private SSH Hub\"] [role=\"alert\"]')?.textContent === "
                         "\"The hub's key changed since you checked it. Check the hub again.\""))
      << shown();
  EXPECT_EQ(page("return document.body.textContent.includes('Confirm fingerprint for Team Hub');"), json(true));
  EXPECT_EQ(json::parse(test::read_file(hub + "/devices.json"))["devices"].size(), 1u);
}

TEST_F(AccountGui, AGitHubTokenIsSavedForItsLoginAndRemoved) {
  // Ctrl+, opens the settings, and closes them when they are shown.
  ASSERT_EQ(page("if (pageTitle() !== 'Settings') pressCtrl(','); return true;"), json(true));
  ASSERT_TRUE(page_until("pageTitle() === 'Settings' && document.querySelector('[aria-label=\"GitHub token\"]')")) << shown();
  EXPECT_EQ(page("return document.querySelector('[aria-label=\"GitHub token\"]').type;"), json("password"));
  ASSERT_EQ(page("typeInto(document.querySelector('[aria-label=\"GitHub token\"]'), 'github_pat_unknown'); return true;"), json(true));
  click_button("Save token");
  ASSERT_TRUE(page_until("toastText()?.includes(\"GitHub didn't accept that token.\")")) << shown();
  ASSERT_EQ(page("typeInto(document.querySelector('[aria-label=\"GitHub token\"]'), ' github_pat_fixture_1 '); return true;"),
            json(true));
  click_button("Save token");
  ASSERT_TRUE(page_until("document.body.textContent.includes('Signed in as @octo-fixture (stored in a private file on this computer)')")) << shown();
  EXPECT_EQ(page("return document.body.innerHTML.includes('github_pat_fixture_1');"), json(false));
  click_button("Remove");
  ASSERT_TRUE(page_until("document.querySelector('[aria-label=\"GitHub token\"]')?.value === ''")) << shown();
}

TEST_F(AccountGui, AFreshStartSignsOutAndLeavesEverySkillFileAsItWas) {
  EngineConnection desk = this_computer();
  if (!signed_in(desk)) sign_in(desk, "desk");
  // A skill synced to the account, so that there is sync state to set aside.
  const json skills = ask(desk, "library.list")["skills"];
  std::string local_id;
  for (const auto& s : skills)
    if (s["installName"] == "release-notes") local_id = s["id"];
  ASSERT_FALSE(local_id.empty()) << skills.dump();
  const json review = ask(desk, "review.enroll", {{"localId", local_id}});
  ASSERT_TRUE(review.is_object());
  ASSERT_TRUE(ask(desk, "operation.apply", {{"reviewToken", review["reviewToken"]}}).is_object());
  const std::string skills_folder = home_ + "/.agents/skills";
  const auto before = files_under(skills_folder);
  ASSERT_EQ(before.size(), 4u);

  ASSERT_EQ(page("if (pageTitle() !== 'Settings') pressCtrl(','); return true;"), json(true));
  ASSERT_TRUE(page_until("pageTitle() === 'Settings'")) << shown();
  click_button("Start fresh…");
  ASSERT_TRUE(page_until("document.body.textContent.includes('Reset local Corvane state?')")) << shown();
  click_button("Confirm fresh start");
  // The settings page closes to the editor, and the window shows the computer signed out.
  ASSERT_TRUE(page_until("pageTitle() !== 'Settings' && document.querySelector('.ws-statusbar')?.textContent.includes('Signed out')"))
      << shown();

  EXPECT_FALSE(signed_in(desk));
  EXPECT_EQ(files_under(skills_folder), before);
}

// A link in an agent's folder to a skill folder that is gone: the settings page names it and mends it.
TEST_F(AccountGui, TheLibrarySetupRowNamesALinkLeadingNowhereAndRepairsIt) {
  const std::string claude = home_ + "/.claude/skills";
  fs::create_directories(claude);
  fs::create_symlink(home_ + "/.agents/skills/old-notes", claude + "/old-notes");
  ASSERT_EQ(page("if (pageTitle() !== 'Settings') pressCtrl(','); return true;"), json(true));
  const std::string row = "[...document.querySelectorAll('.ws-pref-row')].find((r) => r.textContent.includes('Library setup'))";
  ASSERT_TRUE(page_until(row + "?.textContent.includes('Needs attention') && " + row + ".textContent.includes('old-notes')"))
      << shown();
  click_button("Repair links");
  ASSERT_TRUE(page_until("toastText()?.includes('Links repaired.')")) << shown();
  ASSERT_TRUE(page_until(row + "?.textContent.includes('Healthy')")) << shown();
  EXPECT_FALSE(fs::is_symlink(claude + "/old-notes"));
  EXPECT_EQ(page("return document.body.textContent.includes('Repair links');"), json(false));
}

TEST_F(AccountGui, AnEngineRefusalOfTheSignInShowsItsSentenceInTheErrorBar) {
  EngineConnection desk = this_computer();
  if (signed_in(desk)) ask(desk, "auth.logout");
  // Signed out after a fresh start, the walkthrough is open: a person skips it first.
  const std::string welcome = "document.querySelector('[role=\"dialog\"][aria-label=\"Welcome to Corvane\"]')";
  if (page("return Boolean(" + welcome + ");") == json(true)) click_button("Skip");
  ASSERT_TRUE(page_until("!" + welcome)) << shown();
  run_command("Sync & Account");
  ASSERT_TRUE(page_until("pageTitle()?.startsWith('Sync & Account') && document.body.textContent.includes('Not signed in')")) << shown();

  const std::string sentence = "Sign-in is paused on this computer for a minute. Try again shortly.";
  test::FaultSwitch faults(sandbox_->dir());
  faults.set(json::array(
      {{{"method", "auth.login.begin"}, {"times", 1}, {"error", {{"code", "sign_in_paused"}, {"message", sentence}, {"retryable", false}}}}}));
  click_button("Sign in");
  ASSERT_TRUE(page_until("errorText()?.includes(" + json(sentence).dump() + ")")) << shown();
  EXPECT_EQ(faults.rules()[0].value("times", -1), 0);  // the refusal the page shows is the engine's
  EXPECT_FALSE(signed_in(desk));
  // The sign-in button is back for another try, and the bar goes when dismissed.
  EXPECT_TRUE(page_until("buttons('Sign in').filter((b) => !b.disabled).length === 1")) << shown();
  click_button("Dismiss");
  EXPECT_TRUE(page_until("errorText() === null")) << shown();
}

}  // namespace
}  // namespace corvane
