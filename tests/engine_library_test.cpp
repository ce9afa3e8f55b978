// The stand-in engine's skill library, driven over the real protocol with the real engine, and
// checked on disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine_client.hpp"
#include "engine_in_process.hpp"
#include "fs/fsutil.hpp"
#include "rpc/request.hpp"
#include "support.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::EngineSandbox;
using test::absent;
using test::link_target;
using test::tree;

// Each test gets its own sandbox home and a live connection to an engine, and drives the library
// through ok, call and refused, inherited from EngineCalls. A test asks for a change over the
// protocol, then looks at the real folders and symlinks under home, so an answer that disagrees
// with the disk fails.
class Library : public ::testing::Test, protected test::EngineCalls {
 protected:
  // The connection closes before the sandbox stops its engine.
  void TearDown() override { conn.reset(); }
  // The order matters: the agents' folders and library_home have to be in place before connect,
  // because the engine it reaches works on that home. A failed ASSERT here is fatal, so gtest
  // skips the test body and no test runs with an empty conn.
  void SetUp() override {
    home = box.dir() / "home";
    // Claude and Codex are set up on this computer; the other agents are not.
    for (const char* d : {".claude", ".codex"}) fs::create_directories(home + "/" + d);
    box.options.library_home = home;
    auto c = box.connect();
    ASSERT_TRUE(c) << c.error().describe();
    conn.emplace(std::move(c).value());
  }

  // Agents default to an empty array, so create("notes") makes a skill that has no agent link. An
  // answer without an id yields an empty string instead of throwing, and the failure then shows in
  // whatever the test does with that id.
  std::string create(const std::string& name, json agents = json::array()) {
    return ok("library.create", {{"name", name}, {"agents", std::move(agents)}}).value("id", "");
  }
  // Asks for a fresh list on every call, so the record shows the state after the latest change. An
  // id that is not listed gives a null json, which the removal test relies on with is_null().
  json skill(const std::string& id) {
    // Kept in a local because a range-for directly over ok(...)["skills"] would walk a part of a
    // temporary that is already destroyed before C++23. The same holds for the other loops over
    // answers in these tests.
    const json list = ok("library.list");
    for (auto& s : list["skills"])
      if (s["id"] == id) return s;
    return json();
  }
  // Reads the skill anew, so passing this as expectedRevision means "whatever is there at this
  // moment". A test for stale writes has to store the value before the edit instead.
  std::string revision(const std::string& id) { return ok("library.read", {{"id", id}}).value("revision", ""); }
  std::string skills() const { return home + "/.agents/skills"; }
  // The path of the link itself, not of what it leads to. Tests check it with link_target, absent
  // or is_symlink, since fs::exists follows a link and would report a dangling one as missing.
  std::string claude(const std::string& name) const { return home + "/.claude/skills/" + name; }
  std::string codex(const std::string& name) const { return home + "/.codex/skills/" + name; }

  // As a member of the derived class, the sandbox is destroyed before the inherited conn. That is
  // why TearDown resets conn by hand; left to the destructors, the connection would outlive the
  // sandbox.
  EngineSandbox box;
  std::string home;
};

// One skill goes through its whole life here, and each step builds on the one before. The counts
// further down (two earlier versions, three skills) come from the saves, the rename and the
// duplicates above them, so adding or moving a step changes them.
TEST_F(Library, SkillMethodsAnswerWhatTheCommandsRead) {
  // library.create: a folder named after the name, SKILL.md with front matter, links for the agents.
  json created = ok("library.create", {{"name", "  Lint Helper! "}, {"description", "Checks lint"}, {"agents", {"claude"}}});
  const std::string id = created["id"];
  // "  Lint Helper! " becomes lint-helper: the outer blanks and the closing "!" leave nothing
  // behind, the letters are lowered and the inner blank turns into one "-".
  EXPECT_EQ(created["folder"], skills() + "/lint-helper");
  EXPECT_EQ(test::read_file(skills() + "/lint-helper/SKILL.md"),
            "---\nname: lint-helper\ndescription: Checks lint\n---\n\n# lint-helper\n");
  EXPECT_EQ(link_target(claude("lint-helper")), skills() + "/lint-helper");
  // Codex is set up in this home, yet it gets no link because the agents list named claude alone.
  EXPECT_TRUE(absent(codex("lint-helper")));

  // library.read: the text, its revision, the files, how it is managed.
  json read = ok("library.read", {{"id", id}});
  const std::string first = read["text"];
  // A revision is the SHA-256 of the file's content. The files entry below repeats the same hash,
  // so a client can use either value as expectedRevision.
  EXPECT_EQ(read["revision"], engine::text::sha256_hex(first));
  EXPECT_EQ(read["files"], json::array({{{"path", "SKILL.md"}, {"size", first.size()}, {"executable", false},
                                         {"sha256", engine::text::sha256_hex(first)}}}));
  EXPECT_EQ(read["managed"], "none");
  EXPECT_EQ(read["id"], id);
  EXPECT_EQ(read["folder"], skills() + "/lint-helper");
  EXPECT_TRUE(read["contentHash"].is_string());

  // library.save: the new revision; the replaced text becomes an earlier version.
  const std::string second = "---\nname: lint-helper\ndescription: Checks lint\n---\n\nRun the linter.\n";
  // The whole answer is compared, not one field, so an extra member in it would fail the test. The
  // new revision can be worked out from the text sent, without another read.
  EXPECT_EQ(ok("library.save", {{"id", id}, {"text", second}, {"expectedRevision", read["revision"]}}),
            (json{{"revision", engine::text::sha256_hex(second)}}));
  EXPECT_EQ(test::read_file(skills() + "/lint-helper/SKILL.md"), second);
  // Saving the same text again keeps no second copy.
  ok("library.save", {{"id", id}, {"text", second}, {"expectedRevision", engine::text::sha256_hex(second)}});

  json revisions = ok("library.revisions", {{"id", id}})["revisions"];
  // Creating the skill kept no version, the first save kept the text it replaced, and the repeated
  // save had nothing to replace: 0 + 1 + 0 = 1.
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0]["bytes"], first.size());
  // savedAt counts milliseconds, and the minute of slack allows for a slow run. A value in seconds
  // would be about a thousand times too small and fail here.
  EXPECT_GT(revisions[0]["savedAt"].get<std::int64_t>(), (engine::stamps::now_ms() - 60000));
  EXPECT_EQ(ok("library.revision.read", {{"id", id}, {"revisionId", revisions[0]["revisionId"]}})["text"], first);

  // library.rename: folder, links and the front matter's name move together; the id stays.
  EXPECT_EQ(ok("library.rename", {{"id", id}, {"name", "Lint Buddy"}}),
            (json{{"id", id}, {"folder", skills() + "/lint-buddy"}}));
  EXPECT_FALSE(fs::exists(skills() + "/lint-helper"));
  EXPECT_TRUE(absent(claude("lint-helper")));
  EXPECT_EQ(link_target(claude("lint-buddy")), skills() + "/lint-buddy");
  // Only the name line of the front matter is rewritten; the description and the body saved
  // earlier come through unchanged.
  EXPECT_EQ(test::read_file(skills() + "/lint-buddy/SKILL.md"),
            "---\nname: lint-buddy\ndescription: Checks lint\n---\n\nRun the linter.\n");
  // The rename rewrote SKILL.md, so the text from before it joined the history: one version from
  // the save plus one from the rename.
  EXPECT_EQ(ok("library.revisions", {{"id", id}})["revisions"].size(), 2u);

  // library.duplicate: an independent copy, with the source's agents unless told otherwise.
  json copy = ok("library.duplicate", {{"id", id}, {"name", "lint-copy"}});
  EXPECT_NE(copy["id"], id);
  EXPECT_EQ(copy["folder"], skills() + "/lint-copy");
  EXPECT_EQ(test::read_file(skills() + "/lint-copy/SKILL.md"),
            "---\nname: lint-copy\ndescription: Checks lint\n---\n\nRun the linter.\n");
  // No agents were passed, so the copy took over claude from its source.
  EXPECT_EQ(link_target(claude("lint-copy")), skills() + "/lint-copy");
  json solo = ok("library.duplicate", {{"id", id}, {"name", "lint-solo"}, {"agents", {"codex"}}});
  // A list that is passed replaces the source's agents and is not added to them, so lint-solo is
  // linked in Codex and not in Claude.
  EXPECT_TRUE(absent(claude("lint-solo")));
  EXPECT_EQ(link_target(codex("lint-solo")), skills() + "/lint-solo");

  // library.list: the records the snapshot reshapes and the views read.
  json list = ok("library.list");
  EXPECT_EQ(list["libraryHome"], home);
  // The renamed original, lint-copy and lint-solo. The old folder name lint-helper must not linger
  // as a fourth record.
  EXPECT_EQ(list["skills"].size(), 3u);
  json record = skill(id);
  EXPECT_EQ(record["name"], "lint-buddy");
  EXPECT_EQ(record["summary"], "Checks lint");
  EXPECT_EQ(record["folder"], skills() + "/lint-buddy");
  EXPECT_EQ(record["skillFile"], skills() + "/lint-buddy/SKILL.md");
  EXPECT_EQ(record["localId"], id);
  EXPECT_EQ(record["agents"], json::array({"claude"}));
  EXPECT_EQ(record["agentAvailability"]["claude"],
            (json{{"state", "on"}, {"detail", "Linked in Claude"}, {"canChange", true}}));
  EXPECT_EQ(record["agentAvailability"]["codex"],
            (json{{"state", "off"}, {"detail", "Turned off in Codex"}, {"canChange", true}}));
  // SetUp made folders for Claude and Codex but none for pi, so its state is not_configured, which
  // is different from the "off" of an agent that could be switched on.
  EXPECT_EQ(record["agentAvailability"]["pi"]["state"], "not_configured");
  EXPECT_EQ(record["active"], true);
  EXPECT_EQ(record["canToggleActive"], true);
  EXPECT_EQ(record["managed"], "none");
  EXPECT_TRUE(record["cloudSkillId"].is_null());
  EXPECT_TRUE(record["source"].is_null());
  EXPECT_TRUE(record["fingerprint"].is_string());
  std::vector<std::string> catalog;
  for (auto& a : list["agentCatalog"]) catalog.push_back(a["id"]);
  // Comparing vectors fixes the order of the catalog as well as its content, and the checks by
  // index around it (0 is claude, 2 is pi) depend on that order.
  EXPECT_EQ(catalog, (std::vector<std::string>{"claude", "codex", "pi", "antigravity", "cursor", "grok"}));
  EXPECT_EQ(list["agentCatalog"][0], (json{{"id", "claude"}, {"name", "Claude"}, {"configured", true},
                                            {"reloadHint", "Restart Claude"}, {"supportsGroupToggle", true},
                                            {"skillsDir", ".claude/skills"}}));
  EXPECT_EQ(list["agentCatalog"][2]["configured"], false);

  // hosted.visibility and hosted.makePrivate: kept on this computer.
  EXPECT_EQ(ok("hosted.visibility", {{"skillId", "cloud-1"}}),
            (json{{"skillId", "cloud-1"}, {"visibility", "private"}, {"page", nullptr}}));
  EXPECT_EQ(ok("hosted.makePrivate", {{"skillId", "cloud-1"}})["visibility"], "private");
}

// library.list answers the same records whole and in reply parts, each frame written as the frame
// codec writes a value (compact, keys in ascending order), and a change shows in the next list.
TEST_F(Library, ListsAreTheSameWholeAndInPartsAndWrittenAsTheCodecWrites) {
  const std::string id = create("lint-buddy", {"claude"});
  create("notes");
  // These requests are written as raw frames, so the test hands out its own request ids. Inside
  // the lambda the name id means the request's number and hides the skill's id outside.
  std::uint64_t next_id = 1000;
  // Sends one request and collects "part" frames until a frame without one closes the reply, then
  // joins them. Frames are not matched by id, which works because a new request is sent only after
  // the previous reply has been read to its end.
  auto list = [&](json params) {
    const std::uint64_t id = next_id++;
    EXPECT_TRUE(write_frame(conn->socket.get(), {{"id", id}, {"method", "library.list"}, {"params", params}}));
    std::vector<json> parts;
    for (;;) {
      auto body = conn->inbox.read_text(conn->socket.get());
      if (!body) {
        // EXPECT and ADD_FAILURE stand here in place of ASSERT, because ASSERT leaves the function
        // with a plain return and this lambda has to return a json.
        ADD_FAILURE() << body.error().text;
        return json();
      }
      json frame = json::parse(*body);
      // Parsing and encoding again gives the codec's own form of the value. Comparing it with the
      // received text catches a stray blank or a different key order, which a comparison of parsed
      // values would miss.
      EXPECT_EQ(*encode_body(frame), *body);
      if (frame.contains("part")) {
        parts.push_back(frame["part"]);
        continue;
      }
      // The closing frame tells how many parts went before it. An answer sent whole may leave the
      // member out, which counts as 0 and matches the empty vector.
      EXPECT_EQ(frame.value("parts", 0u), parts.size());
      auto merged = merge_reply_parts(frame["result"], parts.size(), parts);
      EXPECT_TRUE(merged);
      return merged ? *merged : json();
    }
  };
  const json whole = list(json::object());
  EXPECT_EQ(whole["skills"].size(), 2u);
  EXPECT_EQ(list({{"parts", true}}), whole);
  EXPECT_EQ(list({{"parts", true}}), whole);  // again, from the records kept

  ok("library.rename", {{"id", id}, {"name", "lint-pal"}});
  // Asked in parts first, before any whole list follows the rename, so this form has to notice the
  // change by itself and cannot repeat the records it answered with earlier.
  const json renamed = list({{"parts", true}});
  EXPECT_EQ(renamed, list(json::object()));
  EXPECT_NE(renamed, whole);
  // Stays false both when the renamed skill is missing from the list and when it is listed under
  // its old folder name.
  bool found = false;
  for (const auto& s : renamed["skills"])
    if (s["id"] == id) found = s["installName"] == "lint-pal";
  EXPECT_TRUE(found);
}

// The file methods follow one another on a single skill, and the disk is checked between them.
// Later checks depend on earlier ones: the list of paths and the dropped folders only come out
// right if each save, rename and removal before them did.
TEST_F(Library, FileMethodsAnswerWhatTheCommandsRead) {
  const std::string id = create("notes");
  const std::string dir = skills() + "/notes";

  // A null expectedRevision says that the file must not exist yet. The references folder does not
  // exist either and is made on the way.
  json saved = ok("library.saveFile", {{"id", id}, {"path", "references/a.md"}, {"expectedRevision", nullptr},
                                       {"text", "# A\n"}});
  EXPECT_EQ(saved, (json{{"path", "references/a.md"}, {"revision", engine::text::sha256_hex("# A\n")}}));
  EXPECT_EQ(test::read_file(dir + "/references/a.md"), "# A\n");

  // The text is 4 bytes long ("#", a blank, "A", a line feed), so size and length are both 4, the
  // offset is 0 and complete is true.
  EXPECT_EQ(ok("library.readFile", {{"id", id}, {"path", "references/a.md"}}),
            (json{{"path", "references/a.md"}, {"size", 4}, {"offset", 0}, {"length", 4}, {"complete", true},
                  {"executable", false}, {"sha256", saved["revision"]}, {"text", "# A\n"}}));

  json again = ok("library.saveFile", {{"id", id}, {"path", "references/a.md"}, {"expectedRevision", saved["revision"]},
                                       {"text", "# A\nmore\n"}});
  EXPECT_EQ(again["revision"], engine::text::sha256_hex("# A\nmore\n"));

  // A script keeps its executable mark across saves and says so when read.
  ok("library.saveFile", {{"id", id}, {"path", "scripts/run.sh"}, {"expectedRevision", nullptr}, {"text", "echo 1\n"}});
  // The mark is set on disk, outside the engine, because nothing in the save's parameters carries
  // it. Since a save writes a new file and renames it into place, the mark would be lost unless it
  // were carried over.
  fs::permissions(dir + "/scripts/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  json script = ok("library.readFile", {{"id", id}, {"path", "scripts/run.sh"}});
  EXPECT_EQ(script["executable"], true);
  ok("library.saveFile", {{"id", id}, {"path", "scripts/run.sh"}, {"expectedRevision", script["sha256"]}, {"text", "echo 2\n"}});
  EXPECT_TRUE((fs::status(dir + "/scripts/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);

  // Rename moves the file and drops the folder it left empty.
  EXPECT_EQ(ok("library.renameFile", {{"id", id}, {"path", "references/a.md"}, {"newPath", "docs/b.md"}}),
            (json{{"path", "docs/b.md"}}));
  EXPECT_EQ(test::read_file(dir + "/docs/b.md"), "# A\nmore\n");
  // a.md was the one file in references, so the folder went with it. The same happens to docs
  // after removeFile below.
  EXPECT_FALSE(fs::exists(dir + "/references"));

  std::vector<std::string> paths;
  const json read = ok("library.read", {{"id", id}});
  for (auto& f : read["files"]) paths.push_back(f["path"]);
  // The files come sorted by path, and the order is part of the check. Capital "S" sorts before
  // the small letters in byte order, so SKILL.md leads.
  EXPECT_EQ(paths, (std::vector<std::string>{"SKILL.md", "docs/b.md", "scripts/run.sh"}));

  EXPECT_EQ(ok("library.removeFile", {{"id", id}, {"path", "docs/b.md"}}), (json{{"removed", "docs/b.md"}}));
  EXPECT_FALSE(fs::exists(dir + "/docs"));

  // An empty text is valid content and makes an empty file. It sits one folder deeper so that
  // removeFolder has a subtree to take away, not just run.sh.
  ok("library.saveFile", {{"id", id}, {"path", "scripts/more/x.sh"}, {"expectedRevision", nullptr}, {"text", ""}});
  EXPECT_EQ(ok("library.removeFolder", {{"id", id}, {"path", "scripts/"}}), (json{{"removed", "scripts/"}}));
  EXPECT_FALSE(fs::exists(dir + "/scripts"));
  EXPECT_TRUE(fs::exists(dir + "/SKILL.md"));

  // SKILL.md saved through the file method keeps its earlier version too.
  const std::string rev = revision(id);
  ok("library.saveFile", {{"id", id}, {"path", "SKILL.md"}, {"expectedRevision", rev}, {"text", "---\nname: notes\n---\n"}});
  const json revisions = ok("library.revisions", {{"id", id}})["revisions"];
  // Versions of other files carry a "path", those of SKILL.md do not. The earlier saves and
  // removals in this test left entries with a path, so counting those without one leaves the
  // single SKILL.md version.
  EXPECT_EQ(std::count_if(revisions.begin(), revisions.end(), [](const json& r) { return !r.contains("path"); }), 1);
}

TEST_F(Library, WhatAKilledSaveLeftIsNoPartOfTheSkillAndGoesAtTheNextStart) {
  const std::string id = create("notes");
  const std::string dir = skills() + "/notes";
  // Named as a save names the file it writes before renaming it into place: one left long ago by
  // a save that was killed, one of a save that may be going on right now.
  const std::string killed = dir + "/.SKILL.md.0123456789ab.tmp";
  // Both names follow one pattern: a dot, the file's name, twelve hexadecimal digits and .tmp. One
  // lies at the top of the skill and the other in a subfolder, so hiding them has to work at every
  // depth tried here.
  const std::string going_on = dir + "/references/.a.md.ba9876543210.tmp";
  fs::create_directories(dir + "/references");
  test::write_file(killed, "half a save");
  test::write_file(going_on, "a save going on");
  // Age is what separates the two files. This one is set five minutes back, while the other keeps
  // the time of its writing a moment ago.
  fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  auto paths = [](const json& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f["path"]);
    return out;
  };
  // While the engine runs, both are hidden from the list whatever their age; clearing away is a
  // separate matter, checked after the restart.
  EXPECT_EQ(paths(ok("library.read", {{"id", id}})["files"]), std::vector<std::string>{"SKILL.md"});
  // Nor is it part of a copy of the skill that goes elsewhere.
  json review = ok("review.importFolder", {{"path", dir}, {"name", "notes-copy"}, {"agents", json::array()}});
  EXPECT_EQ(paths(review["files"]), std::vector<std::string>{"SKILL.md"});
  // The leftovers are not even reported as ignored, so a person reviewing the import does not see
  // them.
  EXPECT_EQ(review["ignored"], json::array());

  // The next engine clears away what was left long ago.
  const auto pid = static_cast<pid_t>(conn->welcome.host_pid);
  // The pid was copied out beforehand, since resetting conn takes its welcome with it. SIGKILL
  // gives the engine no chance to tidy up on its way out, so a file that is gone later was cleared
  // by the engine that came next.
  conn.reset();
  ::kill(pid, SIGKILL);
  // Connecting before the old process is gone could reach it instead of a newly started engine.
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(pid); }));
  auto next = box.connect();
  ASSERT_TRUE(next) << next.error().describe();
  conn.emplace(std::move(next).value());
  EXPECT_EQ(paths(ok("library.read", {{"id", id}})["files"]), std::vector<std::string>{"SKILL.md"});
  EXPECT_FALSE(fs::exists(killed));
  // The fresh file survives the start, because removing it could pull it from under a save that
  // has yet to rename it into place.
  EXPECT_TRUE(fs::exists(going_on));
}

TEST_F(Library, EveryFileKeepsItsEarlierVersionAndADeletedOneACopy) {
  const std::string id = create("notes");
  // Saves through the file method and hands back the new revision, so that one save can feed the
  // next. Pass nullptr as expected for a file that must not exist yet.
  auto save = [&](const std::string& path, const std::string& text, json expected) {
    return ok("library.saveFile", {{"id", id}, {"path", path}, {"expectedRevision", expected}, {"text", text}})["revision"];
  };
  const json first = save("references/a.md", "# A\n", nullptr);
  save("references/a.md", "# A\nmore\n", first);
  save("scripts/run.sh", "echo 1\n", nullptr);
  ok("library.removeFile", {{"id", id}, {"path", "scripts/run.sh"}});
  save("drafts/x.md", "x\n", nullptr);
  ok("library.removeFolder", {{"id", id}, {"path", "drafts"}});

  // What the history lists, each read back: the file, whether it was deleted, and its text then.
  std::map<std::string, std::pair<bool, std::string>> kept;
  const json revisions = ok("library.revisions", {{"id", id}})["revisions"];
  for (const auto& r : revisions) {
    // SKILL.md is not saved in this test, and its versions are the ones without a path, so every
    // entry has to name its file.
    ASSERT_TRUE(r.contains("path")) << r.dump();
    const json read = ok("library.revision.read", {{"id", id}, {"revisionId", r["revisionId"]}});
    EXPECT_EQ(read["path"], r["path"]);
    // The "removed" member may be absent for a version that a later save replaced, and that is
    // taken as false.
    kept[r["path"]] = {r.value("removed", false), read.value("text", "")};
  }
  // a.md was saved twice, so its first text was kept when the second replaced it. The other two
  // were saved once, which keeps nothing; their copies come from the deletion, by file in one case
  // and by folder in the other.
  EXPECT_EQ(kept, (std::map<std::string, std::pair<bool, std::string>>{
                      {"references/a.md", {false, "# A\n"}}, {"scripts/run.sh", {true, "echo 1\n"}}, {"drafts/x.md", {true, "x\n"}}}));
  // Brought back as a person does, into the place where nothing stands now.
  save("scripts/run.sh", kept["scripts/run.sh"].second, nullptr);
  EXPECT_EQ(test::read_file(skills() + "/notes/scripts/run.sh"), "echo 1\n");
}

TEST_F(Library, ABinaryFileRoundTripsByteForByte) {
  const std::string id = create("assets");
  std::string bytes;
  // A fixed seed makes the same bytes on every run, as the standard defines the output of mt19937.
  std::mt19937 rng(7);
  // Starting with all 256 byte values guarantees a NUL and bytes such as 0xFF that cannot occur in
  // UTF-8, so the file cannot be answered as text.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  while (bytes.size() < 300 * 1024) bytes += static_cast<char>(rng() & 0xFF);

  json saved = ok("library.saveFile", {{"id", id}, {"path", "img/logo.png"}, {"expectedRevision", nullptr},
                                       {"base64", engine::text::base64_encode(bytes)}});
  EXPECT_EQ(test::read_file(skills() + "/assets/img/logo.png"), bytes);
  json read = ok("library.readFile", {{"id", id}, {"path", "img/logo.png"}});
  EXPECT_FALSE(read.contains("text"));
  EXPECT_EQ(engine::text::base64_decode(read["base64"].get<std::string>()).value(), bytes);
  // 300 KiB are 307200 bytes, which make 409600 characters of base64. That still goes in one
  // answer, unlike the files of the next test.
  EXPECT_EQ(read["complete"], true);
  EXPECT_EQ(read["length"], bytes.size());
  EXPECT_EQ(read["sha256"], saved["revision"]);
  EXPECT_EQ(read["sha256"], engine::text::sha256_hex(bytes));
}

TEST_F(Library, AFileLargerThanAFrameIsReadInPart) {
  const std::string id = create("big");
  // The text flag says which member must carry the content, text or base64. The sizes are chosen
  // so that no file can be answered whole.
  struct Case {
    std::string name;
    std::string content;
    bool text;
  } cases[] = {
      {"blob.bin", std::string(3 * 1024 * 1024, '\x01') + std::string(1, '\xff'), false},
      // Quotes take two bytes each in a frame; the cut must still fit.
      {"quotes.txt", std::string(1024 * 1024, '"') + "\xc3\xa9", true},
      {"accents.txt", [] { std::string s; while (s.size() < 2 * 1024 * 1024) s += "\xc3\xa9t\xc3\xa9 "; return s; }(), true},
  };
  for (const auto& c : cases) {
    test::write_file(skills() + "/big/" + c.name, c.content);
    // The plain call is used because the check needs largest_frame along with the result. The file
    // was written straight to disk, as a save would itself have to fit into a frame.
    Answer a = call("library.readFile", {{"id", id}, {"path", c.name}});
    ASSERT_TRUE(a.ok) << c.name << ": " << a.message;
    EXPECT_LE(a.largest_frame, kMaxFrameBody) << c.name;
    EXPECT_EQ(a.result["complete"], false) << c.name;
    // Size and hash describe the whole file even though the content is cut, so a reader can tell
    // how much is missing and what the full file must hash to.
    EXPECT_EQ(a.result["size"], c.content.size()) << c.name;
    EXPECT_EQ(a.result["sha256"], engine::text::sha256_hex(c.content)) << c.name;
    const std::size_t length = a.result["length"];
    // A lower bound keeps the engine from meeting the frame limit by answering with a uselessly
    // small piece.
    EXPECT_GT(length, 256u * 1024) << c.name;
    if (c.text) {
      ASSERT_TRUE(a.result.contains("text")) << c.name;
      // In accents.txt each "é" takes two bytes, so a cut can land inside one. The text must equal
      // the first length bytes of the file, which would fail if half a letter were sent and
      // replaced, or dropped but still counted.
      EXPECT_EQ(a.result["text"], c.content.substr(0, length)) << c.name;
    } else {
      // blob.bin is 3 MiB of 0x01 with a single 0xFF at the end. The part that is sent would pass
      // as text by itself, so base64 is expected on the strength of the whole file, not of the
      // piece.
      EXPECT_EQ(engine::text::base64_decode(a.result["base64"].get<std::string>()).value(), c.content.substr(0, length));
    }
  }
}

TEST_F(Library, StaleWritesAreRefusedAndChangeNothing) {
  const std::string id = create("guarded", {"claude"});
  const std::string dir = skills() + "/guarded";
  json note = ok("library.saveFile", {{"id", id}, {"path", "note.md"}, {"expectedRevision", nullptr}, {"text", "one\n"}});
  // The revision and the fingerprint below are taken before the outside edits and before Codex is
  // turned on. These outdated values are what the cases send.
  const std::string md_revision = revision(id);
  const std::string fingerprint = skill(id)["fingerprint"];
  // Someone edits both files outside Corvane after they were read.
  test::write_file(dir + "/note.md", "edited elsewhere\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  test::write_file(dir + "/SKILL.md", "---\nname: guarded\n---\nedited elsewhere\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // And another window turned Codex on, which gives the skill a new fingerprint.
  ok("library.agent.set", {{"id", id}, {"agent", "codex"}, {"enabled", true}});

  // Each case is a write that rests on an older view of the skill: old text, a file believed to be
  // new, a file that has gone, or an old fingerprint. All must fail with the same code, so a
  // client needs one way to handle them.
  struct Case {
    const char* what;
    std::string method;
    json params;
  } cases[] = {
      {"SKILL.md from an older read", "library.save", {{"id", id}, {"text", "mine"}, {"expectedRevision", md_revision}}},
      {"a file from an older read", "library.saveFile",
       {{"id", id}, {"path", "note.md"}, {"expectedRevision", note["revision"]}, {"text", "mine"}}},
      {"a new file over an existing one", "library.saveFile",
       {{"id", id}, {"path", "note.md"}, {"expectedRevision", nullptr}, {"base64", "bWluZQ=="}}},
      {"a file that is gone", "library.saveFile",
       {{"id", id}, {"path", "gone/x.md"}, {"expectedRevision", note["revision"]}, {"text", "mine"}}},
      {"an agent with an old fingerprint", "library.agent.set",
       {{"id", id}, {"agent", "claude"}, {"enabled", false}, {"expectedFingerprint", fingerprint}}},
      {"activation with an old fingerprint", "library.active.set",
       {{"id", id}, {"active", false}, {"expectedFingerprint", fingerprint}}},
  };
  for (const auto& c : cases) {
    // The snapshot covers the entire sandbox, not just the skill, so a refused write may not leave
    // a half-made folder, a temporary file or a history entry anywhere in it.
    const auto before = tree(box.dir().path());
    Answer a = call(c.method, c.params);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.code, "conflict") << c.what;
    EXPECT_EQ(tree(box.dir().path()), before) << c.what;
  }
  EXPECT_EQ(test::read_file(dir + "/note.md"), "edited elsewhere\n");
  // Neither the refused saves nor the edits made outside put anything into the history.
  EXPECT_EQ(ok("library.revisions", {{"id", id}})["revisions"].size(), 0u);
  // With the current revision and fingerprint the same writes go through.
  ok("library.save", {{"id", id}, {"text", "mine"}, {"expectedRevision", revision(id)}});
  // The fingerprint is read after the save above, as the argument is evaluated just before this
  // call.
  ok("library.active.set", {{"id", id}, {"active", false}, {"expectedFingerprint", skill(id)["fingerprint"]}});
}

TEST_F(Library, NameCollisionsAreRefused) {
  const std::string alpha = create("alpha");
  const std::string beta = create("beta", {"claude"});
  ok("library.saveFile", {{"id", beta}, {"path", "a.md"}, {"expectedRevision", nullptr}, {"text", "a"}});
  ok("library.saveFile", {{"id", beta}, {"path", "b.md"}, {"expectedRevision", nullptr}, {"text", "b"}});
  // Something of the user's own in Claude's folder under the name "gamma".
  fs::create_directories(claude("gamma"));
  // A skill whose front matter calls it "Delta" from the folder "epsilon".
  const std::string epsilon = create("epsilon");
  // Saving a different name in the front matter leaves the folder where it is, so this skill now
  // goes by two names: epsilon on disk and Delta in its text. The delta cases below depend on
  // that.
  ok("library.save", {{"id", epsilon},
                      {"text", "---\nname: Delta\ndescription: d\n---\n"},
                      {"expectedRevision", revision(epsilon)}});
  const std::string alpha_md = "---\nname: alpha\ndescription: a\n---\n";

  // The parameters, including revision(beta), are worked out once before the loop. They stay valid
  // for the later cases because a refused request changes nothing, which the loop checks after
  // each one.
  struct Case {
    std::string method;
    json params;
    const char* code;
  } cases[] = {
      {"library.create", {{"name", "Alpha"}, {"agents", json::array()}}, "name_taken"},
      {"library.create", {{"name", "gamma"}, {"agents", {"claude"}}}, "name_taken"},
      {"library.rename", {{"id", beta}, {"name", " ALPHA "}}, "name_taken"},
      {"library.rename", {{"id", beta}, {"name", "gamma"}}, "name_taken"},
      {"library.duplicate", {{"id", beta}, {"name", "alpha"}}, "name_taken"},
      {"library.duplicate", {{"id", alpha}, {"name", "beta"}, {"agents", json::array()}}, "name_taken"},
      {"library.rename", {{"id", beta}, {"name", "?!"}}, "invalid_name"},
      {"library.renameFile", {{"id", beta}, {"path", "a.md"}, {"newPath", "b.md"}}, "conflict"},
      // Names a skill goes by, not only its folder's, are taken.
      {"library.create", {{"name", "delta"}, {"agents", json::array()}}, "name_taken"},
      {"library.rename", {{"id", beta}, {"name", "Delta"}}, "name_taken"},
      {"library.duplicate", {{"id", alpha}, {"name", "delta"}}, "name_taken"},
      // Giving a skill another's name in its front matter.
      {"library.save", {{"id", beta}, {"text", alpha_md}, {"expectedRevision", revision(beta)}}, "name_taken"},
      {"library.save",
       {{"id", beta}, {"text", "---\nname: DELTA\ndescription: b\n---\n"}, {"expectedRevision", revision(beta)}},
       "name_taken"},
  };
  for (const auto& c : cases) {
    const auto before = tree(box.dir().path());
    Answer a = call(c.method, c.params);
    EXPECT_EQ(a.code, c.code) << c.method << " " << c.params.dump();
    EXPECT_EQ(tree(box.dir().path()), before) << c.method << " " << c.params.dump();
  }
  // Without Claude the name is free in the shared folder.
  EXPECT_EQ(ok("library.create", {{"name", "gamma"}, {"agents", json::array()}})["folder"], skills() + "/gamma");
  // A skill keeps its own name in another form, and the name it had when that was shared already.
  ok("library.save", {{"id", alpha}, {"text", "---\nname: Alpha\ndescription: a\n---\n"}, {"expectedRevision", revision(alpha)}});
  // A second skill called Alpha can arise only outside the engine, which would refuse to make one.
  // Listing takes it in, and from then on the name is shared.
  fs::create_directories(skills() + "/theta");
  test::write_file(skills() + "/theta/SKILL.md", "---\nname: Alpha\ndescription: t\n---\n");
  ok("library.list");  // takes the folder in
  // The text changes but the name does not, so the save passes although theta goes by Alpha too.
  // Refusing it would leave the person unable to edit a skill that was already there.
  ok("library.save", {{"id", alpha}, {"text", "---\nname: Alpha\ndescription: edited\n---\n"}, {"expectedRevision", revision(alpha)}});
}

TEST_F(Library, RemovedSkillsCanBeRestored) {
  const std::string id = create("keeper", {"claude", "codex"});
  ok("library.save", {{"id", id}, {"text", "---\nname: keeper\n---\nv2\n"}, {"expectedRevision", revision(id)}});
  // Taken after the save, so the restored folder has to hold the v2 text and not the one the skill
  // was created with.
  const auto files = tree(skills() + "/keeper");

  // The removal has an id of its own, separate from the skill's. Restoring needs this one, and
  // removing the same skill again gives another.
  const std::string removed = ok("library.remove", {{"id", id}})["removedId"];
  EXPECT_FALSE(fs::exists(skills() + "/keeper"));
  EXPECT_FALSE(fs::is_symlink(claude("keeper")));
  EXPECT_FALSE(fs::is_symlink(codex("keeper")));
  EXPECT_TRUE(skill(id).is_null());
  EXPECT_EQ(call("library.read", {{"id", id}}).code, "not_found");

  json items = ok("library.removed")["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["removedId"], removed);
  EXPECT_EQ(items[0]["name"], "keeper");
  EXPECT_EQ(items[0]["id"], id);
  EXPECT_EQ(items[0]["folder"], skills() + "/keeper");
  EXPECT_EQ(items[0]["reason"], "manual");
  EXPECT_TRUE(items[0]["cloudSkillId"].is_null());
  // removedAt is in seconds, unlike the savedAt of a version, hence the division by 1000. The
  // tolerance is a minute.
  EXPECT_NEAR(items[0]["removedAt"].get<double>(), engine::stamps::now_ms() / 1000.0, 60);

  EXPECT_EQ(ok("library.restore", {{"removedId", removed}}), (json{{"id", id}, {"folder", skills() + "/keeper"}}));
  EXPECT_EQ(tree(skills() + "/keeper"), files);
  EXPECT_EQ(link_target(claude("keeper")), skills() + "/keeper");
  EXPECT_EQ(link_target(codex("keeper")), skills() + "/keeper");
  // The version kept by the save before the removal is still there, so the history goes and
  // returns with the skill.
  EXPECT_EQ(ok("library.revisions", {{"id", id}})["revisions"].size(), 1u);
  EXPECT_TRUE(ok("library.removed")["items"].empty());
  // A removal can be restored once; after that its id is no longer known.
  EXPECT_EQ(call("library.restore", {{"removedId", removed}}).code, "not_found");

  // A skill of the same name came meanwhile: the restored one takes the next free name.
  const std::string again = ok("library.remove", {{"id", id}})["removedId"];
  create("keeper");
  json back = ok("library.restore", {{"removedId", again}});
  // The folder keeper is occupied, so the skill comes back as keeper-2. Its front matter name
  // follows the folder, while the v2 body stays as it was.
  EXPECT_EQ(back["folder"], skills() + "/keeper-2");
  EXPECT_EQ(test::read_file(skills() + "/keeper-2/SKILL.md"), "---\nname: keeper-2\n---\nv2\n");
}

TEST_F(Library, AgentLinksAppearAndDisappearOnDisk) {
  const std::string id = create("linked", {"claude"});
  const std::string folder = skills() + "/linked";
  EXPECT_EQ(link_target(claude("linked")), folder);

  json on = ok("library.agent.set", {{"id", id}, {"agent", "codex"}, {"enabled", true},
                                     {"expectedFingerprint", skill(id)["fingerprint"]}});
  EXPECT_EQ(link_target(codex("linked")), folder);
  // The answer carries the fingerprint after the change, so a caller can go on to its next write
  // without listing again.
  EXPECT_EQ(on["fingerprint"], skill(id)["fingerprint"]);
  ok("library.agent.set", {{"id", id}, {"agent", "claude"}, {"enabled", false}});
  EXPECT_TRUE(absent(claude("linked")));
  EXPECT_EQ(skill(id)["agents"], json::array({"codex"}));

  // Inactive: no agent sees it, not even one that reads the shared folder.
  json off = ok("library.active.set", {{"id", id}, {"active", false}, {"expectedFingerprint", skill(id)["fingerprint"]}});
  // Turning a skill off takes its folder out of the shared place instead of only removing links,
  // because an agent that reads that place directly needs no link. The record's folder then says
  // where the files are now, as checked below.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::is_symlink(codex("linked")));
  json record = skill(id);
  EXPECT_EQ(record["active"], false);
  EXPECT_EQ(record["fingerprint"], off["fingerprint"]);
  EXPECT_EQ(record["agents"], json::array());
  EXPECT_EQ(record["agentAvailability"]["codex"]["state"], "off");
  // While the skill is inactive its agents cannot be switched one by one.
  EXPECT_EQ(record["agentAvailability"]["codex"]["canChange"], false);
  EXPECT_TRUE(fs::exists(std::string(record["folder"]) + "/SKILL.md"));
  EXPECT_EQ(ok("library.read", {{"id", id}})["files"].size(), 1u);

  ok("library.active.set", {{"id", id}, {"active", true}, {"expectedFingerprint", off["fingerprint"]}});
  // Activation brings back the links the skill had when it was turned off. Codex was on then;
  // Claude had been switched off before, so it stays without one.
  EXPECT_EQ(link_target(codex("linked")), folder);
  EXPECT_FALSE(fs::is_symlink(claude("linked")));
  EXPECT_EQ(skill(id)["active"], true);

  // One agent for all active skills: already on, switched, and one whose name is taken there.
  const std::string other = create("other");
  const std::string blocked = create("blocked");
  const std::string sleeping = create("sleeping");
  ok("library.active.set", {{"id", sleeping}, {"active", false}});
  // A real folder under the name the link would need. The engine may not replace it, which makes
  // this skill the one that is skipped.
  fs::create_directories(claude("blocked"));
  ok("library.agent.set", {{"id", id}, {"agent", "claude"}, {"enabled", true}});
  // Four skills take part: linked is on already and is counted, other gets its link, blocked is
  // skipped, and the inactive sleeping appears in none of the three groups.
  json all = ok("library.agent.setAll", {{"agent", "claude"}, {"enabled", true}, {"includeGroups", true}});
  EXPECT_EQ(all["agent"], "claude");
  EXPECT_EQ(all["enabled"], true);
  EXPECT_EQ(all["alreadyInState"], 1);
  EXPECT_EQ(all["changed"], json::array({{{"id", other}, {"name", "other"}}}));
  ASSERT_EQ(all["skipped"].size(), 1u);
  EXPECT_EQ(all["skipped"][0]["id"], blocked);
  EXPECT_EQ(link_target(claude("other")), skills() + "/other");
  EXPECT_FALSE(fs::is_symlink(claude("sleeping")));

  json none = ok("library.agent.setAll", {{"agent", "claude"}, {"enabled", false}, {"includeGroups", false}});
  // Linked and other lose their links. Blocked had none, so it is not among the changed ones.
  EXPECT_EQ(none["changed"].size(), 2u);
  EXPECT_FALSE(fs::is_symlink(claude("linked")));
  EXPECT_FALSE(fs::is_symlink(claude("other")));
  EXPECT_TRUE(fs::is_directory(claude("blocked")));  // the user's own folder stays
}

TEST_F(Library, PathsThatLeaveTheSkillAreRefusedWithNothingChanged) {
  const std::string id = create("fenced");
  const std::string dir = skills() + "/fenced";
  const std::string outside = box.dir() / "outside";
  fs::create_directories(outside);
  test::write_file(outside + "/secret.txt", "secret");
  // Two ways out of the skill that a check of the path's text alone cannot see: a link to a file
  // and a link to a folder, both with harmless names.
  fs::create_symlink(outside + "/secret.txt", dir + "/outlink");
  fs::create_directory_symlink(outside, dir + "/outdir");
  ok("library.saveFile", {{"id", id}, {"path", "notes.md"}, {"expectedRevision", nullptr}, {"text", "n"}});
  // The correct hash of the target is sent when saving over outlink, so the write cannot be turned
  // down for a stale revision; the path itself has to be the reason.
  const std::string secret_sha = engine::text::sha256_hex("secret");

  struct Case {
    std::string method;
    json params;
  } cases[] = {
      {"library.readFile", {{"path", "../../../outside/secret.txt"}}},
      {"library.readFile", {{"path", "/etc/passwd"}}},
      {"library.readFile", {{"path", "outlink"}}},
      {"library.readFile", {{"path", "outdir/secret.txt"}}},
      {"library.readFile", {{"path", "./notes.md"}}},
      {"library.readFile", {{"path", ""}}},
      {"library.saveFile", {{"path", "../escape.txt"}, {"expectedRevision", nullptr}, {"text", "x"}}},
      {"library.saveFile", {{"path", "a/../../escape.txt"}, {"expectedRevision", nullptr}, {"text", "x"}}},
      {"library.saveFile", {{"path", "/tmp/escape.txt"}, {"expectedRevision", nullptr}, {"text", "x"}}},
      {"library.saveFile", {{"path", "outdir/new.txt"}, {"expectedRevision", nullptr}, {"text", "x"}}},
      {"library.saveFile", {{"path", "outdir/deeper/new.txt"}, {"expectedRevision", nullptr}, {"text", "x"}}},
      {"library.saveFile", {{"path", "outlink"}, {"expectedRevision", secret_sha}, {"text", "x"}}},
      {"library.removeFile", {{"path", "outlink"}}},
      {"library.removeFile", {{"path", "outdir/secret.txt"}}},
      {"library.removeFile", {{"path", "../fenced/notes.md"}}},
      {"library.renameFile", {{"path", "outlink"}, {"newPath", "inside.txt"}}},
      {"library.renameFile", {{"path", "outdir/secret.txt"}, {"newPath", "inside.txt"}}},
      {"library.renameFile", {{"path", "notes.md"}, {"newPath", "../notes.md"}}},
      {"library.renameFile", {{"path", "notes.md"}, {"newPath", "/tmp/notes.md"}}},
      {"library.renameFile", {{"path", "notes.md"}, {"newPath", "outdir/notes.md"}}},
      {"library.removeFolder", {{"path", "outdir"}}},
      {"library.removeFolder", {{"path", "outdir/"}}},
      {"library.removeFolder", {{"path", "../"}}},
      {"library.removeFolder", {{"path", "/"}}},
  };
  for (auto& c : cases) {
    json params = c.params;
    // The id is the same for all cases and is added to a copy here, which keeps the table down to
    // the paths.
    params["id"] = id;
    const auto before = tree(box.dir().path());
    Answer a = call(c.method, params);
    EXPECT_FALSE(a.ok) << c.method << " " << params.dump();
    // The code must be invalid_path even where the target does not exist or is a folder, so the
    // path is judged before anything is looked up behind it.
    EXPECT_EQ(a.code, "invalid_path") << c.method << " " << params.dump() << ": " << a.message;
    EXPECT_EQ(tree(box.dir().path()), before) << c.method << " " << params.dump();
  }
  EXPECT_EQ(test::read_file(outside + "/secret.txt"), "secret");
}

TEST_F(Library, MalformedRequestsAreRefusedWithNothingChanged) {
  const std::string id = create("plain");
  // The table separates kinds of refusal: a missing or wrongly typed member is invalid_params, a
  // well-formed name of something unknown is not_found, and an agent that cannot be switched is
  // agent_fixed. SKILL.md always exists, so library.save takes no null revision, though saveFile
  // does for a new file.
  struct Case {
    std::string method;
    json params;
    const char* code;
  } cases[] = {
      {"library.read", json::object(), "invalid_params"},
      {"library.read", {{"id", 5}}, "invalid_params"},
      {"library.save", {{"id", id}, {"text", "x"}}, "invalid_params"},
      {"library.save", {{"id", id}, {"text", "x"}, {"expectedRevision", nullptr}}, "invalid_params"},
      {"library.create", {{"name", "x"}}, "invalid_params"},
      {"library.create", {{"name", "x"}, {"agents", {1}}}, "invalid_params"},
      {"library.create", {{"name", "x"}, {"agents", {"claude", "vim"}}}, "not_found"},
      {"library.create", {{"name", "--"}, {"agents", json::array()}}, "invalid_name"},
      {"library.duplicate", {{"id", id}, {"name", "y"}, {"agents", "claude"}}, "invalid_params"},
      {"library.agent.set", {{"id", id}, {"agent", "claude"}, {"enabled", "yes"}}, "invalid_params"},
      {"library.agent.set", {{"id", id}, {"agent", "vim"}, {"enabled", true}}, "not_found"},
      {"library.agent.set", {{"id", id}, {"agent", "cursor"}, {"enabled", false}}, "agent_fixed"},
      {"library.agent.setAll", {{"agent", "cursor"}, {"enabled", true}}, "agent_fixed"},
      {"library.active.set", {{"id", id}}, "invalid_params"},
      {"library.saveFile", {{"id", id}, {"path", "a.txt"}, {"expectedRevision", nullptr}}, "invalid_params"},
      {"library.saveFile", {{"id", id}, {"path", "a.txt"}, {"text", "a"}, {"base64", "YQ=="}}, "invalid_params"},
      {"library.saveFile", {{"id", id}, {"path", "a.txt"}, {"base64", "not base64!"}}, "invalid_params"},
      {"library.removeFile", {{"id", id}, {"path", "SKILL.md"}}, "invalid_path"},
      {"library.renameFile", {{"id", id}, {"path", "SKILL.md"}, {"newPath", "README.md"}}, "invalid_path"},
      {"library.read", {{"id", "skill-0000"}}, "not_found"},
      {"library.readFile", {{"id", id}, {"path", "missing.md"}}, "not_found"},
      {"library.removeFolder", {{"id", id}, {"path", "SKILL.md"}}, "invalid_path"},
      {"library.revision.read", {{"id", id}, {"revisionId", "../../index"}}, "not_found"},
      {"library.restore", {{"removedId", "removed-../../x"}}, "not_found"},
      {"hosted.visibility", json::object(), "invalid_params"},
  };
  for (const auto& c : cases) {
    const auto before = tree(box.dir().path());
    Answer a = call(c.method, c.params);
    EXPECT_EQ(a.code, c.code) << c.method << " " << c.params.dump();
    // The code is for programs; a person needs words too, so an empty message counts as a failure.
    EXPECT_FALSE(a.message.empty()) << c.method;
    EXPECT_EQ(tree(box.dir().path()), before) << c.method << " " << c.params.dump();
  }
}

// New folders get the names the add-skill wizard shows (Unicode letters and numbers kept, the rest
// one "-"); a folder that already has its name keeps it.
TEST_F(Library, NewFoldersAreNamedAsTheWizardShowsThem) {
  const std::string japanese = "\u65e5\u672c\u8a9e\u30e1\u30e2";
  const std::string memo = ok("library.create", {{"name", japanese}, {"agents", {"claude"}}})["id"];
  EXPECT_TRUE(fs::is_regular_file(skills() + "/" + japanese + "/SKILL.md"));
  EXPECT_EQ(link_target(claude(japanese)), skills() + "/" + japanese);
  const std::string cafe = ok("library.create", {{"name", "Caf\u00e9 notes"}, {"agents", json::array()}})["id"];
  // "Café notes" becomes café-notes: the accented letter is kept, the capital is lowered and the
  // blank turns into "-".
  EXPECT_EQ(skill(cafe)["folder"], skills() + "/caf\u00e9-notes");

  // A run of separators shrinks to one, so a--b is stored as a-b. The folder old--style further
  // down shows that this applies to new names and not to existing folders.
  EXPECT_EQ(ok("library.duplicate", {{"id", cafe}, {"name", "a--b"}})["folder"], skills() + "/a-b");
  // Lowering works beyond ASCII as well: "Ü" becomes "ü".
  EXPECT_EQ(ok("library.rename", {{"id", memo}, {"name", "\u00dcber Uns"}})["folder"], skills() + "/\u00fcber-uns");
  EXPECT_NE(test::read_file(skills() + "/\u00fcber-uns/SKILL.md").find("\nname: \u00fcber-uns\n"), std::string::npos);

  // Imports too.
  const std::string source = box.dir() / "source";
  fs::create_directories(source);
  test::write_file(source + "/SKILL.md", "---\nname: Source\n---\n");
  // The review only proposes the import and already names the slug. The folder is made by
  // operation.apply, which finds the review by its token.
  json review = ok("review.importFolder", {{"path", source}, {"name", "R\u00e9sum\u00e9 Helper"}, {"agents", json::array()}});
  EXPECT_EQ(review["slug"], "r\u00e9sum\u00e9-helper");
  EXPECT_EQ(ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["folder"], skills() + "/r\u00e9sum\u00e9-helper");

  // A folder made outside under an older rule keeps its name, removed and restored as well.
  fs::create_directories(skills() + "/old--style");
  test::write_file(skills() + "/old--style/SKILL.md", "---\nname: old--style\n---\n");
  std::string old_id;
  const json listed = ok("library.list");
  for (const auto& s : listed["skills"])
    if (s["folder"] == skills() + "/old--style") old_id = s["id"];
  // A fatal check, because the removal and restore that follow make no sense with an empty id.
  ASSERT_FALSE(old_id.empty());
  const std::string removed = ok("library.remove", {{"id", old_id}})["removedId"];
  EXPECT_EQ(ok("library.restore", {{"removedId", removed}})["folder"], skills() + "/old--style");
  // An emoji is neither a letter nor a number, so nothing remains to build a folder name from.
  EXPECT_EQ(call("library.create", {{"name", "\U0001F600"}, {"agents", json::array()}}).code, "invalid_name");
}

// A SKILL.md whose bytes are not UTF-8 reads with U+FFFD in their place; no save may write those
// over the bytes, while the file read answers it as content that is not text.
TEST_F(Library, ASkillMdThatIsNotUtf8KeepsItsBytes) {
  const std::string id = create("latin");
  // 0xE9 is "é" in Latin-1. In UTF-8 it opens a sequence of three bytes, and the blank after it
  // cannot continue one, so the file is not valid UTF-8.
  const std::string bytes = "---\nname: latin\n---\nCaf\xE9 au lait\n";
  test::write_file(skills() + "/latin/SKILL.md", bytes);
  json read = ok("library.read", {{"id", id}});
  const std::string shown = read["text"];
  EXPECT_NE(shown.find("Caf\uFFFD au lait"), std::string::npos);
  // The revision is taken from the bytes on disk, not from the text shown. Hashing the shown text
  // would give another value, as it holds U+FFFD where the file has 0xE9.
  EXPECT_EQ(read["revision"], engine::text::sha256_hex(bytes));

  // An edit is refused and leaves the bytes; the same text again is no change at all.
  Answer edited = call("library.save", {{"id", id}, {"text", shown + "more\n"}, {"expectedRevision", read["revision"]}});
  // The revision sent was current, so this is not a conflict. Writing the edited text would have
  // put U+FFFD in place of the original byte for good.
  EXPECT_EQ(edited.code, "not_text");
  EXPECT_EQ(test::read_file(skills() + "/latin/SKILL.md"), bytes);
  EXPECT_EQ(ok("library.save", {{"id", id}, {"text", shown}, {"expectedRevision", read["revision"]}})["revision"],
            read["revision"]);
  EXPECT_EQ(test::read_file(skills() + "/latin/SKILL.md"), bytes);
  EXPECT_TRUE(ok("library.revisions", {{"id", id}})["revisions"].empty());

  json file = ok("library.readFile", {{"id", id}, {"path", "SKILL.md"}});
  EXPECT_FALSE(file.contains("text"));
  EXPECT_EQ(engine::text::base64_decode(file["base64"].get<std::string>()).value(), bytes);
}

TEST_F(Library, FoldersAddedOutsideBecomeSkills) {
  fs::create_directories(skills() + "/handmade/refs");
  test::write_file(skills() + "/handmade/SKILL.md", "---\nname: Handmade\ndescription: \"Made: by hand\"\n---\n");
  test::write_file(skills() + "/handmade/refs/a.md", "a");
  fs::create_directories(skills() + "/not-a-skill");  // no SKILL.md
  json skills_now = ok("library.list")["skills"];
  ASSERT_EQ(skills_now.size(), 1u);
  EXPECT_EQ(skills_now[0]["name"], "Handmade");
  // The quotes around the description are syntax and are dropped, while the colon inside them
  // belongs to the value.
  EXPECT_EQ(skills_now[0]["summary"], "Made: by hand");
  // The name comes from the front matter, the installName from the folder, and the two may differ.
  EXPECT_EQ(skills_now[0]["installName"], "handmade");
  // The id holds across calls and across a restart of the engine.
  const std::string id = skills_now[0]["id"];
  EXPECT_EQ(ok("library.read", {{"id", id}})["files"].size(), 2u);
  conn.reset();
  ::kill(static_cast<pid_t>(box.pids.back()), SIGTERM);
  // The old engine must be gone before connecting again, or the id below could come from its
  // memory and prove nothing about what was stored.
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(box.pids.back()); }));
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  conn.emplace(std::move(c).value());
  // The folder was made by hand and holds no id, so the engine must have kept the pairing of
  // folder and id itself.
  EXPECT_EQ(ok("library.list")["skills"][0]["id"], id);
}

// A skill folder renamed outside Corvane stays the same skill under its new name, with its agents'
// links moved along; a folder deleted outside leaves no link behind that leads nowhere.
TEST_F(Library, AFolderRenamedOutsideKeepsItsSkillAndItsLinks) {
  const std::string id = create("deploy", {"claude", "codex"});
  const std::string gone = create("gone", {"claude"});
  // Two folders vanish and one appears between two calls. The new one has to be recognised as
  // deploy, and gone must not be mistaken for it.
  fs::rename(skills() + "/deploy", skills() + "/ship");
  fs::remove_all(skills() + "/gone");

  const json list = ok("library.list")["skills"];
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["installName"], "ship");
  EXPECT_EQ(list[0]["agents"], json({"claude", "codex"}));
  EXPECT_EQ(link_target(claude("ship")), skills() + "/ship");
  EXPECT_EQ(link_target(codex("ship")), skills() + "/ship");
  for (const std::string& link : {claude("deploy"), codex("deploy"), claude("gone")}) EXPECT_TRUE(absent(link)) << link;
  EXPECT_EQ(ok("library.read", {{"id", id}})["files"].size(), 1u);
  // The deleted folder's skill is no longer known by its id, while the renamed one still reads
  // under its own.
  EXPECT_EQ(refused("library.read", {{"id", gone}}), "not_found");
}

// Renamed while the engine was not looking (it started again since, and another folder came at the
// same time): the folder's SKILL.md still goes by the old folder's name, so it is the same skill
// and its agents follow it, where it used to drop out of every agent. A link written by hand with a
// relative path follows it as well.
TEST_F(Library, AFolderRenamedWhileTheEngineWasStoppedKeepsItsAgents) {
  const std::string id = create("deploy", {"claude", "codex"});
  fs::remove(codex("deploy"));
  // The path is relative to the folder holding the link: from home/.codex/skills two steps up lead
  // to home, then down to .agents/skills/deploy.
  fs::create_symlink("../../.agents/skills/deploy", codex("deploy"));
  conn.reset();
  ::kill(static_cast<pid_t>(box.pids.back()), SIGTERM);
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(box.pids.back()); }));
  fs::rename(skills() + "/deploy", skills() + "/ship");
  // With a second new folder present, "the only one that appeared" is no answer, so the match has
  // to rest on what SKILL.md says.
  fs::create_directories(skills() + "/notes");
  test::write_file(skills() + "/notes/SKILL.md", "---\nname: notes\n---\n");
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  conn.emplace(std::move(c).value());

  // The first library call after the restart, with no list before it, so the moved links must be
  // in order by the time health is answered.
  const json health = ok("library.setupHealth");
  EXPECT_EQ(health["healthy"], true) << health.dump();
  EXPECT_EQ(skill(id)["agents"], json({"claude", "codex"}));
  EXPECT_EQ(link_target(claude("ship")), skills() + "/ship");
  EXPECT_EQ(link_target(codex("ship")), skills() + "/ship");
  EXPECT_TRUE(absent(claude("deploy")));
  EXPECT_TRUE(absent(codex("deploy")));
}

// Links this library never made for a folder it never saw (another tool's, or a person's) lead
// nowhere once the folder is renamed: the health check names them, and recovery puts the agents
// back on the skill under its new folder name and removes the dead links; a dead link that leads
// outside the shared skills folder is someone else's and stays.
TEST_F(Library, RecoveryMendsTheLinksARenamedFolderLeftLeadingNowhere) {
  fs::create_directories(skills() + "/deploy");
  test::write_file(skills() + "/deploy/SKILL.md", "---\nname: deploy\n---\n");
  fs::create_directories(home + "/.claude/skills");
  fs::create_directories(home + "/.codex/skills");
  fs::create_symlink(skills() + "/deploy", claude("deploy"));
  fs::create_symlink("../../.agents/skills/deploy", codex("deploy"));
  fs::create_symlink("/elsewhere/tool", codex("tool"));
  // Renamed before any library method was called, so the engine has no record of deploy to follow.
  fs::rename(skills() + "/deploy", skills() + "/ship");

  const json sick = ok("library.setupHealth");
  EXPECT_EQ(sick["healthy"], false);
  ASSERT_EQ(sick["findings"].size(), 2u) << sick.dump();
  // Findings come one per agent, Claude first. Codex lists tool as well: a dead link is reported
  // wherever it leads, though recovery will not remove each of them.
  EXPECT_EQ(sick["findings"][0]["links"], json({"deploy"}));
  EXPECT_EQ(sick["findings"][0]["message"], "Claude skills folder has 1 link to skills that are gone: deploy.");
  EXPECT_EQ(sick["findings"][1]["links"], json({"deploy", "tool"}));

  const json run = ok("recovery.run");
  // The two deploy links. The third dead link, tool, points outside the shared folder and is
  // checked to be still there.
  EXPECT_EQ(run["links"]["removed"].size(), 2u) << run.dump();
  EXPECT_EQ(link_target(claude("ship")), skills() + "/ship");
  EXPECT_EQ(link_target(codex("ship")), skills() + "/ship");
  EXPECT_TRUE(absent(claude("deploy")));
  EXPECT_TRUE(absent(codex("deploy")));
  EXPECT_EQ(link_target(codex("tool")), "/elsewhere/tool");

  // The foreign dead link would keep the health check from passing, so the test takes it away
  // itself, as its owner would.
  fs::remove(codex("tool"));
  const json well = ok("library.setupHealth");
  EXPECT_EQ(well["healthy"], true) << well.dump();
  EXPECT_EQ(ok("library.list")["skills"][0]["agents"], json({"claude", "codex"}));
}

TEST_F(Library, EveryChangeMovesTheEventCursor) {
  // Asking for the snapshot must not move the cursor itself, or none of the sums below would come
  // out.
  auto cursor = [&] { return ok("status.snapshot")["eventCursor"].get<std::uint64_t>(); };
  const std::uint64_t start = cursor();
  const std::string id = create("counted");
  // One change moves the cursor by exactly one, even though creating a skill writes a folder and a
  // file.
  EXPECT_EQ(cursor(), start + 1);
  ok("library.read", {{"id", id}});
  ok("library.list");
  EXPECT_EQ(cursor(), start + 1);
  call("library.save", {{"id", id}, {"text", "x"}, {"expectedRevision", "stale"}});
  EXPECT_EQ(cursor(), start + 1);  // a refused write is no change
  ok("library.save", {{"id", id}, {"text", "x"}, {"expectedRevision", revision(id)}});
  EXPECT_EQ(cursor(), start + 2);
}

// The watcher with the system's change notification, and with the walk that stands in where the
// system has none; either way on a clock the test moves.
class LibraryWatch : public ::testing::TestWithParam<bool> {
 protected:
  // The engine runs inside the test process here, which gives access to its settings and its
  // clock. The skill is created before the subscription, and events travel on a second connection
  // so that they do not mix with the answers to calls.
  void SetUp() override {
    home = box.dir() / "home";
    fs::create_directories(home + "/.claude");
    box.options.library_home = home;
    engine::Settings settings;
    // The test parameter picks the watcher: true walks the folders, false uses the system's
    // notification.
    settings.watch_by_walking = GetParam();
    settings.account_store = box.dir() / "service";
    host.emplace(box.options, settings);
    auto c = host->connect();
    ASSERT_TRUE(c) << c.error().describe();
    conn.emplace(std::move(c).value());
    id = call("library.create", {{"name", "watched"}, {"agents", json::array({"claude"})}}).result.value("id", "");
    ASSERT_TRUE(call("library.list", {{"watched", true}}).ok);
    auto s = host->connect();
    ASSERT_TRUE(s) << s.error().describe();
    stream.emplace(std::move(s).value());
    ASSERT_TRUE(engine_request(*stream, "events.subscribe", json::object()));
  }

  Answer call(const std::string& method, json params = json::object()) { return test::call(*conn, method, std::move(params)); }

  // The kinds of the events that arrive until `enough` says so, heartbeats left out. Whenever the
  // stream is quiet the clock moves on a little (the walk's interval), as time would.
  std::vector<std::string> events_until(const std::function<bool(const std::vector<std::string>&)>& enough,
                                        int quiet_rounds = 400) {
    std::vector<std::string> kinds;
    // The loop ends when enough is satisfied or after quiet_rounds polls without a frame, counted
    // in total and not in a row. With the default of 400 that is about 2 seconds of real waiting
    // and 200 seconds on the engine's clock.
    for (int quiet = 0; quiet < quiet_rounds && !enough(kinds);) {
      pollfd p{stream->socket.get(), POLLIN, 0};
      // The inbox is asked first, because a frame already read into it no longer makes the socket
      // readable and poll alone would wait in vain.
      if (stream->inbox.pending() == 0 && ::poll(&p, 1, 5) <= 0) {
        host->clock.advance(std::chrono::milliseconds(500));
        ++quiet;
        continue;
      }
      auto frame = stream->inbox.read(stream->socket.get());
      // A stream that fails or closes ends the wait, and the kinds gathered so far are returned
      // for the caller to judge.
      if (!frame) break;
      const std::string kind = frame->value("event", "");
      if (kind != "heartbeat") kinds.push_back(kind);
    }
    return kinds;
  }
  // Serves both as the condition to stop waiting and as the check afterwards, since events_until
  // also returns when it runs out of rounds.
  static bool has_change(const std::vector<std::string>& kinds) {
    return std::count(kinds.begin(), kinds.end(), "library.changed") > 0;
  }

  // Members are destroyed in reverse order, so the two connections close first, then the engine
  // stops, and the sandbox goes last. Moving them around would break that.
  EngineSandbox box;
  std::string home, id;
  std::optional<test::InProcessHost> host;
  std::optional<EngineConnection> conn, stream;
};

TEST_P(LibraryWatch, ChangesMadeOutsideTheEngineReachASubscriber) {
  // The engine's own change is one event, not one more from the watcher.
  ASSERT_TRUE(call("library.saveFile", {{"id", id}, {"path", "a.md"}, {"expectedRevision", nullptr}, {"text", "a"}}).ok);
  // The condition is never met, so this listens for all 20 quiet rounds, in which the clock moves
  // 10 seconds. A late second event for the same write would show up in that time.
  EXPECT_EQ(events_until([](auto&) { return false; }, 20), std::vector<std::string>{"library.saveFile"});

  // An editor saving a file, and a skill folder dropped in by hand.
  test::write_file(home + "/.agents/skills/watched/a.md", "changed in an editor");
  EXPECT_TRUE(has_change(events_until(has_change)));
  // The folder and its SKILL.md arrive as two steps, so the check asks for at least one change and
  // not for an exact number.
  fs::create_directories(home + "/.agents/skills/dropped");
  test::write_file(home + "/.agents/skills/dropped/SKILL.md", "---\nname: dropped\n---\n");
  EXPECT_TRUE(has_change(events_until(has_change)));
  // A link removed from an agent's folder.
  fs::remove(home + "/.claude/skills/watched");
  // The skill's own files are untouched here, so the agents' folders must be watched along with
  // the shared one.
  EXPECT_TRUE(has_change(events_until(has_change)));
}

TEST_P(LibraryWatch, ABurstOfWritesIsAFewEvents) {
  fs::create_directories(home + "/.agents/skills/watched/notes");
  // A hundred writes go to ten files, each written ten times, since i % 10 picks the name.
  for (int i = 0; i < 100; ++i)
    test::write_file(home + "/.agents/skills/watched/notes/" + std::to_string(i % 10) + ".md", std::to_string(i));
  // Everything that follows, until the stream has been quiet for a good while.
  const auto kinds = events_until([](auto&) { return false; }, 40);
  const auto changes = std::count(kinds.begin(), kinds.end(), "library.changed");
  EXPECT_GE(changes, 1);
  // Some leeway, as the writes may fall across more than one round of the watcher. What must not
  // happen is an event for each write or each file.
  EXPECT_LE(changes, 3);
}

TEST_P(LibraryWatch, ASkillChangedOutsideListsFreshOnTheNextCall) {
  // Lists over the plain connection and picks the watched skill; null if it is missing. Unlike the
  // call in SetUp, it does not pass "watched".
  auto listed = [&] {
    const json list = call("library.list").result;
    for (const auto& s : list["skills"])
      if (s["id"] == id) return s;
    return json();
  };
  EXPECT_EQ(listed()["agents"], json::array({"claude"}));
  // Right after the writes, before any watcher could have told of them.
  test::write_file(home + "/.agents/skills/watched/SKILL.md", "---\nname: Renamed outside\ndescription: New words\n---\n");
  fs::remove(home + "/.claude/skills/watched");
  // The clock has not been moved since the writes, so the list has to look at the disk by itself
  // instead of waiting for a watcher to discard what it remembers.
  json s = listed();
  EXPECT_EQ(s["name"], "Renamed outside");
  EXPECT_EQ(s["summary"], "New words");
  EXPECT_EQ(s["agents"], json::array());
  EXPECT_EQ(s["agentAvailability"]["claude"]["state"], "off");
  // And again, with nothing changed in between: the same record.
  EXPECT_EQ(listed(), s);
  test::write_file(home + "/.agents/skills/watched/SKILL.md", "no front matter");
  s = listed();
  // Without front matter the name falls back to the folder's, and a warning tells why, in place of
  // an error or a skill that vanishes.
  EXPECT_EQ(s["name"], "watched");
  EXPECT_EQ(s["warnings"], json::array({"SKILL.md has no front matter."}));
}

// Runs every LibraryWatch test twice, and the names end in Notified or Walking instead of 0 or 1,
// so a failure says which watcher it concerns.
INSTANTIATE_TEST_SUITE_P(, LibraryWatch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walking" : "Notified"; });

}  // namespace
}  // namespace corvane
