// Live group editing end to end: the application in the real host on a display, with the real front
// end and the stand-in engine of its profile, edits one group file together with a scripted peer of
// another profile (another person on the same service folder) over wss://127.0.0.1, trusting the
// build's certificate through CORVANE_LIVE_TLS_DIR and keeping the shipped content security policy.
// Both type, each sees the other's text and presence, and Ctrl+S stores both edits for the group.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "engine_sign_in.hpp"
#include "group_members.hpp"
#include "live_peer_process.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

// The scripted room client (engine/live-room/test/peer.mjs) in a Node process: commands as JSON
// lines on its standard input, what it sees as JSON lines on its standard output.
class Peer {
 public:
  Peer()
      : process_([this](json event) {
          std::lock_guard lock(mu_);
          events_.push_back(std::move(event));
        }) {}

  void send(json command) {
    command["as"] = "bo";
    process_.send(command);
  }

  // The first event named `ev` after the `from`th event that `match` accepts, if one came.
  std::optional<json> seen(const std::string& ev, const std::function<bool(const json&)>& match = {}) {
    std::lock_guard lock(mu_);
    for (const auto& event : events_)
      if (event.value("ev", "") == ev && (!match || match(event))) return event;
    return std::nullopt;
  }
  std::string log() {
    std::lock_guard lock(mu_);
    std::string all;
    for (const auto& event : events_) all += event.dump() + "\n";
    return all;
  }

 private:
  std::mutex mu_;
  std::vector<json> events_;
  test::LivePeerProcess process_;  // last, so its reader thread has ended before the events go
};

using test::approve_grant;
using test::ask;
using test::sign_in;

class LiveEditGuiTest : public test::WorkspaceGui<LiveEditGuiTest> {
 public:
  // The room's certificate, and a room that follows the store quickly; set before the engine starts.
  static test::EnvList extra_env() {
    return {{"CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)},
            {"CORVANE_LIVE_POLL_MS", "50"},
            {"CORVANE_LIVE_IDLE_MS", "60000"}};
  }
  static std::string page_helpers() {
    return R"js(
const editable = () => document.querySelector(".cm-content")?.getAttribute("contenteditable") === "true";
const skillButton = (text) => [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.textContent.includes(text));
const presence = () => document.querySelector(".live-presence")?.getAttribute("title") ?? null;
)js";
  }

  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (::testing::Test::HasFatalFailure()) return;
    // Ada (this application's profile) makes a group with a skill and invites Bo as a publisher.
    auto ada = sandbox_->connect();
    ASSERT_TRUE(ada) << ada.error().describe();
    ada_ = new EngineConnection(std::move(ada).value());
    ASSERT_FALSE(sign_in(*ada_, "Ada").empty());
    approve_grant(*ada_, "groupEditing");
    approve_grant(*ada_, "groupManagement");
    group_ = ask(*ada_, "groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    skill_ = ask(*ada_, "groups.skill.create", {{"groupId", group_}, {"name", "Deploy Guide"}, {"description", "How we ship"}})["skillId"];
    const std::string invite = ask(*ada_, "groups.invites.create", {{"groupId", group_}, {"role", "publisher"}})["acceptUrl"];

    // Bo: another profile on the same service folder, as on another computer.
    bo_ = test::connect_profile(*sandbox_, "bo");
    ASSERT_NE(bo_, nullptr);
    const std::string bo_account = sign_in(*bo_, "Bo");
    approve_grant(*bo_, "groupEditing");
    test::accept_invite(invite, bo_account);
  }
  static void TearDownTestSuite() {
    delete ada_;
    delete bo_;
    WorkspaceGui::TearDownTestSuite();
  }

  static std::string shown_live() {
    return page("return `presence: ${presence()}\\neditable: ${editable()}\\n${editorText()}\\npage: ${document.body.innerText}`;").dump();
  }

  static json bo_ticket() { return ask(*bo_, "groups.live.ticket", {{"groupId", group_}, {"skillId", skill_}, {"file", "SKILL.md"}}); }

  static inline EngineConnection* ada_ = nullptr;
  static inline EngineConnection* bo_ = nullptr;
  static inline std::string group_, skill_;
};

TEST_F(LiveEditGuiTest, TheApplicationAndAPeerEditOneFileAndCtrlSStoresBothEdits) {
  // The group skill is in the library; opening it joins its room, and once synced it is editable.
  ASSERT_TRUE(page_until("skillButton('Deploy')")) << shown_live();
  ASSERT_EQ(page("skillButton('Deploy').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editable() && presence() === 'Live group editing connected'")) << shown_live();
  const json start = page("return editorText();");
  ASSERT_TRUE(start.is_string()) << start.dump();

  // Bo joins from the other profile with a ticket of his own engine.
  Peer peer;
  const json ticket = bo_ticket();
  ASSERT_EQ(ticket["live"], true) << ticket.dump();
  peer.send({{"cmd", "connect"}, {"url", ticket["wsPath"]}});
  ASSERT_TRUE(wait_for([&] { return peer.seen("synced").has_value(); })) << peer.log();
  ASSERT_TRUE(page_until("presence() === 'Live · Bo also editing'")) << shown_live();

  // Each types; each sees the other's text.
  ASSERT_EQ(page("typeAtEnd('Ada was here.\\n'); return true;"), json(true));
  const auto ada_line = [](const json& e) { return e.value("text", "").ends_with("Ada was here.\n"); };
  ASSERT_TRUE(wait_for([&] { return peer.seen("text", ada_line).has_value(); })) << peer.log();
  const std::string seen_by_bo = peer.seen("text", ada_line)->value("text", "");
  peer.send({{"cmd", "insert"}, {"index", seen_by_bo.size()}, {"text", "Bo too.\n"}});
  ASSERT_TRUE(page_until("editorText() === " + json(seen_by_bo + "Bo too.\n").dump())) << shown_live();
  // Ada's caret reaches Bo labelled with her name and colour from the room's people list.
  const auto ada_caret = [](const json& e) {
    for (const json& entry : e.value("states", json::array()))
      if (entry.is_array() && entry.size() == 2 && entry[1].contains("user") &&
          entry[1]["user"].value("name", "") == "Ada" && entry[1]["user"].value("color", "").starts_with("#"))
        return true;
    return false;
  };
  ASSERT_TRUE(wait_for([&] { return peer.seen("awareness", ada_caret).has_value(); })) << peer.log();
  if (const char* folder = g_getenv("CORVANE_TEST_PICTURES")) picture(std::string(folder) + "/live-edit.png");

  // Ctrl+S stores the merged text for the group; the peer hears that Ada saved it.
  ASSERT_TRUE(page_until("[...document.querySelectorAll('button')].some((b) => b.textContent === 'Save')")) << shown_live();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("toastText() === 'Saved to group'")) << shown_live();
  ASSERT_TRUE(wait_for([&] { return peer.seen("changed").has_value(); })) << peer.log();
  EXPECT_EQ(peer.seen("changed")->value("name", ""), "Ada");

  // What the group stores now holds both edits.
  const json after = bo_ticket();
  const json stored = ask(*bo_, "groups.skill.revision.read",
                          {{"groupId", group_}, {"skillId", skill_}, {"revisionId", after["revisionId"]}, {"path", "SKILL.md"}});
  const std::string text = stored.is_object() ? stored.value("text", "") : "";
  EXPECT_EQ(text, seen_by_bo + "Bo too.\n");
  EXPECT_TRUE(page_until("!editable() || ![...document.querySelectorAll('button')].some((b) => b.textContent === 'Save')")) << shown_live();
}

}  // namespace
}  // namespace corvane
