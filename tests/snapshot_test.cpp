/*
 * Checks the reply that the load_snapshot command gives the window, from the helpers that shape it
 * up to the whole command. The first tests pass hand-built JSON through text lookup, record
 * completion, the tray text and the writing of the reply. The later ones dispatch commands through
 * a bench to an engine in a sandbox, while a fault switch replaces chosen engine answers by rule.
 * The service claim, the kept service status and the start-up flag live in the bench's state and
 * outlast a call, so the order of calls within a test matters.
 */
#include "commands/snapshot.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "command_support.hpp"
#include "fault_switch.hpp"
#include "rpc/error_message.hpp"
#include "rpc/request.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using test::CommandBench;

// Only a non-negative integer is taken as an index. One past the end gives an empty text, as does
// any index when the texts are not a list, while values of other kinds, and negative numbers, come
// back unchanged.
TEST(ResolveText, IndexesTheLibrarysTexts) {
  const json three = {"Available", {{"line", 2}}, "Needs review"};
  struct Case {
    json value, texts, expected;
  } cases[] = {
      {0, three, "Available"},
      {1, three, {{"line", 2}}},  // whatever type the element has
      {2, three, "Needs review"},
      {2, json::array({"a", "b"}), ""},  // past the end
      {7, nullptr, ""},                  // no texts: every index is past the end
      {7, "not a list", ""},
      {-1, three, -1},
      {1.0, three, 1.0},
      {1.5, three, 1.5},
      {"2", three, "2"},
      {nullptr, three, nullptr},
      {true, three, true},
      {json::array({0}), three, json::array({0})},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_text(c.value, c.texts), c.expected) << c.value << " in " << c.texts;
  // Written with a fraction or an exponent it is no index, even when whole.
  EXPECT_EQ(resolve_text(json::parse("1e0"), three), json::parse("1e0"));
  // The JSON parser stores 2.0 as a floating-point number, and that type decides, not the value:
  // taken as an index it would give "Needs review".
  EXPECT_EQ(resolve_text(json::parse("2.0"), three), json::parse("2.0"));
}

TEST(CompleteSkillRecords, FillsWhatIsMissingAndResolvesDetails) {
  // Each record stands for one case: details given as indexes, an id of the "path:" form, an empty
  // id, keys already present, a missing folder, a folder that is not text, and an item that is no
  // object.
  json library = json::parse(R"({
    "texts": ["Available", "Linked by hand"],
    "skills": [
      {"id": "s-1", "folder": "/skills/notes", "statusDetail": 0,
       "agentAvailability": {"codex": {"state": "on", "detail": 1}, "pi": {"state": "off"}, "odd": 3}},
      {"id": "path:/x/y", "folder": "C:\\skills\\win"},
      {"id": "", "folder": "/skills/end/"},
      {"folder": "C:\\mixed/forms", "localId": "kept", "active": false, "warnings": ["w"], "statusDetail": 5},
      {"id": "no folder", "statusDetail": 0},
      {"id": "folder not text", "folder": 3},
      "not a record"
    ]})");
  // Completion changes the library in place, so these copies must be taken before it. Neither
  // record has a folder given as text, and such records are left wholly alone: the statusDetail of
  // 0 in the first stays a number and is not looked up.
  const json untouched_4 = library["skills"][4], untouched_5 = library["skills"][5];
  complete_skill_records(library);
  const json& s = library["skills"];

  EXPECT_EQ(s[0]["localId"], "s-1");
  EXPECT_EQ(s[0]["skillFile"], "/skills/notes/SKILL.md");
  EXPECT_EQ(s[0]["locations"], json::array({"/skills/notes"}));
  EXPECT_EQ(s[0]["warnings"], json::array());
  for (const char* key : {"plugin", "cloudSkillId", "source"}) EXPECT_TRUE(s[0][key].is_null()) << key;
  EXPECT_EQ(s[0]["active"], true);
  EXPECT_EQ(s[0]["canToggleActive"], false);
  EXPECT_EQ(s[0]["statusDetail"], "Available");
  EXPECT_EQ(s[0]["agentAvailability"]["codex"]["detail"], "Linked by hand");
  // A missing detail is not added, and an agent entry that is not an object passes through as it
  // is.
  EXPECT_FALSE(s[0]["agentAvailability"]["pi"].contains("detail"));
  EXPECT_EQ(s[0]["agentAvailability"]["odd"], 3);

  EXPECT_TRUE(s[1]["localId"].is_null());  // an id of the "path:" form is no local id
  // The separator follows the folder. One with backslashes and no slash is joined with a
  // backslash, while the mixed folder further down, which has both, gets a slash.
  EXPECT_EQ(s[1]["skillFile"], "C:\\skills\\win\\SKILL.md");
  EXPECT_TRUE(s[2]["localId"].is_null());
  // The folder's trailing slash is not trimmed, so the joined path has two.
  EXPECT_EQ(s[2]["skillFile"], "/skills/end//SKILL.md");

  // Keys that are present win over the defaults, even when the value is false. Only statusDetail
  // changes here: index 5 is past the two texts and becomes empty.
  EXPECT_EQ(s[3]["localId"], "kept");
  EXPECT_EQ(s[3]["skillFile"], "C:\\mixed/forms/SKILL.md");
  EXPECT_EQ(s[3]["active"], false);
  EXPECT_EQ(s[3]["warnings"], json::array({"w"}));
  EXPECT_EQ(s[3]["statusDetail"], "");

  EXPECT_EQ(s[4], untouched_4);
  EXPECT_EQ(s[5], untouched_5);
  EXPECT_EQ(s[6], "not a record");
  EXPECT_EQ(library["texts"].size(), 2u);  // the texts stay
}

// Builds a status that reads "Up to date" unless something is added. A merge patch goes into
// nested objects but replaces lists whole, so passing only a paused flag under sync keeps the
// empty skills list beside it, and passing skills replaces that list.
Snapshot signed_in(json status_extra = json::object(), json follows = nullptr) {
  Snapshot s;
  s.host_available = true;
  s.status = {{"account", {{"signedIn", true}}}, {"sync", {{"paused", false}, {"skills", json::array()}}}};
  s.status.merge_patch(status_extra);
  s.follows = std::move(follows);
  return s;
}

json group(bool following, json skills) { return {{"following", following}, {"skills", std::move(skills)}}; }

// Some rows set lower-ranked conditions as well, such as signed out together with offline and
// paused, so the text shows which check comes first. Flags must be real booleans: a signedIn of
// "yes" reads as signed out, and a running of 1 is not syncing.
TEST(TrayStatus, FirstMatchWins) {
  Snapshot unavailable;
  Snapshot no_status;
  no_status.host_available = true;
  const json conflict = {{"status", "conflict"}};
  // The attention count is a sum: a required sign-in adds 1 and two conflicts add 2, giving 3. In
  // the last row the followed group has four skills that need attention; the one awaiting a merge
  // and the one stopped with true drop out, but a stopped of "yes" is no boolean and still counts,
  // giving 2.
  struct Case {
    Snapshot snapshot;
    std::string text;
  } cases[] = {
      {unavailable, "Corvane · Unavailable"},
      {no_status, "Corvane"},
      {signed_in({{"account", {{"signedIn", "yes"}}}}), "Corvane · Signed out"},
      {signed_in({{"account", {{"signedIn", false}}}, {"offline", true}, {"sync", {{"paused", true}}}}),
       "Corvane · Signed out"},
      {signed_in({{"offline", true}, {"sync", {{"paused", true}}}, {"deviceRecoveryRequired", true}}),
       "Corvane · Offline"},
      {signed_in({{"sync", {{"paused", true}}}, {"deviceRecoveryRequired", true}}), "Corvane · Paused"},
      {signed_in({{"deviceRecoveryRequired", true}}), "Corvane · 1 item needs attention"},
      {signed_in({{"account", {{"signInRequired", true}}}, {"sync", {{"skills", {conflict, conflict}}}}}),
       "Corvane · 3 items need attention"},
      {signed_in({{"sync", {{"skills", {{{"status", "failed"}}, {{"status", "recoveryRequired"}}, {{"status", "ok"}}, 3}}}}}),
       "Corvane · 2 items need attention"},
      {signed_in({{"running", true}}), "Corvane · Syncing"},
      {signed_in({{"running", 1}}), "Corvane · Up to date"},
      {signed_in(), "Corvane · Up to date"},
      // Group skills count only in followed groups, and not while awaiting a merge or stopped.
      {signed_in(json::object(),
                 {{"groups",
                   {group(true, {{{"status", "needsAttention"}},
                                 {{"status", "needsAttention"}, {"awaitsMerge", true}},
                                 {{"status", "needsAttention"}, {"stopped", true}},
                                 {{"status", "needsAttention"}, {"stopped", "yes"}}}),
                    group(false, {{{"status", "needsAttention"}}}),
                    group(true, "not a list")}}}),
       "Corvane · 2 items need attention"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_text(c.snapshot), c.text) << c.snapshot.status;
}

TEST(SnapshotReply, KeysInTheirOrder) {
  Snapshot s;
  s.profile = "work";
  s.issuer = "https://corvane.app";
  s.host_error = "Corvane lost its local connection. Try again.";
  s.service.other_owner = "Homebrew";
  // Compares the exact text, because parsing it into a sorted object would hide the key order.
  // Parts that are not set are written as null, or as an empty list for the capabilities, and not
  // left out.
  EXPECT_EQ(snapshot_json(s),
            R"({"hostAvailable":false,"hostError":"Corvane lost its local connection. Try again.","profile":"work",)"
            R"("issuer":"https://corvane.app","libraryHome":null,"capabilities":[],"status":null,"library":null,)"
            R"("follows":null,"service":{"available":false,"installed":false,"ownedByThisApp":false,"running":false,)"
            R"("otherOwner":"Homebrew"}})");
  // The profile name is matched exactly, case included, and a name that does not match falls back
  // to the default address.
  EXPECT_EQ(default_issuer("staging"), "https://staging.corvane.app");
  EXPECT_EQ(default_issuer("default"), "https://corvane.app");
  EXPECT_EQ(default_issuer("Staging"), "https://corvane.app");
}

// load_snapshot and the background-sync switch over the real stand-in engine.
class SnapshotCommand : public ::testing::Test {
 protected:
  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }  // stopped with the sandbox

  // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot stand in a
  // function that returns JSON. A failed call is recorded and gives null, so the caller never
  // reads an empty answer.
  json snapshot(json args = json::object()) {
    auto answer = bench.call("load_snapshot", args);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->text : "not dispatched");
    return answer && answer->ok ? answer->value() : json();
  }
  // A test may load several snapshots, each logging its own tooltip, so the last one is wanted. It
  // is empty if none was set; 8 is the length of the prefix being cut off.
  std::string tooltip() {
    std::string last;
    for (const auto& line : bench.shell.log())
      if (line.rfind("tooltip ", 0) == 0) last = line.substr(8);
    return last;
  }
  std::string create_skill(const std::string& name) {
    auto made = engine_call(sandbox.options, "library.create", {{"name", name}, {"agents", json::array()}});
    EXPECT_TRUE(made) << made.error().describe();
    return made ? (*made)["id"].get<std::string>() : "";
  }

  // The sandbox must come first, since the fault switch and the bench are both built from it. The
  // environment variable stands above the bench so that it is already set when the bench is built.
  test::EngineSandbox sandbox;
  test::FaultSwitch faults{sandbox.dir()};
  test::ScopedEnv no_auto_service{"CORVANE_NO_AUTO_SERVICE", std::string("1")};
  CommandBench bench{build_command_table(), test::with_own_library(sandbox)};
};

TEST_F(SnapshotCommand, AssemblesTheEnginesAnswers) {
  const std::string id = create_skill("Release notes");
  const std::string text = bench.call("load_snapshot", {{"includeService", false}})->text;
  std::vector<std::string> keys;
  // ordered_json keeps keys as they were written, while the plain json type sorts them and could
  // not show the order.
  const auto ordered = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hostAvailable", "hostError", "profile", "issuer", "libraryHome",
                                            "capabilities", "status", "library", "follows", "service"}));
  const json s = json::parse(text);
  EXPECT_EQ(s["hostAvailable"], true);
  EXPECT_TRUE(s["hostError"].is_null());
  EXPECT_EQ(s["profile"], "default");
  // The stand-in engine names the pages it serves in the service's place.
  EXPECT_TRUE(std::regex_match(s.value("issuer", ""), std::regex(R"(http://127\.0\.0\.1:\d+)"))) << s["issuer"];

  EXPECT_EQ(s["libraryHome"], *sandbox.options.library_home);
  EXPECT_NE(std::find(s["capabilities"].begin(), s["capabilities"].end(), "groups.follow"), s["capabilities"].end());
  EXPECT_EQ(s["status"]["account"]["signedIn"], false);
  ASSERT_EQ(s["library"]["skills"].size(), 1u);
  const json& skill = s["library"]["skills"][0];
  EXPECT_EQ(skill["id"], id);
  EXPECT_EQ(skill["skillFile"], skill["folder"].get<std::string>() + "/SKILL.md");
  EXPECT_EQ(s["follows"], (json{{"available", true}, {"groups", json::array()}}));
  // Without the policy the reply carries the status kept in the state.
  EXPECT_EQ(s["service"], json::parse(service_status_json(ServiceStatus{}).dump()));
  // With includeService false the claim is not left taken, so a later call can still check the
  // service. The same call also sets the tooltip and marks start-up as ready.
  EXPECT_FALSE(bench.state.service_check_claimed.taken());
  EXPECT_EQ(tooltip(), "Corvane · Signed out");
  EXPECT_TRUE(bench.state.startup_ready.ready());
}

TEST_F(SnapshotCommand, AsksForWhatTheEngineOffers) {
  // The engine's echo shows the params the snapshot sent.
  faults.set({{{"method", "library.list"}, {"echo", true}}});
  // The echo takes the place of the library and has no skills list, so completion leaves it alone
  // and the request can be compared directly.
  json s = snapshot({{"includeService", false}});
  EXPECT_EQ(s["library"], (json{{"method", "library.list"}, {"params", {{"parts", true}, {"watched", true}}}}));

  // Without library.changes and groups.follow: plain params, and no follows request at all.
  faults.set({{{"on", "hello"}, {"hideCapabilities", {"library.changes", "groups.follow", "reply.parts"}}},
              {{"method", "library.list"}, {"echo", true}},
              {{"method", "groups.follows"}, {"error", {{"code", "internal"}, {"message", "asked anyway"}}}}});
  s = snapshot({{"includeService", false}});
  EXPECT_EQ(s["library"], (json{{"method", "library.list"}, {"params", json::object()}}));
  EXPECT_TRUE(s["follows"].is_null());
  // A missing capability only leaves its part null and does not make the engine unavailable.
  EXPECT_EQ(s["hostAvailable"], true);
  EXPECT_EQ(faults.rules().size(), 3u);  // the groups.follows rule was never used
}

// The library reply as the snapshot carries it is the very text that parsing it, completing its
// records and writing it again gives, whatever form the engine's frames take.
TEST_F(SnapshotCommand, TheLibraryIsTheTextParsingCompletingAndWritingGive) {
  create_skill("Release notes");
  create_skill("Lint helper");
  auto c = sandbox.connect();
  ASSERT_TRUE(c) << c.error().describe();
  // The reference way: parse, complete, then write compactly. An error becomes text too, so the
  // two ways can also be compared when the request fails. The replace handler writes a replacement
  // character for invalid UTF-8, where the default would throw.
  auto by_parsing = [&](std::optional<std::string>& home) {
    auto r = engine_request(*c, "library.list", json::object());
    if (!r) return std::string("failed: ") + r.error().describe();
    complete_skill_records(*r);
    if (auto h = r->find("libraryHome"); h != r->end() && h->is_string()) home = h->get<std::string>();
    return r->dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // The way under test starts from the raw reply text and gets the completed text from
  // library_json, which also hands back the library home.
  auto as_text = [&](std::optional<std::string>& home) {
    auto r = engine_request_raw(*c, "library.list", json::object());
    if (!r) return std::string("failed: ") + r.error().describe();
    return library_json(*r, home).text;
  };
  // Sends the request twice, once for each way, so any fault rule set before it has to last for
  // both.
  auto same = [&](const std::string& what) {
    std::optional<std::string> home_parsed, home_text;
    const std::string parsed = by_parsing(home_parsed), text = as_text(home_text);
    EXPECT_EQ(text, parsed) << what;
    EXPECT_EQ(home_text, home_parsed) << what;
    return text;
  };
  // The engine's own reply, in parts and whole.
  EXPECT_EQ(json::parse(same("the engine's reply"))["skills"].size(), 2u);
  // The rule acts on the hello, so it takes a new connection to have an effect; the same goes for
  // lifting it below.
  faults.set({{{"on", "hello"}, {"hideCapabilities", {"reply.parts"}}}});
  c = sandbox.connect();
  ASSERT_TRUE(c);
  same("the engine's reply, whole");
  faults.set(json::array());
  c = sandbox.connect();
  ASSERT_TRUE(c);

  auto framed = [](json body) {
    body["id"] = "$id";
    return body;
  };
  // Has each key that completion would add, and its details are already text, so it should come
  // through unchanged. The records below each depart from it in one respect.
  const json complete = {{"active", true},   {"agentAvailability", {{"codex", {{"detail", "On"}, {"state", "on"}}}}},
                         {"canToggleActive", true}, {"cloudSkillId", nullptr},
                         {"folder", "/s/a"}, {"id", "s-a"}, {"localId", "s-a"}, {"locations", {"/s/a"}},
                         {"plugin", nullptr}, {"skillFile", "/s/a/SKILL.md"}, {"source", nullptr},
                         {"statusDetail", "Available"}, {"warnings", json::array()}};
  // With the texts below, 1 becomes "Needs review" and the 0 in the next record becomes "Linked by
  // hand". Where the reply has no texts, this record's detail becomes empty instead.
  json by_index = complete;
  by_index["statusDetail"] = 1;
  json detail_by_index = complete;
  detail_by_index["agentAvailability"]["codex"]["detail"] = 0;
  // Completion must put both back: plugin as null and localId as "s-a", taken from the id.
  json lacking = complete;
  lacking.erase("plugin");
  lacking.erase("localId");
  const json texts = {"Linked by hand", "Needs review"};
  // The closing frame gives the number of part frames sent before it, here 2, and its result holds
  // a skill of its own, so both ways must join the parts and that list alike.
  json final_frame = {{"parts", 2}};
  final_frame["result"] = {{"libraryHome", "/h"}, {"texts", texts}, {"warnings", json::array({1})}};
  final_frame["result"]["skills"] = json::array({lacking});
  const struct {
    const char* what;
    json frames;
  } scripted[] = {
      {"records complete, needing texts, lacking keys, odd items, in parts",
       {framed({{"part", {{"items", {complete, by_index}}, {"list", "skills"}}}}),
        framed({{"part", {{"items", {detail_by_index, lacking, "not a record", {{"folder", 3}}, {{"id", "x"}}}},
                           {"list", "skills"}}}}),
        framed(final_frame)}},
      {"skills that are not a list", {framed({{"result", {{"skills", "none"}, {"libraryHome", 7}}}})}},
      {"no texts to point into", {framed({{"result", {{"skills", json::array({by_index})}}}})}},
      {"a null result", {framed({{"result", nullptr}})}},
      {"no result at all", {framed(json::object())}},
      {"a result that is a list", {framed({{"result", {1, 2}}})}},
      {"parts of a nested list",
       {framed({{"part", {{"items", {complete}}, {"list", "sync.skills"}}}}),
        framed({{"parts", 1}, {"result", {{"skills", json::array()}, {"sync", {{"skills", json::array()}}}}}})}},
  };
  for (const auto& c2 : scripted) {
    // The rule has no times limit, so both requests of the comparison get the same frames. Only
    // agreement is checked: the replies with odd results need not succeed, but both ways must end
    // alike.
    faults.set({{{"method", "library.list"}, {"frames", c2.frames}}});
    same(c2.what);
  }

  // Text written otherwise than our writer writes it: spaces, escapes, keys out of order or
  // repeated, fractions.
  const char* written[] = {
      R"({"id":$,"result":{"skills":[{"folder":"/s/é","id":"s-1"}],"libraryHome":"/h\/x"}})",
      R"({"id":$,"result":{"libraryHome":"/h","skills":[ {"folder":"/s/b", "statusDetail":0} ],"texts":["T"]}})",
      R"({"id":$,"result":{"skills":[{"id":"a","id":"b","folder":"/s/c"},{"size":1.50,"big":1e3}]}})",
      R"({"id":$,"result":{"skills":[],"skills":[{"folder":"/s/d"}]}})",
      R"({"id":$,"result":{"skills":[{"folder":"/s/e"}]}})",
  };
  for (const char* body : written) {
    // The text is sent as written, so the number of the coming request has to be put in for the $
    // by hand. As the rule serves one request and the number moves on with each, the script is set
    // again before each of the two ways.
    auto script = [&] {
      std::string text = body;
      text.replace(text.find('$'), 1, std::to_string(c->next_id));
      faults.set({{{"method", "library.list"}, {"garbage", text}, {"times", 1}}});
    };
    std::optional<std::string> home_parsed, home_text;
    script();
    const std::string parsed = by_parsing(home_parsed);
    script();
    EXPECT_EQ(as_text(home_text), parsed) << body;
    EXPECT_EQ(home_text, home_parsed) << body;
  }
}

// The library answers with an error and the follows request loses its connection, yet the engine
// still counts as available. Only a failing status changes that.
TEST_F(SnapshotCommand, PartsThatFailAreNull) {
  faults.set({{{"method", "library.list"}, {"error", {{"code", "busy"}, {"message", ""}}}},
              {{"method", "groups.follows"}, {"close", "beforeReply"}}});
  json s = snapshot({{"includeService", false}});
  EXPECT_EQ(s["hostAvailable"], true);
  EXPECT_TRUE(s["library"].is_null());
  EXPECT_TRUE(s["follows"].is_null());
  EXPECT_EQ(s["libraryHome"], *sandbox.options.library_home);  // from the status

  // A status that fails makes the engine unavailable, with what the welcome said.
  faults.set({{{"method", "status.snapshot"}, {"error", {{"code", "busy"}, {"message", ""}}}}});
  // Setting new rules drops the earlier ones, so library and follows are null here because the
  // status failed, not through faults of their own. The message comes from the code "busy", as the
  // engine's own is empty.
  s = snapshot({{"includeService", false}});
  EXPECT_EQ(s["hostAvailable"], false);
  EXPECT_EQ(s["hostError"], "Corvane is finishing another step. Try again in a moment.");
  EXPECT_EQ(s["libraryHome"], *sandbox.options.library_home);
  EXPECT_FALSE(s["capabilities"].empty());
  for (const char* key : {"status", "library", "follows"}) EXPECT_TRUE(s[key].is_null()) << key;
  EXPECT_EQ(tooltip(), "Corvane · Unavailable");
}

TEST_F(SnapshotCommand, TheServiceClaimIsKeptOnlyWhenTheServiceWasSettled) {
  // No engine to be found: unavailable, the stored status, the claim given back, start-up ready.
  ServiceStatus stored;
  // The stored owner serves as a marker: as long as replies show it, the kept status has not been
  // replaced.
  stored.available = true;
  stored.other_owner = "Homebrew";
  bench.state.service_status.store(stored);
  {
    // Both ways to an engine are closed, the configured path and the search path. The block ends
    // before the next call, which needs the engine again.
    test::ScopedEnv no_engine("CORVANE_ENGINE_BIN", sandbox.dir() / "missing");
    test::ScopedEnv no_path("PATH", sandbox.dir().path());
    json s = snapshot();  // includeService absent counts as true
    EXPECT_EQ(s["hostAvailable"], false);
    EXPECT_EQ(s["hostError"], rpc_error_message(RpcError::engine_not_found()));
    EXPECT_EQ(s["capabilities"], json::array());
    EXPECT_TRUE(s["libraryHome"].is_null());
    EXPECT_EQ(s["issuer"], "https://corvane.app");
    EXPECT_EQ(s["service"]["otherOwner"], "Homebrew");
    EXPECT_FALSE(bench.state.service_check_claimed.taken());
    EXPECT_EQ(tooltip(), "Corvane · Unavailable");
    EXPECT_TRUE(bench.state.startup_ready.ready());
  }
  // A service command that answers nothing usable: the claim goes back as well.
  faults.set({{{"on", "service"}, {"method", "status"}, {"stdout", "not json"}}});
  // A failing service command leaves the engine available, and the reply falls back to the stored
  // status.
  json s = snapshot({{"includeService", nullptr}});
  EXPECT_EQ(s["hostAvailable"], true);
  EXPECT_EQ(s["service"]["otherOwner"], "Homebrew");
  EXPECT_FALSE(bench.state.service_check_claimed.taken());

  // A status with the engine available settles it: stored, replied, and the claim kept for good.
  faults.set(json::array());
  s = snapshot({{"includeService", true}});
  EXPECT_EQ(s["service"], (json{{"available", true}, {"installed", false}, {"ownedByThisApp", false},
                                {"running", false}, {"otherOwner", nullptr}}));
  EXPECT_TRUE(bench.state.service_check_claimed.taken());
  // The new status replaces the stored one as a whole, so the earlier owner is gone and not merged
  // in.
  EXPECT_EQ(bench.state.service_status.load().other_owner, std::nullopt);
  s = snapshot();
  EXPECT_TRUE(bench.state.service_check_claimed.taken());
}

TEST_F(SnapshotCommand, ArgumentsAreCheckedBeforeAnyWork) {
  auto answer = bench.call("load_snapshot", {{"includeService", "yes"}});
  EXPECT_EQ(answer->text,
            "invalid args `includeService` for command `load_snapshot`: invalid type: string \"yes\", expected a boolean");
  // The snapshots above mark start-up as ready even when no engine is found, so a flag still unset
  // shows that the command stopped at its arguments.
  EXPECT_FALSE(bench.state.startup_ready.ready());
  answer = bench.call("update_tray_tooltip", {{"tooltip", "Corvane · Custom"}});
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(tooltip(), "Corvane · Custom");
}

TEST_F(SnapshotCommand, BackgroundSyncSwitchKeepsTheUsersChoice) {
  const fs::path marker = fs::path(sandbox.options.state_dir) / "desktop-background-sync-disabled";
  // The folder must be absent at first, or the checks after the call could not show that the
  // command creates it. The marker is an empty file: its presence alone records that sync was
  // turned off.
  ASSERT_FALSE(fs::exists(sandbox.options.state_dir));

  // Off: the command runs with --if-owned; the state folder and the marker are created.
  auto answer = bench.call("set_launch_at_signin", {{"enabled", false}});
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_EQ(answer->value()["available"], true);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);

  // On, and the engine refuses: the marker stays and the kept status is unchanged.
  faults.set({{{"on", "service"}, {"method", "enable"},
               {"stdout", R"({"ok": false, "error": {"code": "forbidden", "message": "no"}})"}, {"exit", 1}}});
  // The whole status is copied to show that a refused change leaves nothing half done. The user
  // sees the sentence for the code "forbidden", not the engine's own "no".
  const ServiceStatus before = bench.state.service_status.load();
  answer = bench.call("set_launch_at_signin", {{"enabled", true}});
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "This computer doesn't have permission for that action.");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(bench.state.service_status.load(), before);

  // On, and it works: the marker goes and the status is kept.
  faults.set({{{"on", "service"}, {"method", "enable"},
               {"stdout", R"({"ok": true, "result": {"installed": true, "running": true, "executable": 7}})"}}});
  answer = bench.call("set_launch_at_signin", {{"enabled", true}});
  ASSERT_TRUE(answer->ok) << answer->text;
  // The executable is the number 7 and not a path, so the service cannot be recognised as this
  // app's own and is reported as owned by the command-line tool.
  EXPECT_EQ(answer->text,
            R"({"available":true,"installed":true,"ownedByThisApp":false,"running":true,)"
            R"("otherOwner":"the Corvane command-line tool"})");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(bench.state.service_status.load().installed);

  answer = bench.call("set_launch_at_signin", json::object());
  EXPECT_EQ(answer->text, "command set_launch_at_signin missing required key enabled");
}

}  // namespace
}  // namespace corvane::commands
