// check_for_update and install_update through the dispatcher, against a loopback HTTPS server
// serving packages signed by the minisign tool; the temporary engine's stop against the real
// engine; the background check's schedule on a fake clock.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "command_support.hpp"
#include "https_server.hpp"
#include "rpc/service.hpp"
#include "update/check_loop.hpp"
#include "update/install.hpp"
#include "update/restart.hpp"
#include "update_fixtures.hpp"

namespace corvane {
namespace {

using test::Entry;
namespace fs = std::filesystem;

// The tests compare these sentences word for word. A check that fails gives the first even when
// install_update ran it; a package or folder that is refused gives the second; the third means the
// new version is in place but the restart came back.
constexpr const char* kCheckFailed = "Corvane couldn't check for updates right now.";
constexpr const char* kInstallFailed = "Corvane couldn't install the update right now.";
constexpr const char* kInstalledForNextStart = "The update is installed and takes effect the next time Corvane starts.";

// One certificate and one signing key for the whole suite: making them is the slow part.
class Updates : public ::testing::Test {
  public:
  // The second key gets a folder of its own, so the two key pairs stay apart. Only key_ is named
  // in the updater's settings, so whatever other_key_ signs has to be refused.
  static void SetUpTestSuite() {
    keys_ = new test::TempDir;
    test::make_loopback_certificate(keys_->path());
    key_ = new test::SigningKey(keys_->path() + "");
    fs::create_directories(*keys_ / "other");
    other_key_ = new test::SigningKey(*keys_ / "other");
  }
  // Goes in the reverse order of the setup: both keys before the folder that they were made in.
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete keys_;
  }

  // Members are built in the order they are declared, not in the order of this list: box has to
  // stand above bench, whose table of commands works on box.options. The static keys_ is ready by
  // then, because the suite's setup runs before any test's constructor.
  Updates() : server(keys_->path()), bench(commands::build_command_table(), box.options) {
    // The install folder gets a parent that holds nothing else, so that whatever an install leaves
    // beside it shows up in apps_folder().
    prefix = root / "apps" + "/corvane";
    test::make_install_tree(prefix, "0.17.10");
    auto component = std::make_shared<update::UpdaterComponent>();
    component->settings.endpoints = {server.url("/linux/updater.json")};
    component->settings.pubkey = key_->config_text();
    component->settings.current_version = "0.17.10";
    component->settings.transport.ca_file = keys_->path() + "/cert.pem";
    component->settings.platform = "linux-x86_64";
    component->install_prefix = prefix;
    // A real restart would replace the test's process. This one writes a line to the shell's log,
    // which shows when it was tried, and returns a reason, which install_update treats as a
    // restart that failed.
    component->restart = [this] {
      bench.shell.note("restart");
      return std::string("not in a test");
    };
    // The shell and the tests share this one component: a test that changes settings or
    // install_prefix through bench.shell.updates changes what the next command sees.
    bench.shell.updates = component;
  }

  // Serves `package` (signed with `signature`) as `version` for this platform.
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             json notes = "Faster sync") {
    // The bytes are read now, so a package file changed after this call is not what the server
    // sends. The signature goes into the manifest as given and is not checked here, which lets
    // tests offer mismatched pairs.
    server.put("/pkg.tar.gz", test::read_file(package));
    json manifest = {{"version", version}, {"notes", notes}, {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg.tar.gz")}, {"signature", signature}}}}}};
    server.put("/linux/updater.json", manifest.dump());
  }

  // A package of a new version made by GNU tar, and its signature.
  std::pair<std::string, std::string> good_package(const std::string& version, bool legacy = false) {
    // The folder is emptied first, so a second call for the same version packs a fresh tree. It
    // stays in root afterwards, where a test can compare it with what was installed.
    const std::string tree = root / ("new-" + version);
    fs::remove_all(tree);
    test::make_install_tree(tree, version);
    const std::string package = root / ("corvane-" + version + ".tar.gz");
    test::tar_folder(tree, package);
    return {package, key_->sign(package, "timestamp:1 file:corvane.tar.gz", legacy)};
  }

  // A directory is listed in no fixed order; comparing the result with a list works because the
  // tests expect a single name, "corvane".
  std::vector<std::string> apps_folder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "apps")) names.push_back(e.path().filename());
    return names;
  }

  static test::TempDir* keys_;
  static test::SigningKey* key_;
  static test::SigningKey* other_key_;

  test::TempDir root;
  test::EngineSandbox box;
  test::HttpsServer server;
  test::CommandBench bench;
  std::string prefix;
};

test::TempDir* Updates::keys_ = nullptr;
test::SigningKey* Updates::key_ = nullptr;
test::SigningKey* Updates::other_key_ = nullptr;

TEST_F(Updates, GoodPackageIsSwappedInAndRestarted) {
  // The second round updates the result of the first: 0.17.10 becomes 0.18.0 with a prehashed
  // signature, then 0.18.0 becomes 0.18.1 with a legacy one. A folder that was swapped in can
  // therefore be swapped out again.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    const std::string version = legacy ? "0.18.1" : "0.18.0";
    auto [package, signature] = good_package(version, legacy);
    offer(version, package, signature);
    // Without this the second round's log would still hold the three lines of the first.
    bench.shell.clear();

    auto checked = bench.call("check_for_update");
    ASSERT_TRUE(checked && checked->ok) << checked->text;
    EXPECT_EQ(checked->value(), (json{{"version", version}, {"notes", "Faster sync"}}));

    auto installed = bench.call("install_update");
    ASSERT_TRUE(installed);
    // The test's restart fails as a real one may: the new version is in place all the same, and
    // the answer says so rather than that nothing was installed.
    EXPECT_FALSE(installed->ok);
    EXPECT_EQ(installed->text, kInstalledForNextStart);
    // The first line is the check's answer. The restart comes before install_update's own answer,
    // so that answer can report that the restart failed.
    EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"answer ok", "restart", "answer error"}));
    // Compares the whole tree, so a file left over from the old version fails the test as much as
    // a missing new one.
    EXPECT_EQ(test::tree(prefix), test::tree(root / ("new-" + version)));
    EXPECT_EQ(apps_folder(), std::vector<std::string>{"corvane"}) << "the old version and the work folder are gone";
    // Stands in for the restart: the next round has to compare its offer with 0.18.0 as the
    // running version.
    bench.shell.updates->settings.current_version = version;
  }
}

// The first launch's link was handled by the old process; the new one must not open it again.
TEST_F(Updates, TheRestartRunsTheNewVersionWithoutTheLoginFlagOrTheLaunchLinks) {
  auto [package, signature] = good_package("0.18.0");
  offer("0.18.0", package, signature);
  // Checks and installs without the dispatcher, since this test runs the restart command itself
  // and the fixture's restart would start nothing.
  auto updater = update::Updater::build(bench.shell.updates->settings);
  ASSERT_TRUE(updater);
  auto found = updater->check();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(updater->install(**found, prefix));

  const std::string ran = root / "ran";
  // The installed program writes its path, version and arguments to the file named here. The
  // variable has to be set before the fork, so that the child inherits it.
  test::ScopedEnv marker("CORVANE_TEST_RAN", ran);
  const auto command = update::restart_command(prefix + "/bin/corvane-desktop",
                                               {"/old/bin/corvane-desktop", "--login-launch", "corvane://open?x=1",
                                                "--other-flag", "corvane://auth/callback?code=2"},
                                               "--login-launch");
  pid_t child = ::fork();
  // exec_command comes back only when the program could not be started. The child then leaves with
  // _exit, which skips the exit handlers and buffered output that it shares with the test process,
  // and the 127 fails the status check below.
  if (child == 0) {
    update::exec_command(command);
    ::_exit(127);
  }
  int status = 0;
  // Waiting for the child also makes sure that the file is complete before it is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::read_file(ran), prefix + "/bin/corvane-desktop\n0.18.0\n--other-flag\n");
}

// Each case is a package the server offers as 0.18.0; every one is refused and leaves the install
// folder and its parent exactly as they were.
TEST_F(Updates, ForgedAndMalformedPackagesChangeNothing) {
  struct Case {
    const char* what;
    // Fills in both the package's path and the signature to offer for it; the fixture is passed in
    // because the table is built once and its cases need root and good_package.
    std::function<void(Updates&, std::string& package, std::string& signature)> make;
  };
  // Signs the crafted package with the right key, so the signature holds and the refusal has to
  // come from what is inside. The entries are copied into the returned function, which outlives
  // this call.
  auto signed_entries = [](std::vector<Entry> entries) {
    return [entries](Updates& t, std::string& package, std::string& signature) {
      package = t.root / "crafted.tar.gz";
      test::write_package(package, entries);
      signature = key_->sign(package);
    };
  };
  // Puts the extra entries behind a complete set of good ones, so that the added entry is the only
  // reason to refuse the package.
  auto plus = [](std::vector<Entry> extra) {
    auto entries = test::good_entries();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  const Case cases[] = {
      {"signature of another file",
       [](Updates& t, std::string& package, std::string& signature) {
         package = t.good_package("0.18.0").first;
         // The signature is genuine and from the right key, but it covers another file's bytes.
         test::write_file(t.root / "other", "something else");
         signature = key_->sign(t.root / "other");
       }},
      {"package changed after signing",
       [](Updates& t, std::string& package, std::string& signature) {
         std::tie(package, signature) = t.good_package("0.18.0");
         std::string bytes = test::read_file(package);
         // Flips one bit in the middle after signing. The length stays the same, so a check of the
         // size alone would not notice.
         bytes[bytes.size() / 2] ^= 0x01;
         test::write_file(package, bytes);
       }},
      {"signed with another key",
       [](Updates& t, std::string& package, std::string& signature) {
         package = t.good_package("0.18.0").first;
         // A well-formed signature over the right bytes; only the key differs from the one in the
         // settings.
         signature = other_key_->sign(package);
       }},
      {"tampered trusted comment",
       [](Updates& t, std::string& package, std::string& signature) {
         package = t.good_package("0.18.0").first;
         // Called for the .minisig file that it leaves beside the package, not for its result: the
         // next lines edit that text and encode it again.
         key_->sign(package, "timestamp:1 file:corvane.tar.gz");
         std::string text = test::read_file(package + ".minisig");
         // Swaps 11 characters for 11. The signature over the package still matches; what breaks
         // is minisign's second signature, which covers the trusted comment.
         text.replace(text.find("timestamp:1"), 11, "timestamp:2");
         signature = test::base64(text);
       }},
      {"absolute entry", signed_entries(plus({{"/tmp/corvane-update-escape", AE_IFREG, "x"}}))},
      {"parent entry", signed_entries(plus({{"bin/../../escape", AE_IFREG, "x"}}))},
      {"leading parent entry", signed_entries(plus({{"../escape", AE_IFREG, "x"}}))},
      {"link out of the package", signed_entries(plus({{"share/out", AE_IFLNK, "", 0777, "../../.."}}))},
      {"absolute link", signed_entries(plus({{"share/passwd", AE_IFLNK, "", 0777, "/etc/passwd"}}))},
      {"link chain out of the package",
       signed_entries(plus({{"d/", AE_IFDIR}, {"d/up", AE_IFLNK, "", 0777, ".."}, {"d/out", AE_IFLNK, "", 0777, "up/.."}}))},
      {"hard link out of the package", signed_entries(plus({{"share/h", AE_IFREG, "", 0644, "../outside", true}}))},
      {"device", signed_entries(plus({{"share/null", AE_IFCHR, "", 0666}}))},
      {"no engine", signed_entries({{"bin/corvane-desktop", AE_IFREG, "#!/bin/sh\n", 0755}})},
      {"application not executable",
       signed_entries({{"bin/corvane-desktop", AE_IFREG, "#!/bin/sh\n", 0644},
                       {"libexec/corvane/corvane", AE_IFREG, "#!/bin/sh\n", 0755}})},
      {"not an archive",
       [](Updates& t, std::string& package, std::string& signature) {
         package = t.root / "garbage";
         // 4096 equal bytes with a valid signature: the package gets past the signature and fails
         // at being unpacked.
         test::write_file(package, std::string(4096, 'g'));
         signature = key_->sign(package);
       }},
  };
  // Taken once for all cases. Since each has to leave the folder unchanged, the same snapshot
  // serves the whole loop.
  const auto before = test::tree(prefix);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string package, signature;
    c.make(*this, package, signature);
    offer("0.18.0", package, signature);
    bench.shell.clear();
    auto answer = bench.call("install_update");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, kInstallFailed);
    // One line means that the restart was never reached; a "restart" line would stand before the
    // answer.
    EXPECT_EQ(bench.shell.log(), std::vector<std::string>{"answer error"}) << "no restart";
    EXPECT_EQ(test::tree(prefix), before);
    EXPECT_EQ(apps_folder(), std::vector<std::string>{"corvane"});
    EXPECT_FALSE(fs::exists("/tmp/corvane-update-escape"));
    // An entry that climbed into apps would show in the listing above; this looks one folder
    // higher.
    EXPECT_FALSE(fs::exists(root / "escape"));
  }
}

TEST_F(Updates, TruncatedDownloadChangesNothing) {
  auto [package, signature] = good_package("0.18.0");
  offer("0.18.0", package, signature);
  const std::string bytes = test::read_file(package);
  // Replaces the package that offer() put at the same path with one cut off halfway. The manifest
  // and signature remain good, so the broken transfer is the only thing wrong.
  server.put("/pkg.tar.gz", test::HttpsServer::File{bytes, bytes.size() / 2});
  const auto before = test::tree(prefix);
  auto answer = bench.call("install_update");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, kInstallFailed);
  EXPECT_EQ(test::tree(prefix), before);
  EXPECT_EQ(apps_folder(), std::vector<std::string>{"corvane"});
}

TEST_F(Updates, APackageOverTheCapIsRefusedWhileItDownloads) {
  auto [package, signature] = good_package("0.18.0");
  offer("0.18.0", package, signature);
  auto updater = update::Updater::build(bench.shell.updates->settings);
  auto found = updater->check();
  ASSERT_TRUE(found && *found);
  auto key = update::parse_public_key(key_->config_text());
  // The same URL, signature and key that the check found, with a cap one byte below the package's
  // size.
  update::PackageSource source{(*found)->url, (*found)->signature, *key, bench.shell.updates->settings.transport,
                               fs::file_size(package) - 1};
  const auto before = test::tree(prefix);
  EXPECT_FALSE(update::install_package(prefix, source));
  EXPECT_EQ(test::tree(prefix), before);
  EXPECT_EQ(apps_folder(), std::vector<std::string>{"corvane"});
  // The cap is inclusive: a package of 1000 bytes is refused at 999 and accepted at 1000. The
  // success also shows that nothing but the cap caused the refusal above.
  source.cap = fs::file_size(package);
  EXPECT_TRUE(update::install_package(prefix, source));
}

TEST_F(Updates, NoUpdateForTheRunningOrAnOlderVersion) {
  auto [package, signature] = good_package("0.18.0");
  const auto before = test::tree(prefix);
  // A running temporary engine is what an install would stop first, so finding it alive at the end
  // shows that no install was begun.
  auto engine = box.connect(true);
  ASSERT_TRUE(engine && engine->welcome.temporary);
  // In order: the same version; a lower patch number; a pre-release, which ranks below its
  // release; build metadata, which doesn't count in the order; and a leading v, which is accepted.
  // The last also needs numbers compared as numbers: 9 is below 17, though as text "9" sorts after
  // "17".
  for (const char* version : {"0.17.10", "0.17.9", "0.17.10-rc.1", "0.17.10+rebuilt", "v0.9.99"}) {
    SCOPED_TRACE(version);
    offer(version, package, signature);
    bench.shell.clear();
    auto checked = bench.call("check_for_update");
    ASSERT_TRUE(checked && checked->ok);
    // Having nothing to install is a successful answer holding JSON null, unlike a failed check,
    // which answers with an error sentence.
    EXPECT_EQ(checked->text, "null");
    auto installed = bench.call("install_update");
    ASSERT_TRUE(installed && installed->ok);
    EXPECT_EQ(installed->text, "null");
  }
  // The server lives as long as the test, so this covers the requests of all five rounds.
  for (const auto& asked : server.requests()) EXPECT_NE(asked, "/pkg.tar.gz") << "nothing is downloaded";
  EXPECT_EQ(test::tree(prefix), before);
  EXPECT_TRUE(test::process_alive(engine->welcome.host_pid)) << "the engine is left alone";
}

TEST_F(Updates, TheTemporaryEngineIsStoppedBeforeTheInstall) {
  auto [package, signature] = good_package("0.18.0");
  offer("0.18.0", package, signature);
  auto engine = box.connect(true);
  ASSERT_TRUE(engine && engine->welcome.temporary);
  // Kept from the welcome, because the engine can no longer be asked once it has stopped.
  const auto pid = engine->welcome.host_pid;
  EXPECT_EQ(bench.call("install_update")->text, kInstalledForNextStart);  // the test's restart returns
  // The process may take a moment to disappear after it is told to stop, so this polls rather than
  // looking once.
  EXPECT_TRUE(test::eventually([pid] { return !test::process_alive(pid); }));
  // There is no "answer ok" here because check_for_update was not called: install_update does its
  // own check.
  EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"restart", "answer error"}));
  EXPECT_EQ(test::read_file(prefix + "/share/corvane/version"), "0.18.0");
}

TEST_F(Updates, CheckFailures) {
  struct Case {
    const char* what;
    std::string manifest;  // empty: none served
  };
  // A real signature by the right key, so that the cases using it fail for the reason they name
  // and not for the signature.
  const std::string sig = key_->sign(good_package("0.18.0").first);
  // Several cases put url and signature at the top level instead of under "platforms". In the
  // last, the notes alone are 1,048,576 bytes, so the JSON around them takes the manifest past 1
  // MiB.
  const Case cases[] = {
      {"no manifest", ""},
      {"no entry for this platform",
       json{{"version", "0.18.0"}, {"platforms", {{"darwin-x86_64", {{"url", server.url("/p")}, {"signature", sig}}}}}}.dump()},
      {"no signature", json{{"version", "0.18.0"}, {"url", server.url("/p")}}.dump()},
      {"unreadable signature", json{{"version", "0.18.0"}, {"url", server.url("/p")}, {"signature", "bm90IGEgc2lnbmF0dXJl"}}.dump()},
      {"plain http package", json{{"version", "0.18.0"}, {"url", "http://127.0.0.1:1/p"}, {"signature", sig}}.dump()},
      {"version that is no version", json{{"version", "latest"}, {"url", server.url("/p")}, {"signature", sig}}.dump()},
      {"manifest over 1 MiB",
       json{{"version", "0.18.0"}, {"notes", std::string(1u << 20, 'n')}, {"url", server.url("/p")}, {"signature", sig}}.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the manifest, rather than relying on none being there yet, keeps this case
    // independent of its place in the table.
    if (c.manifest.empty()) server.remove("/linux/updater.json");
    else server.put("/linux/updater.json", c.manifest);
    auto checked = bench.call("check_for_update");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->text, kCheckFailed);
    auto installed = bench.call("install_update");
    ASSERT_TRUE(installed);
    // install_update gives the check's sentence here, not its own, because it fails before there
    // is a package to install.
    EXPECT_EQ(installed->text, kCheckFailed);
  }
}

// The window gets one sentence however a check fails; the application's log says why, so that a
// person who cannot reach the update server can find that out.
TEST_F(Updates, AFailedCheckLogsWhy) {
  struct Case {
    const char* what;
    std::function<void(update::UpdaterComponent&)> spoil;
    const char* reason;  // a part of the logged reason
  };
  const Case cases[] = {
      {"no server answers", [](update::UpdaterComponent& c) { c.settings.endpoints = {"https://127.0.0.1:1/u.json"}; }, "127.0.0.1"},
      {"no endpoint", [](update::UpdaterComponent& c) { c.settings.endpoints.clear(); }, "no update endpoint is configured"},
      {"a running version that is none", [](update::UpdaterComponent& c) { c.settings.current_version = "dev"; },
       "the running version dev is not a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy is spoiled, and the swap below puts it in the shell while this pointer holds the good
    // component. The second swap restores it, so the next case starts from good settings again.
    auto spoiled = std::make_shared<update::UpdaterComponent>(*bench.shell.updates);
    c.spoil(*spoiled);
    std::swap(bench.shell.updates, spoiled);
    const std::size_t before = bench.shell.logged().size();
    EXPECT_EQ(bench.call("check_for_update")->text, kCheckFailed);
    const auto logged = bench.shell.logged();
    // Exactly one new line for each failed check, counted from before the call because the log
    // carries over between cases.
    ASSERT_EQ(logged.size(), before + 1);
    // rfind with position 0 can match only at the very start, so this tests the prefix; the reason
    // is then looked for anywhere in the line.
    EXPECT_EQ(logged.back().rfind("checking for updates failed: ", 0), 0u) << logged.back();
    EXPECT_NE(logged.back().find(c.reason), std::string::npos) << logged.back();
    std::swap(bench.shell.updates, spoiled);
  }
}

TEST_F(Updates, NotesMayBeAbsent) {
  auto [package, signature] = good_package("0.18.0");
  // The nullptr becomes a JSON null in the manifest. The answer keeps the "notes" key with null
  // rather than leaving it out, so the window can rely on the key.
  offer("0.18.0", package, signature, nullptr);
  auto checked = bench.call("check_for_update");
  ASSERT_TRUE(checked && checked->ok);
  EXPECT_EQ(checked->value(), (json{{"version", "0.18.0"}, {"notes", nullptr}}));
}

TEST_F(Updates, TheUpdaterCannotBeBuilt) {
  struct Case {
    const char* what;
    std::function<void(update::UpdaterComponent&)> spoil;
  };
  // These settings are wrong before any request is made; the command still has to give the
  // ordinary sentence.
  const Case cases[] = {
      {"no endpoint", [](update::UpdaterComponent& c) { c.settings.endpoints.clear(); }},
      {"no key", [](update::UpdaterComponent& c) { c.settings.pubkey.clear(); }},
      {"plain-http endpoint", [](update::UpdaterComponent& c) { c.settings.endpoints = {"http://127.0.0.1:1/u.json"}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto spoiled = std::make_shared<update::UpdaterComponent>(*bench.shell.updates);
    c.spoil(*spoiled);
    std::swap(bench.shell.updates, spoiled);
    EXPECT_EQ(bench.call("check_for_update")->text, kCheckFailed);
    std::swap(bench.shell.updates, spoiled);
  }
  // No component registered at all.
  bench.shell.updates.reset();
  EXPECT_EQ(bench.call("check_for_update")->text, kCheckFailed);
  // With no component the two commands differ: install_update gives its own sentence, not the
  // check's as it does when a check fails.
  EXPECT_EQ(bench.call("install_update")->text, kInstallFailed);
}

TEST_F(Updates, ASharedPrefixIsRefusedAndCheckingStillWorks) {
  auto [package, signature] = good_package("0.18.0");
  offer("0.18.0", package, signature);
  // Like /usr/local: other software lives beside Corvane's files.
  const std::string shared = root / "usr-local";
  test::make_install_tree(shared, "0.17.10");
  // One foreign folder at the top level and one foreign program inside bin. Swapping the whole
  // folder would lose both.
  fs::create_directories(shared + "/include");
  test::write_file(shared + "/bin/other-tool", "#!/bin/sh\n");
  bench.shell.updates->install_prefix = shared;
  const auto before = test::tree(shared);

  // Checking doesn't depend on the install folder, so a person with a shared prefix still learns
  // of new versions.
  ASSERT_TRUE(bench.call("check_for_update")->ok);
  EXPECT_EQ(bench.call("install_update")->text, kInstallFailed);
  EXPECT_EQ(test::tree(shared), before);
  // The folder is judged before the download, so a refusal costs no transfer.
  for (const auto& asked : server.requests()) EXPECT_NE(asked, "/pkg.tar.gz");

  // Not installed at all (running from a build tree).
  bench.shell.updates->install_prefix.reset();
  EXPECT_EQ(bench.call("install_update")->text, kInstallFailed);
}

TEST(InstallFolder, OnlyCorvanesOwnFolderQualifies) {
  test::TempDir dir;
  const std::string own = dir / "opt-corvane";
  test::make_install_tree(own, "1.0.0");
  // The baseline for the refusals below: this same folder passes when named by its plain absolute
  // path.
  EXPECT_TRUE(update::check_own_prefix(own));
  EXPECT_EQ(update::install_prefix_of(own + "/bin/corvane-desktop"), own);
  // The path has to be in its exact form: a trailing slash or a relative name is refused, even for
  // a folder that would otherwise pass.
  EXPECT_FALSE(update::check_own_prefix(own + "/"));
  EXPECT_FALSE(update::check_own_prefix("opt-corvane"));

  for (const char* shared : {"/", "/usr", "/usr/local", "/opt"}) EXPECT_FALSE(update::check_own_prefix(shared)) << shared;

  const std::string with_etc = dir / "with-etc";
  test::make_install_tree(with_etc, "1.0.0");
  // One extra folder at the top level is enough to make an otherwise good tree count as shared.
  fs::create_directories(with_etc + "/etc");
  EXPECT_FALSE(update::check_own_prefix(with_etc));

  const std::string link = dir / "link";
  fs::create_directory_symlink(own, link);
  // The link's target passes on its own, so it is the link itself that is refused.
  EXPECT_FALSE(update::check_own_prefix(link));

  // A build tree has the same layout but is no install folder.
  test::write_file(own + "/CMakeCache.txt", "");
  // The same call succeeded above, before CMakeCache.txt was written. The file stays in the
  // folder, so checks that need it to qualify have to come earlier.
  EXPECT_FALSE(update::install_prefix_of(own + "/bin/corvane-desktop"));
  EXPECT_FALSE(update::install_prefix_of(dir / "elsewhere/corvane-desktop"));
}

// The engine's stop before an install: only a temporary engine is asked, and none is started.
class TemporaryEngine : public ::testing::Test {
 protected:
  test::EngineSandbox box;
};

TEST_F(TemporaryEngine, IsAskedToStop) {
  auto c = box.connect(true);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->welcome.temporary);
  const auto pid = c->welcome.host_pid;
  // Takes only the options, not the open connection: it has to find the running engine by itself.
  update::stop_temporary_engine(box.options);
  EXPECT_TRUE(test::eventually([pid] { return !test::process_alive(pid); }));
}

TEST_F(TemporaryEngine, TheBackgroundServiceIsLeftRunning) {
  auto enabled = run_service_command(box.options, "enable");
  ASSERT_TRUE(enabled) << enabled.error().describe();
  // Connecting with false only attaches to an engine that is already running, so success here
  // means that enabling the service started one.
  auto c = box.connect(false);
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->welcome.temporary);
  update::stop_temporary_engine(box.options);
  auto again = box.connect(false);
  ASSERT_TRUE(again) << "the service still answers";
  // An equal process id rules out that the service was stopped and a new one answered in its
  // place.
  EXPECT_EQ(again->welcome.host_pid, c->welcome.host_pid);
  (void)run_service_command(box.options, "disable");
}

TEST_F(TemporaryEngine, NoneIsStarted) {
  update::stop_temporary_engine(box.options);
  // Since false starts nothing, this connection would succeed only if the stop had started an
  // engine itself.
  EXPECT_FALSE(box.connect(false));
  EXPECT_FALSE(fs::exists(box.socket_path()));
}

// Time passes only through the loop's own waits, and each attempt takes a while of fake time.
class LoopClock final : public Clock {
 public:
  time_point now() override { return now_; }
  // Returns at once: it writes down the wait and moves the time on, so six hours pass in no real
  // time. The record is cut to whole seconds, while the clock moves by the full duration.
  void sleep_for(duration d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
    now_ += d;
  }
  // Moves the time without recording a wait, so that sleeps holds nothing but the loop's own
  // pauses.
  void pass(duration d) { now_ += d; }
  std::vector<std::chrono::seconds> sleeps;

 private:
  // Starts at the clock's zero, so time_since_epoch() reads directly as the time since the loop
  // began.
  time_point now_{};
};

TEST(UpdateCheckLoop, ChecksAfter8SecondsThenSixHoursAfterEachAttemptEnds) {
  using namespace std::chrono_literals;
  LoopClock clock;
  test::RecordingShell sink;
  std::stop_source stop;
  std::vector<std::chrono::seconds> started;
  int attempt = 0;
  const update::CheckAttempt check = [&]() -> Result<std::optional<update::UpdateInfo>, std::string> {
    started.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()));
    clock.pass(30s);  // the attempt itself takes time
    // Four attempts cover the outcomes: an error, no update, an update without notes and one with
    // notes.
    switch (++attempt) {
      case 1: return err(std::string("network down"));
      case 2: return std::optional<update::UpdateInfo>();
      case 3: return std::optional<update::UpdateInfo>(update::UpdateInfo{"0.18.0", std::nullopt});
      default:
        // The stop is asked for during the fourth attempt, whose update is still announced; the
        // loop then ends without another wait.
        stop.request_stop();
        return std::optional<update::UpdateInfo>(update::UpdateInfo{"0.18.1", "Notes"});
    }
  };
  // Runs on the test's own thread and returns only because the fourth attempt asks it to stop.
  update::update_check_loop(sink, check, clock, stop.get_token());

  // Each round adds 30 s of checking and 21600 s of waiting, which gives starts at 8, 21638, 43268
  // and 64898 s. A loop that counted six hours from the start of an attempt would begin the second
  // at 21608.
  EXPECT_EQ(started, (std::vector<std::chrono::seconds>{8s, 8s + 30s + 21600s, 8s + 2 * (30s + 21600s),
                                                        8s + 3 * (30s + 21600s)}));
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::seconds>{8s, 21600s, 21600s, 21600s}));
  // The error and the empty result send no event to the window. In the JSON, "notes" stands before
  // "version" because the library sorts an object's keys.
  EXPECT_EQ(sink.log(), (std::vector<std::string>{
                            R"(event corvane://update-available {"notes":null,"version":"0.18.0"})",
                            R"(event corvane://update-available {"notes":"Notes","version":"0.18.1"})"}));
}

}  // namespace
}  // namespace corvane
