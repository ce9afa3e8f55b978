// Live group editing end to end: the application in the real host on a display, with the real front
// end and the stand-in engine of its profile, edits one group file together with a scripted peer of
// another profile (another person on the same service folder) over wss://127.0.0.1, trusting the
// build's certificate through CORVANE_LIVE_TLS_DIR and keeping the shipped content security policy.
// Both type, each sees the other's text and presence, and Ctrl+S stores both edits for the group.
#include "lib/app.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "support.hpp"
#include "config/built_in.hpp"
#include "engine_sign_in.hpp"
#include "platform/host_testing.hpp"
#include "rpc/connect.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The scripted room client (engine/live-room/test/peer.mjs) in a Node process: commands as JSON
// lines on its standard input, what it sees as JSON lines on its standard output.
class Peer {
 public:
  Peer() {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const char* argv[] = {"node", CORVANE_TEST_LIVE_PEER, nullptr};
      ::execvp("node", const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      std::string buffer;
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
          json event = json::parse(buffer.substr(0, nl), nullptr, false);
          buffer.erase(0, nl + 1);
          std::lock_guard lock(mu_);
          events_.push_back(std::move(event));
        }
      }
      ::close(fd);
    });
  }
  ~Peer() {
    send({{"cmd", "exit"}});
    ::close(to_);
    if (!test::eventually([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }

  void send(json command) {
    command["as"] = "bo";
    const std::string line = command.dump() + "\n";
    (void)!::write(to_, line.data(), line.size());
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
  pid_t pid_ = -1;
  int to_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::vector<json> events_;
};

constexpr const char* kPageHelpers = R"js(
const view = () => document.querySelector(".cm-content")?.cmTile?.root?.view ?? null;
const editorText = () => view()?.state.doc.toString() ?? null;
const editable = () => document.querySelector(".cm-content")?.getAttribute("contenteditable") === "true";
const navButton = (text) => [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.textContent.includes(text));
const presence = () => document.querySelector(".live-presence")?.getAttribute("title") ?? null;
const toastText = () => document.querySelector(".ws-status-capsule")?.textContent ?? null;
const typeAtEnd = (text) => {
  const v = view();
  v.focus();
  const end = v.state.doc.length;
  v.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: "input.type" });
};
const pressCtrl = (key) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true }),
  );
)js";

class LiveEditGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Before the sandbox starts any engine, which hands them to the room server it starts.
    env_ = {new test::ScopedEnv("CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)),
            new test::ScopedEnv("CORVANE_LIVE_POLL_MS", std::string("50")),
            new test::ScopedEnv("CORVANE_LIVE_IDLE_MS", std::string("60000"))};
    sandbox_ = new test::EngineSandbox;
    const std::string home = sandbox_->dir() / "ada-home";
    fs::create_directories(home);
    env_.push_back(new test::ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")));
    env_.push_back(new test::ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1")));
    env_.push_back(new test::ScopedEnv("CORVANE_PROFILE", std::nullopt));
    env_.push_back(new test::ScopedEnv("CORVANE_PROFILE_DIR", sandbox_->options.state_dir));
    env_.push_back(new test::ScopedEnv("CORVANE_LIBRARY_HOME", home));
    RpcOptions options = derive_options(process_env());
    sandbox_->options = options;

    // Ada (this application's profile) makes a group with a skill and invites Bo as a publisher.
    auto ada = sandbox_->connect();
    ASSERT_TRUE(ada) << ada.error().describe();
    const std::string ada_account = test::sign_in(*ada, "Ada");
    test::approve_grant(*ada, "groupEditing");
    test::approve_grant(*ada, "groupManagement");
    group_ = test::call(*ada, "groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})
                 .result["group"]["groupId"];
    skill_ = test::call(*ada, "groups.skill.create", {{"groupId", group_}, {"name", "Deploy Guide"}, {"description", "How we ship"}})
                 .result["skillId"];
    const std::string invite = test::call(*ada, "groups.invites.create", {{"groupId", group_}, {"role", "publisher"}})
                                   .result["acceptUrl"];
    ASSERT_FALSE(ada_account.empty());

    bo_options_ = options;
    bo_options_.profile = "bo";
    bo_options_.state_dir = sandbox_->dir() / "bo-state";
    bo_options_.library_home = sandbox_->dir() / "bo-home";
    fs::create_directories(*bo_options_.library_home);
    auto bo = connect_engine(bo_options_, true);
    ASSERT_TRUE(bo) << bo.error().describe();
    sandbox_->pids.push_back(bo->welcome.host_pid);
    bo_ = new EngineConnection(std::move(bo).value());
    const std::string bo_account = test::sign_in(*bo_, "Bo");
    test::approve_grant(*bo_, "groupEditing");
    auto page = test::http("GET", invite);
    ASSERT_EQ(page.status, 200) << page.body;
    auto joined = test::http("POST", invite.substr(0, invite.find('?')),
                             "key=" + test::field_value(page.body, "key") + "&account=" + bo_account + "&action=accept");
    ASSERT_NE(joined.body.find("is now in"), std::string::npos) << joined.body;

    // As the application starts: its web views trust the room's certificate for 127.0.0.1 only.
    platform::HostOptions host_options;
    host_options.live_tls_dir = CORVANE_TEST_LIVE_TLS;
    auto built = App::build(options, config::built_in_config(), std::move(host_options));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    if (g_getenv("CORVANE_TEST_CONSOLE") != nullptr) platform::testing::echo_console(app_->host());
    ASSERT_TRUE(wait_for([&] {
      return page_script("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    })) << "the workspace never loaded";
    ASSERT_TRUE(app_->setup(Launch{/*at_login=*/false}));
  }
  static void TearDownTestSuite() {
    delete app_;
    delete bo_;
    (void)sandbox_->connect(/*autostart=*/false);
    delete sandbox_;
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
  }

  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }

  static json page_script(const std::string& body) {
    std::optional<platform::testing::ScriptResult> result;
    platform::testing::evaluate(app_->host(), "workspace", kPageHelpers + body,
                                [&result](platform::testing::ScriptResult r) { result = r; });
    if (!wait_for([&] { return result.has_value(); })) return "timed out";
    if (!result->ok) return "script failed: " + result->value;
    return json::parse(result->value, nullptr, false);
  }

  static bool page_until(const std::string& condition) {
    auto next = std::chrono::steady_clock::now();
    bool held = false;
    return wait_for([&] {
      if (held || std::chrono::steady_clock::now() < next) return held;
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
      return held = page_script("return Boolean(" + condition + ");") == json(true);
    });
  }

  static std::string shown() {
    return page_script("return `presence: ${presence()}\\neditable: ${editable()}\\n${editorText()}\\npage: ${document.body.innerText}`;").dump();
  }

  static json bo_ticket() {
    return test::call(*bo_, "groups.live.ticket", {{"groupId", group_}, {"skillId", skill_}, {"file", "SKILL.md"}}).result;
  }

  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
  static inline EngineConnection* bo_ = nullptr;
  static inline RpcOptions bo_options_;
  static inline std::string group_, skill_;
};

TEST_F(LiveEditGuiTest, TheApplicationAndAPeerEditOneFileAndCtrlSStoresBothEdits) {
  // The group skill is in the library; opening it joins its room, and once synced it is editable.
  ASSERT_TRUE(page_until("navButton('Deploy')")) << shown();
  ASSERT_EQ(page_script("navButton('Deploy').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editable() && presence() === 'Live group editing connected'")) << shown();
  const json start = page_script("return editorText();");
  ASSERT_TRUE(start.is_string()) << start.dump();

  // Bo joins from the other profile with a ticket of his own engine.
  Peer peer;
  const json ticket = bo_ticket();
  ASSERT_EQ(ticket["live"], true) << ticket.dump();
  peer.send({{"cmd", "connect"}, {"url", ticket["wsPath"]}});
  ASSERT_TRUE(wait_for([&] { return peer.seen("synced").has_value(); })) << peer.log();
  ASSERT_TRUE(page_until("presence() === 'Live · Bo also editing'")) << shown();

  // Each types; each sees the other's text.
  ASSERT_EQ(page_script("typeAtEnd('Ada was here.\\n'); return true;"), json(true));
  ASSERT_TRUE(wait_for([&] {
    return peer.seen("text", [](const json& e) { return e.value("text", "").find("Ada was here.") != std::string::npos; }).has_value();
  })) << peer.log();
  peer.send({{"cmd", "insert"}, {"index", 0}, {"text", "<!-- Bo -->\n"}});
  ASSERT_TRUE(page_until("editorText().startsWith('<!-- Bo -->\\n') && editorText().endsWith('Ada was here.\\n')")) << shown();

  // Ctrl+S stores the merged text for the group; the peer hears that Ada saved it.
  ASSERT_TRUE(page_until("[...document.querySelectorAll('button')].some((b) => b.textContent === 'Save')")) << shown();
  ASSERT_EQ(page_script("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("toastText() === 'Saved to group'")) << shown();
  ASSERT_TRUE(wait_for([&] { return peer.seen("changed").has_value(); })) << peer.log();
  EXPECT_EQ(peer.seen("changed")->value("name", ""), "Ada");

  const json after = bo_ticket();
  const auto stored = test::call(*bo_, "groups.skill.revision.read",
                                 {{"groupId", group_}, {"skillId", skill_}, {"revisionId", after["revisionId"]}, {"path", "SKILL.md"}});
  ASSERT_TRUE(stored.ok) << stored.code << " " << stored.message;
  const std::string text = stored.result.value("text", "");
  EXPECT_TRUE(text.starts_with("<!-- Bo -->\n")) << text;
  EXPECT_NE(text.find("Ada was here.\n"), std::string::npos) << text;
  EXPECT_TRUE(page_until("!editable() || ![...document.querySelectorAll('button')].some((b) => b.textContent === 'Save')")) << shown();
}

}  // namespace
}  // namespace corvane
