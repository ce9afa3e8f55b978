// The stand-in engine's imports: folders on this computer, GitHub fixtures and the public
// catalogue, each staged for review and installed on apply; and the secret check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "engine_client.hpp"
#include "fs/fsutil.hpp"
#include "review/secrets.hpp"
#include "support.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::EngineSandbox;

std::string skill_md(const std::string& name, const std::string& description = "Does things") {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\n\nBody.\n";
}

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  test::write_file(path, text);
}

class Imports : public ::testing::Test, protected test::EngineCalls {
 protected:
  // The connection closes before the sandbox stops its engine.
  void TearDown() override { conn.reset(); }
  void SetUp() override {
    home = box.dir() / "home";
    fs::create_directories(home + "/.claude");
    box.options.library_home = home;
    src = box.dir() / "src";
    fixtures = box.dir() / "github";
    catalogue = box.dir() / "catalogue";
    fs::create_directories(src);
    github_env.emplace("CORVANE_GITHUB_FIXTURES", fixtures);
    catalogue_env.emplace("CORVANE_PUBLIC_CATALOGUE", catalogue);
    auto c = box.connect();
    ASSERT_TRUE(c) << c.error().describe();
    conn.emplace(std::move(c).value());
  }

  std::string skills() const { return home + "/.agents/skills"; }
  std::vector<std::string> paths(const json& files) {
    std::vector<std::string> out;
    for (auto& f : files) out.push_back(f["path"]);
    return out;
  }

  EngineSandbox box;
  std::string home, src, fixtures, catalogue;
  std::optional<test::ScopedEnv> github_env, catalogue_env;
};

TEST_F(Imports, FolderDiscoveryFindsSkillsWithoutFollowingLinks) {
  const std::string root = src + "/team-skills";
  put(root + "/alpha/SKILL.md", skill_md("Alpha Tool", "First one"));
  put(root + "/alpha/run.py", "print(1)\n");
  put(root + "/alpha/inner/SKILL.md", skill_md("inner"));  // inside a skill: part of it, not another skill
  put(root + "/group/beta/SKILL.md", "no front matter\n");
  put(root + "/not-a-skill/readme.md", "x");
  put(src + "/elsewhere/gamma/SKILL.md", skill_md("gamma"));
  fs::create_directory_symlink(src + "/elsewhere", root + "/linked");  // never entered

  json found = ok("library.discoverFolders", {{"paths", {root + "/", src + "/missing", "relative/path"}}});
  EXPECT_EQ(found["roots"], json::array({root, src + "/missing", "relative/path"}));
  EXPECT_EQ(found["suggestedGroupName"], "Team Skills");
  ASSERT_EQ(found["skills"].size(), 2u);
  EXPECT_EQ(found["skills"][0], (json{{"path", root + "/alpha"}, {"folder", "alpha"}, {"name", "Alpha Tool"},
                                      {"slug", "alpha-tool"}, {"description", "First one"}, {"fileCount", 3},
                                      {"hasScripts", true}}));
  EXPECT_EQ(found["skills"][1]["path"], root + "/group/beta");
  EXPECT_EQ(found["skills"][1]["name"], "beta");
  EXPECT_EQ(found["skills"][1]["hasScripts"], false);

  // A chosen folder that is a skill itself is listed as one; its parent names the group.
  found = ok("library.discoverFolders", {{"paths", {root + "/alpha"}}});
  EXPECT_EQ(found["skills"].size(), 1u);
  EXPECT_EQ(found["suggestedGroupName"], "Team Skills");
  EXPECT_EQ(ok("library.discoverFolders", {{"paths", json::array()}})["skills"], json::array());
  const auto& caps = conn->welcome.capabilities;
  EXPECT_EQ(std::count(caps.begin(), caps.end(), "folder.import"), 1);
}

TEST_F(Imports, AFolderImportIsStagedThenInstalledAndNeverLeavesItsFolder) {
  const std::string folder = src + "/helper";
  put(folder + "/SKILL.md", skill_md("Helper"));
  put(folder + "/docs/guide.md", "guide");
  put(folder + "/.DS_Store", "junk");
  put(src + "/secret.txt", "outside the folder");
  put(src + "/outside/key.pem", "outside too");
  fs::create_symlink(src + "/secret.txt", folder + "/secret.txt");
  fs::create_directory_symlink(src + "/outside", folder + "/outside");

  json review = ok("review.importFolder", {{"path", folder}, {"agents", {"claude"}}});
  EXPECT_EQ(review["kind"], "importFolder");
  EXPECT_EQ(review["slug"], "helper");
  EXPECT_EQ(review["nameTaken"], false);
  EXPECT_EQ(review["destination"], skills() + "/helper");
  EXPECT_EQ(review["agents"], json::array({"claude"}));
  EXPECT_EQ(paths(review["files"]), (std::vector<std::string>{"SKILL.md", "docs/guide.md"}));
  EXPECT_EQ(paths(review["ignored"]), (std::vector<std::string>{".DS_Store", "outside", "secret.txt"}));
  EXPECT_EQ(review["files"][1], (json{{"path", "docs/guide.md"}, {"size", 5}, {"executable", false},
                                      {"sha256", engine::text::sha256_hex("guide")}}));
  EXPECT_FALSE(fs::exists(skills() + "/helper"));  // nothing written before the apply
  EXPECT_EQ(refused("review.read", {{"reviewToken", review["reviewToken"]}, {"path", "secret.txt"}}), "not_found");
  EXPECT_EQ(ok("review.read", {{"reviewToken", review["reviewToken"]}, {"path", "docs/guide.md"}})["text"], "guide");

  json applied = ok("operation.apply", {{"reviewToken", review["reviewToken"]}});
  EXPECT_EQ(applied["folder"], skills() + "/helper");
  EXPECT_TRUE(applied["id"].is_string());
  EXPECT_EQ(test::read_file(skills() + "/helper/docs/guide.md"), "guide");
  for (const char* name : {"secret.txt", "outside", ".DS_Store"}) {
    std::error_code ec;
    EXPECT_EQ(fs::symlink_status(skills() + "/helper/" + name, ec).type(), fs::file_type::not_found) << name;
  }
  EXPECT_EQ(fs::read_symlink(home + "/.claude/skills/helper"), skills() + "/helper");
  EXPECT_EQ(test::read_file(src + "/secret.txt"), "outside the folder");
  // Applied once: the token is spent.
  EXPECT_EQ(refused("operation.apply", {{"reviewToken", review["reviewToken"]}}), "not_found");
}

TEST_F(Imports, FolderImportRefusals) {
  put(src + "/plain/readme.md", "no skill here");
  put(src + "/real/SKILL.md", skill_md("real"));
  fs::create_directory_symlink(src + "/real", src + "/link");
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/plain"}, {"agents", json::array()}}), "invalid_bundle");
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/link"}, {"agents", json::array()}}), "invalid_path");
  EXPECT_EQ(refused("review.importFolder", {{"path", "real"}, {"agents", json::array()}}), "invalid_path");
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/nope"}, {"agents", json::array()}}), "not_found");
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/real"}, {"agents", {"nobody"}}}), "not_found");
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/real"}}), "invalid_params");

  // A name in use: refused unless the caller allows it; then the apply needs another name.
  ok("library.create", {{"name", "real"}, {"agents", json::array()}});
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/real"}, {"agents", json::array()}}), "name_taken");
  json review = ok("review.importFolder", {{"path", src + "/real"}, {"agents", json::array()}, {"allowExisting", true}});
  EXPECT_EQ(review["nameTaken"], true);
  EXPECT_EQ(refused("operation.apply", {{"reviewToken", review["reviewToken"]}}), "name_taken");
  EXPECT_EQ(ok("operation.apply", {{"reviewToken", review["reviewToken"]}, {"name", "Real Two"}})["slug"], "real-two");
  // It goes by its new name too: two skills called "real" would reach the agents otherwise.
  EXPECT_EQ(test::read_file(skills() + "/real-two/SKILL.md"), skill_md("real-two"));
  const json names = ok("library.list")["skills"];
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0]["name"], names[1]["name"]);

  // A name a skill goes by in its front matter, whatever its folder, is taken as well.
  const json zeta = ok("library.create", {{"name", "zeta"}, {"agents", json::array()}});
  ok("library.save", {{"id", zeta["id"]},
                      {"text", skill_md("Omega")},
                      {"expectedRevision", ok("library.read", {{"id", zeta["id"]}})["revision"]}});
  EXPECT_EQ(refused("review.importFolder", {{"path", src + "/real"}, {"name", "omega"}, {"agents", json::array()}}),
            "name_taken");
  EXPECT_EQ(ok("review.importFolder", {{"path", src + "/real"}, {"name", "omega"}, {"agents", json::array()},
                                       {"allowExisting", true}})["nameTaken"],
            true);

  // The folder changed between the look and the apply.
  json stale = ok("review.importFolder", {{"path", src + "/real"}, {"name", "again"}, {"agents", json::array()}});
  put(src + "/real/new.md", "new");
  EXPECT_EQ(refused("operation.apply", {{"reviewToken", stale["reviewToken"]}}), "review_stale");
  EXPECT_FALSE(fs::exists(skills() + "/again"));
}

TEST_F(Imports, LikelySecretsAreFlaggedInStagedFiles) {
  const std::string folder = src + "/keys";
  put(folder + "/SKILL.md", skill_md("keys"));
  put(folder + "/config.env", "# settings\nAWS_KEY=AKIAIOSFODNN7EXAMPLE\napi_token = \"a1b2c3d4e5f6g7h8i9\"\n");
  json review = ok("review.importFolder", {{"path", folder}, {"agents", json::array()}});
  json findings = review["sensitive"]["findings"];
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0]["path"], "config.env");
  EXPECT_EQ(findings[0]["line"], 2);
  EXPECT_EQ(findings[0]["label"], "AWS access key");
  EXPECT_EQ(findings[0]["summary"], "Looks like an AWS access key");
  EXPECT_EQ(findings[0]["kind"], "cloud_credential");
  EXPECT_EQ(findings[0]["redacted"].get<std::string>().find("IOSFODNN7EXAMPLE"), std::string::npos);
  EXPECT_EQ(findings[1]["line"], 3);
  EXPECT_EQ(findings[1]["kind"], "assignment");
}

TEST(SecretCheck, EachRuleAndItsNearMisses) {
  struct Case {
    const char* line;
    const char* kind;  // nullptr: nothing found
  };
  const Case cases[] = {
      {"-----BEGIN OPENSSH PRIVATE KEY-----", "private_key"},
      {"-----BEGIN PUBLIC KEY-----", nullptr},
      {"key: AKIAABCDEFGHIJKLMNOP", "cloud_credential"},
      {"AKIAABCDEFGH", nullptr},
      {"token ghp_0123456789abcdefghijABCDEFGHIJ012345", "token"},
      {"ghp_short", nullptr},
      {"xoxb-123456789012-abc", "token"},
      {"OPENAI=sk-proj0123456789abcdefghij", "api_key"},
      {"task-0123456789abcdefghijklm", nullptr},
      {"password: hunter2hunter2x9", "assignment"},
      {"password: your-password-here1", nullptr},
      {"secret = short1", nullptr},
      {"Use the token from the settings page.", nullptr},
      // The secret half of a cloud key pair, named as its tools name it, letters alone or not.
      {"AWS_SECRET_ACCESS_KEY=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "cloud_credential"},
      {"aws_secret_access_key = Zq3m9Vt1Kp8Lr2Xw7Ny4Bc6Hd0Fj5Gs1Ta9Ue3Wo", "cloud_credential"},
      {"  \"secretAccessKey\": \"ab+cdefGHIJ/klmnopQRSTuvwxyzABCDEFGHIJKLM\"", "cloud_credential"},
      {"AWS_SECRET_ACCESS_KEY=$AWS_SECRET", nullptr},
      {"aws_secret_access_key = <your secret access key>", nullptr},
      // Payment and service keys known by their form, however plain their characters.
      {"STRIPE_KEY=sk_live_aaaaaaaaaaaa", "api_key"},
      {"rk_live_12345678", "api_key"},
      {"sk_test_abcdefgh1234", "api_key"},
      {"sk_live_", nullptr},
      {"mask_live_aaaaaaaaaaaa", nullptr},
      {"key=AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q", "api_key"},
      {"glpat-abcdefghij0123456789", "api_key"},
  };
  for (const auto& c : cases) {
    auto found = engine::scan_text("f", c.line);
    if (!c.kind) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].kind, c.kind) << c.line;
  }
  // Binary files are not searched; a bundle without findings has none.
  engine::BundleFile binary{{"blob.bin", 0, false, ""}, std::string("AKIAABCDEFGHIJKLMNOP\0", 21)};
  EXPECT_TRUE(engine::scan_bundle({binary}).is_null());
}

TEST_F(Imports, GitHubFixturesAreDiscoveredAndImportedAtTheirCommit) {
  const std::string repo = fixtures + "/acme/tools";
  put(repo + "/README.md", "tools");
  put(repo + "/skills/lint/SKILL.md", skill_md("lint"));
  put(repo + "/skills/lint/check.sh", "#!/bin/sh\n");
  put(repo + "/skills/fmt/SKILL.md", skill_md("Formatter"));
  put(fixtures + "/acme/tools@v1/SKILL.md", skill_md("tools-v1"));
  const auto& caps = conn->welcome.capabilities;
  EXPECT_EQ(std::count(caps.begin(), caps.end(), "github.discover"), 1);

  json found = ok("github.discover", {{"repository", "https://github.com/acme/tools.git"}});
  EXPECT_EQ(found["repository"], "https://github.com/acme/tools");
  EXPECT_EQ(found["ref"], "main");
  EXPECT_EQ(found["folder"], "");
  EXPECT_EQ(found["authenticated"], false);
  const std::string commit = found["commit"];
  EXPECT_EQ(commit.size(), 40u);
  ASSERT_EQ(found["skills"].size(), 2u);
  EXPECT_EQ(found["skills"][0], (json{{"folder", "skills/fmt"}, {"name", "Formatter"}, {"fileCount", 1},
                                      {"totalBytes", skill_md("Formatter").size()}}));
  EXPECT_EQ(found["skills"][1]["folder"], "skills/lint");
  EXPECT_EQ(found["skills"][1]["fileCount"], 2);

  found = ok("github.discover", {{"repository", "acme/tools"}, {"folder", "/skills/lint/"}});
  EXPECT_EQ(found["folder"], "skills/lint");
  EXPECT_EQ(found["skills"], json::array({{{"folder", "skills/lint"}, {"name", "lint"}, {"fileCount", 2},
                                           {"totalBytes", skill_md("lint").size() + 10}}}));
  found = ok("github.discover", {{"repository", "acme/tools"}, {"ref", "v1"}});
  EXPECT_EQ(found["ref"], "v1");
  EXPECT_EQ(found["skills"][0]["folder"], "");
  EXPECT_NE(found["commit"], commit);
  // A web link to one folder or file of a branch looks there, not at the whole repository.
  struct LinkCase {
    json params;
    const char* ref;
    const char* folder;
    std::vector<std::string> skills;
  } links[] = {
      {{{"repository", "https://github.com/acme/tools/tree/main/skills/lint"}}, "main", "skills/lint", {"skills/lint"}},
      {{{"repository", "github.com/acme/tools/blob/main/skills/fmt/SKILL.md"}}, "main", "skills/fmt", {"skills/fmt"}},
      {{{"repository", "https://github.com/acme/tools/tree/main/skills/"}, {"folder", "lint"}}, "main", "skills/lint",
       {"skills/lint"}},
      {{{"repository", "https://github.com/acme/tools/tree/v1"}}, "v1", "", {""}},
      {{{"repository", "https://github.com/acme/tools/tree/v1"}, {"ref", "main"}}, "main", "", {"skills/fmt", "skills/lint"}},
  };
  for (const auto& c : links) {
    json at = ok("github.discover", c.params);
    EXPECT_EQ(at["ref"], c.ref) << c.params.dump();
    EXPECT_EQ(at["folder"], c.folder) << c.params.dump();
    std::vector<std::string> listed;
    for (const auto& skill : at["skills"]) listed.push_back(skill["folder"]);
    EXPECT_EQ(listed, c.skills) << c.params.dump();
  }
  json linked_review = ok("review.importGitHub", {{"repository", "https://github.com/acme/tools/tree/main/skills/fmt"},
                                                  {"agents", json::array()}});
  EXPECT_EQ(linked_review["folder"], "skills/fmt");
  EXPECT_EQ(linked_review["slug"], "formatter");
  EXPECT_EQ(refused("github.discover", {{"repository", "acme/missing"}}), "not_found");
  EXPECT_EQ(refused("github.discover", {{"repository", "acme/tools"}, {"ref", "../x"}}), "not_found");
  EXPECT_EQ(refused("github.discover", {{"repository", "https://example.com/acme/tools"}}), "invalid_repository");

  json review = ok("review.importGitHub", {{"repository", "https://github.com/acme/tools"}, {"folder", "skills/lint"},
                                          {"ref", "main"}, {"expectedCommit", commit}, {"agents", json::array()}});
  EXPECT_EQ(review["kind"], "importGitHub");
  EXPECT_EQ(review["repository"], "https://github.com/acme/tools");
  EXPECT_EQ(review["folder"], "skills/lint");
  EXPECT_EQ(review["ref"], "main");
  EXPECT_EQ(review["commit"], commit);
  EXPECT_EQ(paths(review["files"]), (std::vector<std::string>{"SKILL.md", "check.sh"}));
  json applied = ok("operation.apply", {{"reviewToken", review["reviewToken"]}});
  EXPECT_EQ(test::read_file(skills() + "/lint/SKILL.md"), skill_md("lint"));

  // The repository moved on: a stale commit is refused when staging and when applying.
  json fmt = ok("review.importGitHub", {{"repository", "acme/tools"}, {"folder", "skills/fmt"}, {"agents", json::array()}});
  put(repo + "/skills/fmt/extra.md", "x");
  EXPECT_EQ(refused("review.importGitHub", {{"repository", "acme/tools"}, {"expectedCommit", commit}, {"agents", json::array()}}),
            "review_stale");
  EXPECT_EQ(refused("operation.apply", {{"reviewToken", fmt["reviewToken"]}}), "review_stale");

  // A shared link names the same.
  json linked = ok("review.sharedSkillLink",
                   {{"link", "corvane://skill?repository=acme%2Ftools&folder=skills%2Ffmt"}, {"agents", json::array()}});
  EXPECT_EQ(linked["folder"], "skills/fmt");
  EXPECT_EQ(paths(linked["files"]), (std::vector<std::string>{"SKILL.md", "extra.md"}));
  EXPECT_EQ(ok("operation.apply", {{"reviewToken", linked["reviewToken"]}, {"name", "fmt"}})["slug"], "fmt");
  EXPECT_EQ(refused("review.sharedSkillLink", {{"link", "corvane://other?repository=acme/tools"}}), "invalid_link");
}

// A repository may be larger than a skill; a skill cut out of it must still be one the library takes.
// Staged anyway, such a skill listed its files, then read none of them and never applied.
TEST_F(Imports, AGitHubSkillBeyondASkillsLimitsIsRefusedWhenReviewed) {
  struct Case {
    const char* repo;
    std::function<void(const std::string&)> fill;
    const char* code;
  };
  const Case cases[] = {
      {"acme/many",
       [](const std::string& skill) {
         for (int i = 0; i < 1000; ++i) put(skill + "/notes/" + std::to_string(i) + ".md", "n");
       },
       "too_large"},
      {"acme/heavy",
       [](const std::string& skill) {
         put(skill + "/a.bin", std::string(11 * 1024 * 1024, 'a'));
         put(skill + "/b.bin", std::string(10 * 1024 * 1024, 'b'));
       },
       "too_large"},
      {"acme/deep",
       [](const std::string& skill) {
         std::string dir = skill;
         for (int i = 0; i < 17; ++i) dir += "/d";
         put(dir + "/leaf.md", "deep");
       },
       "too_deep"},
  };
  for (const auto& c : cases) {
    const std::string skill = fixtures + "/" + c.repo + "/skill";
    put(skill + "/SKILL.md", skill_md("big"));
    c.fill(skill);
    json found = ok("github.discover", {{"repository", c.repo}});
    ASSERT_EQ(found["skills"].size(), 1u) << c.repo;
    EXPECT_EQ(refused("review.importGitHub", {{"repository", c.repo}, {"folder", "skill"}, {"ref", found["ref"]},
                                              {"expectedCommit", found["commit"]}, {"agents", json::array()}}),
              c.code)
        << c.repo;
  }
  EXPECT_FALSE(fs::exists(skills() + "/big"));
}

TEST_F(Imports, CatalogueInspectionsCompleteOrAskForAPause) {
  put(catalogue + "/releases/quick/SKILL.md", skill_md("quick"));
  put(catalogue + "/releases/slow/SKILL.md", skill_md("slow"));
  put(catalogue + "/releases/slow/a.md", "a");
  put(catalogue + "/releases/slow/b.md", "b");
  const json item = {{"publicationId", "pub-quick"}, {"releaseId", "rel-1"}, {"title", "Quick"}, {"summary", "Fast"},
                     {"license", "MIT"}, {"publisher", {{"displayName", "Ada"}, {"profileUrl", "https://example.com/ada"}}},
                     {"publishedAt", "2025-01-01"}, {"slug", "quick"}, {"folder", "releases/quick"}};
  json slow = item;
  slow["publicationId"] = "pub-slow";
  slow["folder"] = "releases/slow";
  slow["filesPerPoll"] = 1;
  json paused = slow;
  paused["publicationId"] = "pub-paused";
  paused["pauseMs"] = 600000;
  json brief = paused;
  brief["publicationId"] = "pub-brief";
  brief["pauseMs"] = 300;
  json escape = item;
  escape["publicationId"] = "pub-escape";
  escape["folder"] = "../src";
  put(catalogue + "/catalogue.json", json{{"items", {item, slow, paused, brief, escape}}}.dump());

  json listing = ok("public.discover");
  ASSERT_EQ(listing["items"].size(), 5u);
  EXPECT_EQ(listing["items"][0], (json{{"publicationId", "pub-quick"}, {"releaseId", "rel-1"}, {"title", "Quick"},
                                       {"summary", "Fast"}, {"license", "MIT"},
                                       {"publisher", {{"displayName", "Ada"}, {"profileUrl", "https://example.com/ada"}}},
                                       {"publishedAt", "2025-01-01"}}));
  EXPECT_TRUE(listing["nextCursor"].is_null());
  EXPECT_EQ(ok("public.discover", {{"cursor", "5"}})["items"], json::array());
  EXPECT_EQ(refused("public.discover", {{"cursor", "x"}}), "invalid_params");

  // Complete at once.
  json quick = ok("public.inspect", {{"publicationId", "pub-quick"}, {"releaseId", "rel-1"}});
  EXPECT_EQ(quick["complete"], true);
  EXPECT_FALSE(quick.contains("retryNotBefore"));
  EXPECT_EQ(quick["release"]["slug"], "quick");
  EXPECT_EQ(quick["files"], json::array({{{"path", "SKILL.md"}, {"size", skill_md("quick").size()}}}));
  EXPECT_EQ(ok("public.inspect.read", {{"inspectionId", quick["inspectionId"]}, {"path", "SKILL.md"}})["text"], skill_md("quick"));

  // One file per request: complete on the third.
  json step = ok("public.inspect", {{"publicationId", "pub-slow"}});
  EXPECT_EQ(step["complete"], false);
  EXPECT_EQ(step["verifiedFiles"], 1);
  EXPECT_EQ(step["totalFiles"], 3);
  EXPECT_EQ(refused("review.hostedImport", {{"inspectionId", step["inspectionId"]}, {"root", home}, {"name", "slow"}}), "not_ready");
  step = ok("public.inspect", {{"inspectionId", step["inspectionId"]}});
  EXPECT_EQ(step["complete"], false);
  step = ok("public.inspect", {{"inspectionId", step["inspectionId"]}});
  EXPECT_EQ(step["complete"], true);

  // A pause: the engine names a time before which it won't go on.
  json wait = ok("public.inspect", {{"publicationId", "pub-paused"}});
  EXPECT_EQ(wait["complete"], false);
  ASSERT_TRUE(wait["retryNotBefore"].is_number_integer());
  EXPECT_GT(wait["retryNotBefore"].get<std::int64_t>(), engine::stamps::now_ms());
  json again = ok("public.inspect", {{"inspectionId", wait["inspectionId"]}});
  EXPECT_EQ(again["verifiedFiles"], wait["verifiedFiles"]);
  EXPECT_EQ(again["retryNotBefore"], wait["retryNotBefore"]);
  // Looked at again from the catalogue meanwhile: the same check, not a fresh one that pauses anew.
  json restarted = ok("public.inspect", {{"publicationId", "pub-paused"}});
  EXPECT_EQ(restarted["inspectionId"], wait["inspectionId"]);
  EXPECT_EQ(restarted["verifiedFiles"], wait["verifiedFiles"]);
  // So a release whose check paused is ready once the pause is over, looked at afresh each time.
  json first = ok("public.inspect", {{"publicationId", "pub-brief"}});
  ASSERT_EQ(first["complete"], false);
  json ready;
  EXPECT_TRUE(test::eventually([&] {
    ready = ok("public.inspect", {{"publicationId", "pub-brief"}});
    return ready["complete"] == true;
  }));
  EXPECT_EQ(ready["inspectionId"], first["inspectionId"]);
  EXPECT_EQ(ready["complete"], true);
  // Once checked, another look starts a check of its own.
  EXPECT_NE(ok("public.inspect", {{"publicationId", "pub-brief"}})["inspectionId"], first["inspectionId"]);

  EXPECT_EQ(refused("public.inspect", {{"publicationId", "pub-escape"}}), "unavailable");
  EXPECT_EQ(refused("public.inspect", json::object()), "invalid_params");
  EXPECT_EQ(refused("public.inspect", {{"inspectionId", "insp-../../x"}}), "not_found");

  // Into the library, only under its home.
  EXPECT_EQ(refused("review.hostedImport", {{"inspectionId", quick["inspectionId"]}, {"root", src}, {"name", "quick"}}),
            "invalid_path");
  json review = ok("review.hostedImport", {{"inspectionId", quick["inspectionId"]}, {"root", home + "/"}, {"name", "Quick Skill"}});
  EXPECT_EQ(review["kind"], "hostedImport");
  EXPECT_EQ(review["slug"], "quick-skill");
  json applied = ok("operation.apply", {{"reviewToken", review["reviewToken"]}});
  EXPECT_EQ(applied["folder"], skills() + "/quick-skill");
  EXPECT_EQ(test::read_file(skills() + "/quick-skill/SKILL.md"), skill_md("quick"));

  // A name in use: the apply refuses it in words the add-skill page recognises, to offer a field
  // for another name.
  review = ok("review.hostedImport", {{"inspectionId", quick["inspectionId"]}, {"root", home}, {"name", "quick-skill"}});
  EXPECT_EQ(review["nameTaken"], true);
  Answer taken = call("operation.apply", {{"reviewToken", review["reviewToken"]}});
  EXPECT_EQ(taken.code, "name_taken");
  EXPECT_NE(taken.message.find("already exists"), std::string::npos) << taken.message;
}

TEST(ImportExpiry, AStagedChangeExpires) {
  test::ScopedEnv ttl("CORVANE_ENGINE_REVIEW_TTL_S", std::string("1"));
  EngineSandbox box;
  box.options.library_home = box.dir() / "home";
  put(box.dir() / "src/one/SKILL.md", skill_md("one"));
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  Answer review = test::call(*c, "review.importFolder", {{"path", box.dir() / "src/one"}, {"agents", json::array()}});
  ASSERT_TRUE(review.ok);
  EXPECT_LE(review.result["expiresAt"].get<std::int64_t>(), engine::stamps::now_ms() / 1000 + 1);
  EXPECT_TRUE(test::eventually([&] {
    return test::call(*c, "review.read", {{"reviewToken", review.result["reviewToken"]}, {"path", "SKILL.md"}}).code == "expired";
  }));
  EXPECT_FALSE(fs::exists(box.dir() / "home/.agents/skills/one"));
}

}  // namespace
}  // namespace corvane
