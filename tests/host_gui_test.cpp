// The real GTK/WebKit host on a display, serving the fixture front end.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include <gdk/gdkx.h>

#include "platform/host.hpp"
#include "platform/host_impl.hpp"
#include "platform/host_testing.hpp"
#include "x_drag.hpp"

namespace corvane::test {
// Both the configuration and the expected policy text are built from this one table, so the script
// hashes on the two sides of the comparison come from the same source.
const config::AssetTable& fixture_assets();
}

namespace {

using namespace corvane;
using nlohmann::json;

// One command as the handler received it, copied out so that a test can inspect it after the reply
// has gone. `args` holds JSON text, which is "{}" when the page passed no arguments.
struct Call {
  std::string window;
  std::string command;
  std::string args;
};

// Runs one host for a whole suite and drives its pages through scripts. The host, the recorded
// calls and the threads are static and shared by the suites derived from this class, so each
// suite's teardown has to finish before the next one calls `start`. Pages keep their globals,
// listeners and counters from test to test; that is why tests note a count before they act and
// hide the windows they showed.
class HostHarness : public ::testing::Test {
 public:
  // Takes ownership of a new host and waits until both windows' pages are ready. The command
  // handler is set before the main loop runs, so a page cannot call a command before there is
  // something to answer it. A suite calls this once, from SetUpTestSuite.
  static void start(config::AppConfig config, platform::HostOptions options = {}) {
    auto started = platform::Host::create(std::move(config), std::move(options));
    ASSERT_TRUE(started.host) << started.error;
    host_ = started.host.release();
    host_->set_command_handler(handle);
    if (g_getenv("CORVANE_TEST_CONSOLE") != nullptr) platform::testing::echo_console(*host_);
    for (const char* label : {"workspace", "main"}) {
      // While the element is absent the script yields null, whose JSON text is "null", so the loop
      // goes on until the front end has rendered its line.
      ASSERT_TRUE(wait_for([&] {
        return page(label, "return document.querySelector('.fixture-ready')?.textContent ?? null") != "null";
      })) << label << " never loaded";
    }
  }

  // The threads are joined first because they hold replies that belong to the host, which is
  // deleted next. The list is then emptied, since the next suite shares it and joining a thread
  // twice throws.
  static void TearDownTestSuite() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    delete host_;
    host_ = nullptr;
  }

  // The list outlives a test, so it is emptied here; otherwise the checks for no calls, and those
  // on the first and second call, would see an earlier test's entries.
  void SetUp() override { calls_.clear(); }

  // Stands in for the application's dispatcher: each command name produces one kind of answer. The
  // call is recorded before its name is looked at, so unknown names are recorded too. Returning
  // false says the command is unknown, which the page sees as "Command Echo not found"; names are
  // compared with their case.
  static bool handle(platform::CommandCall call) {
    calls_.push_back({call.window, call.command, call.args_json});
    if (call.command == "echo") {
      call.reply.resolve(call.args_json);
    } else if (call.command == "fail") {
      call.reply.reject("Corvane couldn't reach the sync engine.");
    } else if (call.command == "from_thread") {
      // The thread gets its own copy of the reply, which keeps it alive after this function
      // returns and lets it be answered off the main thread. The thread is kept so that teardown
      // can join it.
      threads_.emplace_back([reply = call.reply] { reply.resolve(R"({"thread":true})"); });
    } else if (call.command == "malformed") {
      // Pasted unparsed into a reply object, this text would end the value after the 1 and add its
      // own "ok" and "error". The call is expected to be rejected as malformed instead.
      call.reply.resolve(R"(1,"ok":false,"error":"smuggled")");  // not one JSON value
    } else if (call.command == "unanswered") {
      // The reply goes out of scope here without an answer.
    } else {
      return false;
    }
    return true;
  }

  // Spins the main loop until `done` holds; the limit only guards against a hang.
  static bool wait_for(const std::function<bool()>& done) {
    // Each call has its own limit. `done` often calls `page`, which waits in here again, so an
    // outer wait can last longer than 30 seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The iteration below blocks until some source is ready. This timer wakes it at least about
    // every 10 ms, so the condition and the limit are looked at even when nothing else happens.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // The condition is asked once more after the loop, so `done` must give the same answer when it
    // is called again.
    return done();
  }

  // Runs `body` as an async function in the window's page; its awaited result as JSON text.
  static std::string page(const std::string& label, const std::string& body) {
    // Empty until the callback has run, which happens while `wait_for` turns the main loop; that
    // is how an asynchronous evaluation becomes a plain return value.
    std::optional<platform::testing::ScriptResult> result;
    platform::testing::evaluate(*host_, label, body, [&result](platform::testing::ScriptResult r) { result = r; });
    if (!wait_for([&] { return result.has_value(); })) return "timed out";
    // Failures come back as ordinary text. They are not valid JSON, so comparing them with an
    // expected value fails and prints the reason. A successful string keeps its quotes: yes
    // arrives as "yes" with the quotation marks included.
    if (!result->ok) return "script failed: " + result->value;
    return result->value;
  }

  // Parses what `page` returned. Parsing does not throw: text such as "timed out" gives a
  // discarded value and a recorded failure that shows the text, and the test carries on.
  static json page_json(const std::string& label, const std::string& body) {
    const std::string text = page(label, body);
    const json parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
  }

  // Owned by this class: filled by `start`, deleted in teardown and null between suites.
  static inline platform::Host* host_ = nullptr;
  static inline std::vector<Call> calls_;
  static inline std::vector<std::thread> threads_;
};

// A bare wss: relay on 127.0.0.1 with the live-editing room's certificate (a Node process that
// ends with this one, when its input closes); its port, started once.
std::string live_relay_port() {
  // The function-local static runs the lambda on the first call, so one relay serves all callers.
  // The port is "0" when the pipes cannot be made or the child prints nothing.
  static const std::string port = [] {
    ::setenv("CORVANE_LIVE_TLS_DIR", CORVANE_TEST_LIVE_TLS, 1);
    // `in` feeds the child's input and `out` carries its output. Close-on-exec keeps the original
    // ends out of the child's program, while the copies made by dup2 stay open. If the child kept
    // its own copy of in[1], its input would never close and it would outlive this process. The
    // parent leaves in[1] open for that same reason.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::string("0");
    // In the child. When node cannot be started, _exit ends it without running the parent's exit
    // handlers, and its end of `out` closes with it. The parent has closed its own copy of out[1],
    // so its read then sees the end of the output instead of blocking.
    if (::fork() == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const char* argv[] = {"node", CORVANE_TEST_LIVE_RELAY, nullptr};
      ::execvp("node", const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The port is the first line the relay prints. Reading stops at the newline or at the end of
    // the output, so this also waits until the relay has something to say.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    return line.empty() ? std::string("0") : line;
  }();
  return port;
}

// Opens a socket from the page to the relay; the subprotocol it agreed on, or "refused".
std::string wss_script() {
  // A promise settles once, so whichever handler runs first decides the answer, and an error after
  // the socket has opened changes nothing.
  return "return await new Promise((resolve) => {"
         "  const s = new WebSocket('wss://127.0.0.1:" + live_relay_port() + "/live', 'corvane.live.v1');"
         "  s.onopen = () => { resolve(s.protocol); s.close(); };"
         "  s.onerror = () => resolve('refused');"
         "});";
}

// The application's own configuration.
class HostTest : public HostHarness {
 protected:
  // Uses the default host options, so no folder with the room's certificate is given.
  static void SetUpTestSuite() { start(config::build_app_config(test::fixture_assets())); }
};

// Under the real policy a sandboxed frame cannot even run our bundle, because
// its origin is opaque and matches no 'self'. This suite lets scripts of our
// scheme run anywhere, so that a frame of another origin really tries to call.
class OtherOriginFrameTest : public HostHarness {
 protected:
  static void SetUpTestSuite() {
    config::AppConfig config = config::build_app_config(test::fixture_assets());
    // A scheme source matches by the script's own address, so it also admits the bundle in a frame
    // whose origin is opaque.
    config.csp.push_back({"script-src", {"corvane-app:"}});
    start(std::move(config));
  }
};

// The live-editing room's certificate, trusted for 127.0.0.1 because the host was told its folder.
class LiveRoomTrustTest : public HostHarness {
 protected:
  static void SetUpTestSuite() {
    platform::HostOptions options;
    options.live_tls_dir = CORVANE_TEST_LIVE_TLS;
    start(config::build_app_config(test::fixture_assets()), std::move(options));
  }
};

// A host of its own, whose pages' web process is killed.
class EndedPageTest : public HostTest {};

// This process's WebKit web processes.
std::vector<pid_t> web_processes() {
  // Finds the child processes by reading /proc, as WebKit starts them itself and the test has no
  // handle on them.
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    // Names that are not numbers, such as "self", give 0 and are skipped by the next check.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // A process may end between the listing and this read; it is then passed over.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; the name may hold spaces, so it is read up to the last bracket.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    // For "4242 (WebKitWebProces) S 4100", the brackets are at 5 and 21, so the name is the 15
    // characters from 6 on. What follows the last bracket, " S 4100", gives the state and the
    // parent.
    const std::string name = line.substr(open + 1, close - open - 1);
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // Linux cuts a process name to 15 characters, so the last "s" of WebKitWebProcess is missing.
    // The parent check leaves out the web processes of other programs and of other test runs.
    if (parent == ::getpid() && name.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// The suite inherits HostTest's setup, which runs again for it and gives it a separate host. A
// mark on `window` tells a reloaded page from the old one, because a reload starts with new
// globals.
TEST_F(EndedPageTest, APageWhoseProcessDiesIsLoadedAgain) {
  for (const char* label : {"workspace", "main"}) ASSERT_EQ(page(label, "window.beforeTheEnd = true; return true"), "true");
  const std::vector<pid_t> processes = web_processes();
  ASSERT_FALSE(processes.empty());
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
  // Both pages come back, fresh, and can call the application again.
  for (const char* label : {"workspace", "main"}) {
    // While a page is down, `page` may return an error text. That is not "true", so the wait
    // simply goes on.
    ASSERT_TRUE(wait_for([&] {
      return page(label, "return document.querySelector('.fixture-ready') !== null && window.beforeTheEnd === undefined") ==
             "true";
    })) << label << " was not loaded again";
    EXPECT_EQ(page(label, "return await __CORVANE__.invoke('echo', { back: true })"), R"({"back":true})");
  }
  // None of the killed processes may still be listed, so the pages are being served by new ones.
  for (pid_t pid : web_processes()) EXPECT_EQ(std::count(processes.begin(), processes.end(), pid), 0);
}

// A page that keeps ending is loaded again three times in a minute, then left until the minute
// since the first of those has passed.
TEST(PageRestarts, ThreeInAMinuteThenNoneUntilTheFirstIsAMinuteOld) {
  // Times are in microseconds and passed in by the caller, so a minute can be tested without
  // waiting for it.
  platform::RestartBudget budget;
  constexpr std::int64_t second = 1'000'000;
  EXPECT_TRUE(budget.allow(0));
  EXPECT_TRUE(budget.allow(10 * second));
  EXPECT_TRUE(budget.allow(20 * second));
  // A refusal does not use up the budget. At 60 s the restarts at 10 s and 20 s remain, which
  // leaves room for one; had the refused one at 30 s counted, there would be three and the call at
  // 60 s would be refused.
  EXPECT_FALSE(budget.allow(30 * second));
  EXPECT_FALSE(budget.allow(60 * second - 1));
  EXPECT_TRUE(budget.allow(60 * second));   // the first one has aged out
  EXPECT_FALSE(budget.allow(61 * second));  // the ones at 10 s, 20 s and 60 s still count
}

TEST_F(LiveRoomTrustTest, APageReachesTheRoomOverWssUnderTheShippedPolicy) {
  EXPECT_EQ(page("workspace", wss_script()), R"("corvane.live.v1")");
}

// The same script and relay as in the trusting suite, under the same policy. The certificate
// folder is what differs, so the refusal comes from the certificate and not from connect-src.
TEST_F(HostTest, WithoutTheRoomsCertificateAWssSocketIsRefused) {
  EXPECT_EQ(page("workspace", wss_script()), R"("refused")");
}

TEST_F(HostTest, WindowsAreCreatedHiddenFromTheirDefinitions) {
  GtkWindow* workspace = platform::testing::gtk_window_of(*host_, "workspace");
  GtkWindow* popover = platform::testing::gtk_window_of(*host_, "main");
  ASSERT_NE(workspace, nullptr);
  ASSERT_NE(popover, nullptr);
  EXPECT_FALSE(host_->is_visible("workspace"));
  EXPECT_FALSE(host_->is_visible("main"));

  EXPECT_STREQ(gtk_window_get_title(workspace), "Corvane");
  EXPECT_TRUE(gtk_window_get_resizable(workspace));
  EXPECT_TRUE(gtk_window_get_decorated(workspace));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(workspace));
  EXPECT_FALSE(gtk_window_get_decorated(popover));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(popover));

  // The workspace cannot be made smaller than its minimum size.
  ASSERT_TRUE(host_->show("workspace"));
  EXPECT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(workspace)); }));
  gtk_window_resize(workspace, 100, 100);
  int width = 0;
  int height = 0;
  // The new size arrives through the main loop, so the old one is reported for a while. The wait
  // ends when the width is no longer 1080, and the checks below then show what 100 by 100 was
  // raised to.
  wait_for([&] {
    gtk_window_get_size(workspace, &width, &height);
    return width != 1080;
  });
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 480);

  // Closing hides the window and keeps its page.
  page("workspace", "window.keptAcrossClose = 'yes'; return true;");
  // A delete event is what GTK receives when a person closes a window. Freeing the event drops a
  // reference to its window, so it is given one of its own.
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(workspace))));
  gtk_main_do_event(close);
  gdk_event_free(close);
  EXPECT_FALSE(host_->is_visible("workspace"));
  EXPECT_TRUE(host_->show("workspace"));
  // The global is still there, so the page was hidden and not loaded anew.
  EXPECT_EQ(page("workspace", "return window.keptAcrossClose"), R"("yes")");
  host_->hide("workspace");
  // A label without a window is reported as absent, and showing it returns false.
  EXPECT_FALSE(host_->has_window("settings"));
  EXPECT_FALSE(host_->show("settings"));
}

// The popover, which its user cannot resize, has exactly the size the host asks for: it shrinks
// again after it grew, and neither its page's contents nor a resize from elsewhere change it.
TEST_F(HostTest, AWindowTheUserCannotResizeHasTheSizeAskedFor) {
  GtkWindow* popover = platform::testing::gtk_window_of(*host_, "main");
  ASSERT_NE(popover, nullptr);
  const auto size = [&] {
    int width = 0, height = 0;
    gtk_window_get_size(popover, &width, &height);
    return std::pair{width, height};
  };
  ASSERT_TRUE(host_->resize("main", 344, 420));
  ASSERT_TRUE(host_->show("main"));
  EXPECT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)) && size().second == 420; }));
  EXPECT_EQ(size(), (std::pair{344, 420}));

  // From 420 the height goes down, up and down again, so both directions are covered. The last
  // height, 160, is the one expected after the outside resize below.
  for (const int height : {200, 380, 160}) {
    ASSERT_TRUE(host_->resize("main", 344, height));
    EXPECT_TRUE(wait_for([&] { return size().second == height; })) << "asked for " << height << ", it is " << size().second;
    EXPECT_EQ(size().first, 344);
  }

  // A page taller than its window scrolls; the window keeps its size.
  page("main", "document.body.style.minHeight = '1200px'; return true;");
  // Goes to GTK directly and so bypasses the host's own `resize`. Since the expected result is
  // that nothing changes, there is no condition to wait for; the frames drawn below give a wrong
  // change time to show.
  gtk_window_resize(popover, 500, 700);
  // Drawn twice at that size, and answered twice: time enough for the view to have told its new
  // contents to GTK and for GTK to have acted on them.
  for (int i = 0; i < 2; ++i)
    page("main", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  EXPECT_EQ(size(), (std::pair{344, 160}));
  // Later tests use the same page, so the added height is taken off again.
  page("main", "document.body.style.minHeight = ''; return true;");
  host_->hide("main");
}

TEST_F(HostTest, PageLoadsUnderTheContentSecurityPolicy) {
  // The page fetches itself and its bundle to read the headers they were served with. The computed
  // colour shows that the stylesheet was applied, and awaiting the chunk that it loaded under the
  // policy too.
  const json loaded = page_json("workspace", R"JS(
    const page = await fetch("/index.html");
    const bundle = await fetch(document.querySelector("script[type=module]").src);
    const line = document.querySelector(".fixture-ready");
    return {
      csp: page.headers.get("content-security-policy"),
      pageType: page.headers.get("content-type"),
      bundleType: bundle.headers.get("content-type"),
      text: line.textContent,
      color: getComputedStyle(line).color,
      label: window.__CORVANE__.label,
      secure: window.isSecureContext,
      chunk: await fixture.chunk,
    };
  )JS");
  // Each hash is preceded by a space, so the text can follow 'self' directly.
  std::string script_hashes;
  for (const std::string_view hash : test::fixture_assets().script_hashes) script_hashes += " " + std::string(hash);
  // The served and the expected policy both come from this table, so an empty one would match as
  // well. The fixed count rules that out.
  ASSERT_EQ(test::fixture_assets().script_hashes.size(), 2u);
  EXPECT_EQ(loaded["csp"],
            "default-src 'self'; connect-src 'self' wss:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self'" + script_hashes);
  EXPECT_EQ(loaded["chunk"], "loaded");
  EXPECT_EQ(loaded["pageType"], "text/html");
  EXPECT_EQ(loaded["bundleType"], "text/javascript");
  EXPECT_EQ(loaded["text"], "Fixture page: workspace");
  EXPECT_EQ(loaded["color"], "rgb(1, 2, 3)");
  EXPECT_EQ(loaded["label"], "workspace");
  EXPECT_EQ(loaded["secure"], true);
  EXPECT_EQ(page("main", "return [window.__CORVANE__.label, document.querySelector('.fixture-ready').textContent]"),
            R"(["main","Fixture page: popover"])");
}

TEST_F(HostTest, InlineAndForeignScriptsAreRefused) {
  // Earlier tests leave violations in the same list, so its length is noted first. It is stored on
  // `window` because each `page` call is a separate function and the later ones need it.
  json refused = page_json("workspace", R"JS(
    const before = fixture.violations.length;
    window.inlineRan = false;
    const inline = document.createElement("script");
    inline.textContent = "window.inlineRan = true;";
    document.head.append(inline);
    const foreign = await new Promise((resolve) => {
      const script = document.createElement("script");
      script.src = "https://example.com/evil.js";
      script.onload = () => resolve("loaded");
      script.onerror = () => resolve("refused");
      document.head.append(script);
    });
    let evalRan = true;
    try { eval("1"); } catch (e) { evalRan = false; }
    window.violationsBefore = before;
    return { inlineRan: window.inlineRan, foreign, evalRan };
  )JS");
  // Violation reports arrive as tasks of their own.
  wait_for([] { return page("workspace", "return fixture.violations.length - violationsBefore >= 2") == "true"; });
  refused["violations"] = page_json("workspace", "return fixture.violations.slice(violationsBefore)");
  EXPECT_EQ(refused["inlineRan"], false);
  EXPECT_EQ(refused["foreign"], "refused");
  EXPECT_EQ(refused["evalRan"], false);
  // At least two, as the refused eval may be reported as well.
  ASSERT_GE(refused["violations"].size(), 2u) << refused.dump();
  bool inline_reported = false;
  bool foreign_reported = false;
  for (const json& v : refused["violations"]) {
    // Reported as script-src or, by newer engines, script-src-elem.
    EXPECT_EQ(v["directive"].get<std::string>().rfind("script-src", 0), 0u) << v.dump();
    inline_reported = inline_reported || v["blocked"] == "inline";
    foreign_reported = foreign_reported || v["blocked"] == "https://example.com/evil.js";
  }
  EXPECT_TRUE(inline_reported) << refused.dump();
  EXPECT_TRUE(foreign_reported) << refused.dump();
}

TEST_F(HostTest, CommandCallsResolveOrRejectWithTheirText) {
  // `settle` turns a rejection into an ordinary value, so one failing call does not end the
  // script. The calls are awaited one by one, which fixes their order in `calls_`: the echo with
  // arguments first, the one without second.
  const json results = page_json("workspace", R"JS(
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
    return {
      echo: await settle(__CORVANE__.invoke("echo", { skillId: "s1", list: [1, "two", null] })),
      noArgs: await settle(__CORVANE__.invoke("echo")),
      fail: await settle(__CORVANE__.invoke("fail", {})),
      thread: await settle(__CORVANE__.invoke("from_thread", {})),
      unknown: await settle(__CORVANE__.invoke("Echo", {})),
      malformed: await settle(__CORVANE__.invoke("malformed", {})),
      unanswered: await settle(__CORVANE__.invoke("unanswered", {})),
    };
  )JS");
  EXPECT_EQ(results["echo"]["value"], json::parse(R"({"skillId":"s1","list":[1,"two",null]})"));
  EXPECT_EQ(results["noArgs"]["value"], json::object());
  EXPECT_EQ(results["fail"]["error"], "Corvane couldn't reach the sync engine.");
  // Pages receive the error as a bare string, not as an Error object.
  EXPECT_EQ(results["fail"]["type"], "string");
  EXPECT_EQ(results["thread"]["value"], json::parse(R"({"thread":true})"));
  EXPECT_EQ(results["unknown"]["error"], "Command Echo not found");
  EXPECT_EQ(results["malformed"]["error"], "Command malformed gave a malformed reply");
  EXPECT_EQ(results["unanswered"]["error"], "Command unanswered was not answered");
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].window, "workspace");
  EXPECT_EQ(calls_[0].command, "echo");
  EXPECT_EQ(calls_[1].args, "{}");

  EXPECT_EQ(page("main", "return await __CORVANE__.invoke('echo', { from: 'popover' })"), R"({"from":"popover"})");
  EXPECT_EQ(calls_.back().window, "main");
}

TEST_F(HostTest, EventsReachTheirPages) {
  // The listener is removed right after it is added, so the event sent to it next must leave
  // `unsubscribed` empty.
  page("workspace",
       "window.unsubscribed = []; const off = __CORVANE__.listen('fixture://other', (p) => unsubscribed.push(p));"
       "off(); return true;");
  host_->emit("workspace", "fixture://other", "1");
  host_->emit("workspace", "fixture://ping", R"({"n":1})");
  std::thread([] { host_->emit_all("fixture://ping", R"({"n":2,"text":"\u00e9 \"quoted\""})"); }).join();
  host_->emit("main", "fixture://ping", "null");
  // An event for an unknown window is dropped: both pages end with exactly two.
  host_->emit("nowhere", "fixture://ping", "3");

  ASSERT_TRUE(wait_for([] { return page("main", "return fixture.events.length") == "2"; }));
  ASSERT_TRUE(wait_for([] { return page("workspace", "return fixture.events.length") == "2"; }));
  EXPECT_EQ(page_json("workspace", "return fixture.events"),
            json::parse(R"([{"n":1},{"n":2,"text":"é \"quoted\""}])"));
  // Emits from different threads have no order between them.
  const json main_events = page_json("main", "return fixture.events");
  EXPECT_TRUE(main_events == json::parse(R"([{"n":2,"text":"é \"quoted\""},null])") ||
              main_events == json::parse(R"([null,{"n":2,"text":"é \"quoted\""}])"))
      << main_events.dump();
  EXPECT_EQ(page("workspace", "return unsubscribed"), "[]");
}

TEST_F(HostTest, OnlyTheGrantedWindowOperationsRun) {
  // "Show" differs from a granted name in its case alone and is refused, so the names are matched
  // exactly. Each refusal is caught, which lets the loop try all four.
  const json refused = page_json("workspace", R"JS(
    const out = {};
    for (const name of ["plugin:window|set_size", "plugin:window|close", "plugin:updater|check", "plugin:window|Show"]) {
      out[name] = await __CORVANE__.invoke(name, { width: 10, height: 10 }).then(() => "resolved", (e) => e);
    }
    return out;
  )JS");
  EXPECT_EQ(refused["plugin:window|set_size"], "Command plugin:window|set_size not allowed");
  EXPECT_EQ(refused["plugin:window|close"], "Command plugin:window|close not allowed");
  EXPECT_EQ(refused["plugin:updater|check"], "Command plugin:updater|check not allowed");
  EXPECT_EQ(refused["plugin:window|Show"], "Command plugin:window|Show not allowed");
  EXPECT_FALSE(host_->is_visible("workspace"));

  // The operation acts on the window whose page called it: the workspace appears and the popover
  // stays hidden.
  EXPECT_EQ(page("workspace", "return await __CORVANE__.invoke('plugin:window|show', {})"), "null");
  EXPECT_TRUE(host_->is_visible("workspace"));
  EXPECT_FALSE(host_->is_visible("main"));
  EXPECT_EQ(page("workspace", "return await __CORVANE__.invoke('plugin:window|set_focus', {})"), "null");
  EXPECT_EQ(page("workspace", "return await __CORVANE__.invoke('plugin:window|start_dragging', {})"), "null");
  EXPECT_EQ(page("workspace", "return await __CORVANE__.invoke('plugin:window|hide', {})"), "null");
  EXPECT_FALSE(host_->is_visible("workspace"));
  EXPECT_TRUE(calls_.empty()) << "host operations must not reach the command handler";
}

// Adds frames of /frame.html to the workspace page and returns what each
// frame reported about its attempt to call a command.
json frame_reports(const std::vector<bool>& sandboxed) {
  // The flags become a JSON array, for example [true,false], which is also a valid array literal
  // in the script below.
  const std::string list = json(sandboxed).dump();
  HostHarness::page("workspace", "window.framesBefore = fixture.frames.length;"
                                 "for (const sandboxed of " + list + ") {"
                                 "  const frame = document.createElement('iframe');"
                                 "  if (sandboxed) frame.setAttribute('sandbox', 'allow-scripts');"
                                 "  frame.src = '/frame.html';"
                                 "  document.body.append(frame);"
                                 "}"
                                 "return true;");
  // Hidden pages throttle their timers, so the waiting happens out here.
  const std::string expected = std::to_string(sandboxed.size());
  // When this times out the list returned below is shorter than asked for, and the callers' size
  // checks catch it.
  HostHarness::wait_for(
      [&] { return HostHarness::page("workspace", "return fixture.frames.length - framesBefore") == expected; });
  return HostHarness::page_json("workspace", "return fixture.frames.slice(framesBefore)");
}

void expect_refused(const json& report, const std::string& origin) {
  EXPECT_EQ(report["origin"], origin) << report.dump();
  EXPECT_EQ(report["api"], "undefined") << report.dump();
  // The host answers with the reply's JSON text.
  const json& direct = report["direct"];
  // Accepts the reply either as JSON text or as a value already parsed. Text that does not parse
  // becomes a discarded value and fails the comparison without throwing.
  EXPECT_EQ(direct.is_string() ? json::parse(direct.get<std::string>(), nullptr, false) : direct,
            json::parse(R"({"ok":false,"error":"Commands can only be called from the application's own pages"})"))
      << report.dump();
}

// The frame has the application's own origin, so this shows that the origin alone is not enough:
// the caller must be the top page.
TEST_F(HostTest, ChildFrameOfOurOriginCannotCallCommands) {
  const json reports = frame_reports({false});
  ASSERT_EQ(reports.size(), 1u) << reports.dump();
  expect_refused(reports[0], "corvane-app://localhost");
  // The message is evaluated when the check fails, so `front` is not called on an empty list.
  EXPECT_TRUE(calls_.empty()) << calls_.front().args;
}

TEST_F(HostTest, FramesOfOtherOriginsAreNotLoaded) {
  page("workspace", R"JS(
    window.violationsBefore = fixture.violations.length;
    const frame = document.createElement("iframe");
    frame.src = "https://example.com/";
    document.body.append(frame);
    return true;
  )JS");
  ASSERT_TRUE(wait_for([] { return page("workspace", "return fixture.violations.length > violationsBefore") == "true"; }));
  const json violation = page_json("workspace", "return fixture.violations[violationsBefore]");
  // The policy sets no frame-src and default-src applies instead; the report still names the
  // directive that was being checked.
  EXPECT_EQ(violation["directive"], "frame-src") << violation.dump();
  EXPECT_EQ(violation["blocked"], "https://example.com") << violation.dump();  // reported as its origin
}

TEST_F(OtherOriginFrameTest, SandboxedFrameCannotCallCommands) {
  const json reports = frame_reports({true, false});
  ASSERT_EQ(reports.size(), 2u) << reports.dump();
  // Frames report in the order they finish, not the order they were added, so the origins are
  // compared as a set. A sandboxed frame's opaque origin reads as "null".
  std::set<std::string> origins;
  for (const json& report : reports) origins.insert(report["origin"].get<std::string>());
  EXPECT_EQ(origins, (std::set<std::string>{"null", "corvane-app://localhost"}));
  for (const json& report : reports) expect_refused(report, report["origin"]);
  EXPECT_TRUE(calls_.empty()) << calls_.front().args;
}

using test::pointer_button;
using test::pointer_to;

TEST_F(HostTest, FilesDraggedFromOutsideReachThePage) {
  page("workspace", R"JS(
    window.drags = [];
    for (const name of ["drag://enter", "drag://over", "drag://drop", "drag://leave"]) {
      __CORVANE__.listen(name, (payload) => drags.push({ name, payload }));
    }
    return true;
  )JS");
  GtkWindow* workspace = platform::testing::gtk_window_of(*host_, "workspace");
  host_->show("workspace");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(workspace)); }));

  // Another program's window offering two files, away from the workspace.
  test::DragSource source({"file:///tmp/dropped%20skill", "file:///tmp/notes.md", "https://example.com/not-a-file"});
  ASSERT_TRUE(wait_for([&] { return source.mapped(); }));

  GtkWidget* view = gtk_bin_get_child(GTK_BIN(workspace));
  int view_x = 0;
  int view_y = 0;
  test::origin_of(view, &view_x, &view_y);
  // GTK coordinates are logical while the drop position is expected in device pixels, so the
  // expected values are multiplied by this factor.
  const int scale = gtk_widget_get_scale_factor(view);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  // Performs one drag and returns the events it caused. It waits for the enter event before moving
  // on, so that the second movement happens over the page. The button is then released there, or
  // back over the source window when `back_out` is set, which ends in a leave instead of a drop.
  auto drag = [&](int to_x, int to_y, bool back_out) {
    test::DragSource::carry_to(display, to_x, to_y);
    wait_for([] { return page("workspace", "return drags.some((d) => d.name === 'drag://enter')") == "true"; });
    pointer_to(display, to_x + 5, to_y + 5);
    if (back_out) pointer_to(display, test::DragSource::x(), test::DragSource::y());
    pointer_button(display, false);
    wait_for([] {
      return page("workspace", "return drags.some((d) => d.name === 'drag://drop' || d.name === 'drag://leave')") ==
             "true";
    });
    // The list is replaced as it is read; otherwise the next drag's waits would be satisfied at
    // once by this drag's events.
    return page_json("workspace", "const seen = drags; window.drags = []; return seen;");
  };

  const json dropped = drag(view_x + 200, view_y + 150, false);
  ASSERT_GE(dropped.size(), 3u) << dropped.dump();
  // The escaped space is decoded, and the web address is left out because it names no local file.
  const json paths = json::parse(R"(["/tmp/dropped skill","/tmp/notes.md"])");
  EXPECT_EQ(dropped.front()["name"], "drag://enter");
  EXPECT_EQ(dropped.front()["payload"]["paths"], paths);
  EXPECT_EQ(dropped[1]["name"], "drag://over") << dropped.dump();
  EXPECT_EQ(dropped.back()["name"], "drag://drop");
  // The drag goes to 200, 150 within the view and then 5 further each way, which gives 205 and 155
  // before scaling.
  EXPECT_EQ(dropped.back()["payload"], json({{"paths", paths}, {"position", {{"x", 205 * scale}, {"y", 155 * scale}}}}));

  const json left = drag(view_x + 300, view_y + 250, true);
  ASSERT_GE(left.size(), 2u) << left.dump();
  EXPECT_EQ(left.front()["name"], "drag://enter");
  EXPECT_EQ(left.back(), json({{"name", "drag://leave"}, {"payload", nullptr}}));

  host_->hide("workspace");
}

TEST_F(HostTest, NavigationAwayFromTheOriginIsRefused) {
  // The count runs for the life of the host, so the test looks for a rise above the value noted
  // here.
  const unsigned before = platform::testing::refused_navigations(*host_);
  page("workspace", "location.href = 'https://example.com/'; return true;");
  ASSERT_TRUE(wait_for([&] { return platform::testing::refused_navigations(*host_) > before; }));
  EXPECT_EQ(page("workspace", "return window.open('https://example.com/popup')"), "null");
  // The refusal leaves the page where it was, and the next line shows that it can still reach the
  // command interface.
  EXPECT_EQ(page("workspace", "return location.href"), R"("corvane-app://localhost/index.html?view=workspace")");
  EXPECT_EQ(page("workspace", "return typeof window.__CORVANE__.invoke"), R"("function")");
}

}  // namespace
