#include "platform/page_text.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace {

using namespace corvane::platform;

// The bridge script run in a bare JavaScript context with a stand-in for the
// web view's message handler that records what it is sent.
class BridgeScript : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    run(R"JS(
      var window = globalThis;
      var sent = [];
      var nextReply = JSON.stringify({ ok: true, value: { done: 1 } });
      var errors = [];
      var console = { error: (e) => errors.push(String(e)) };
      // A root element and the observer the script watches it with.
      var attributes = new Map();
      var document = { documentElement: {
        hasAttribute: (n) => attributes.has(n), getAttribute: (n) => attributes.get(n) ?? null } };
      // Elements with titles, the pointer's listeners, what lies under the pointer and the frames.
      var Element = class { constructor(attrs, parent) { this.attrs = attrs; this.parentElement = parent ?? null; }
        hasAttribute(n) { return n in this.attrs; } getAttribute(n) { return this.attrs[n] ?? null; }
        contains(e) { for (; e; e = e.parentElement) if (e === this) return true; return false; }
        closest(selector) {  // only the one selector the script asks for
          for (let e = this; e; e = e.parentElement) if (e.attrs.contenteditable === "true") return e;
          return null; } };
      var listeners = {};
      window.addEventListener = (type, handler) => { listeners[type] = handler; };
      document.addEventListener = (type, handler) => { listeners["document " + type] = handler; };
      var under = null;
      var menus = [];
      document.elementFromPoint = () => under;
      document.querySelectorAll = (selector) => (selector === '[role="menu"], [role="dialog"]' ? menus : []);
      var frames = [];
      var requestAnimationFrame = (f) => frames.push(f);
      var observed = [];
      var MutationObserver = class { constructor(cb) { this.cb = cb; }
        observe(target, options) { observed.push({ target, options, cb: this.cb }); } };
      window.webkit = { messageHandlers: { corvane: {
        postMessage(message) {
          if (typeof message.args === "function") throw new TypeError("not serialisable");
          sent.push(message);
          return Promise.resolve(nextReply);
        } } } };
    )JS");
    run(bridge_script("work\"space", "the-token"));
  }
  void TearDown() override { g_object_unref(context_); }

  // Evaluates `code` and returns its value as JSON text (microtasks have run).
  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(exception) << " in " << code;
      jsc_context_clear_exception(context_);
    }
    gchar* json = jsc_value_to_json(value, 0);
    std::string out = json != nullptr ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    return out;
  }

  JSCContext* context_ = nullptr;
};

// The page's theme on its root element reaches the host once per change, and the attribute's
// removal (the desktop's own theme) as "system".
TEST_F(BridgeScript, TellsTheHostEachThemeThePageChooses) {
  EXPECT_EQ(run("observed[0].target === document && observed[0].options.subtree"), "true");
  EXPECT_EQ(run("JSON.stringify(observed[0].options.attributeFilter)"), R"("[\"data-theme\"]")");
  run("var changed = (theme) => { if (theme === null) attributes.delete('data-theme');"
      " else attributes.set('data-theme', theme); observed[0].cb([]); };");
  run("changed('dark'); changed('dark'); changed('light'); changed(null); changed(null);");
  EXPECT_EQ(run("sent.map((m) => m.token + ' ' + m.command + ' ' + m.args.theme)"),
            R"(["the-token host:theme dark","the-token host:theme light","the-token host:theme system"])");
}

// The tooltip at a resting pointer: the host hears what it now reads once the page changed under
// the pointer, never for what WebKit itself found at the pointer's last move.
TEST_F(BridgeScript, TellsTheHostTheTooltipAtTheRestingPointerAfterThePageChanges) {
  run(R"JS(
    var tips = () => sent.filter((m) => m.command === "host:tooltip").map((m) => [m.args.text, m.args.x, m.args.y]);
    var changed = () => { observed[1].cb([]); const pending = frames; frames = []; pending.forEach((f) => f()); };
    var pill = new Element({ title: "Active — click to turn off" });
    var dot = new Element({}, pill);
    var button = new Element({ title: "Skill actions" });
    var item = new Element({ role: "menuitem" });
    var menu = new Element({ role: "menu" });
    item.parentElement = menu;
    var move = (target, x, y) => { under = target; listeners.mousemove({ target, clientX: x, clientY: y }); };
  )JS");
  EXPECT_EQ(run("JSON.stringify(observed[1].options.attributeFilter.includes('title'))"), R"("true")");
  // A move: WebKit finds the title itself; a change that leaves it as it was says nothing.
  run("move(dot, 10, 20); changed();");
  EXPECT_EQ(run("tips()"), "[]");
  // The title changes under the resting pointer; the same change again says nothing more.
  run("pill.attrs.title = 'Inactive — click to turn on'; changed(); changed();");
  EXPECT_EQ(run("tips()"), R"([["Inactive — click to turn on",10,20]])");
  // A move hands the tooltip back to WebKit; the page then changes nothing.
  run("sent.length = 0; move(dot, 11, 20); changed();");
  EXPECT_EQ(run("tips()"), "[]");
  // A menu opens away from the pointer: nothing outside it has a tip, moves or not.
  run("move(button, 300, 5); menus = [menu]; changed(); move(button, 301, 6);");
  EXPECT_EQ(run("tips()"), R"([["",300,5],["",301,6]])");
  // Its own items keep theirs; once it closes, the button's tip comes back under the resting pointer.
  run("sent.length = 0; move(item, 300, 40); menus = []; under = button; changed();");
  EXPECT_EQ(run("tips()"), R"([["Skill actions",300,40]])");
  // Typing in an editor under the resting pointer costs no hit test; a change beside it does.
  run("var editor = new Element({ contenteditable: 'true' }); var line = new Element({}, editor);"
      "frames = []; move(line, 50, 60); observed[1].cb([{ target: line }, { target: editor }]);");
  EXPECT_EQ(run("frames.length"), "0");
  run("observed[1].cb([{ target: line }, { target: button }]);");
  EXPECT_EQ(run("frames.length"), "1");
  run("changed(); sent.length = 0;");
  // A popover (a dialog) opens over the resting pointer's button: the button's tip goes.
  run("var popover = new Element({ role: 'dialog' }); move(button, 300, 5); menus = [popover]; changed();");
  EXPECT_EQ(run("tips()"), R"([["",300,5]])");
  run("menus = []; frames = []; sent.length = 0;");
  // The pointer leaves the page: a change is no longer told.
  run("sent.length = 0; listeners['document mouseout']({ relatedTarget: null }); pill.attrs.title = 'x'; changed();");
  EXPECT_EQ(run("tips()"), "[]");
}

TEST_F(BridgeScript, InvokeSendsTokenCommandAndArgsAndResolvesToTheValue) {
  EXPECT_EQ(run("window.__CORVANE__.label"), R"("work\"space")");
  run("var out = []; __CORVANE__.invoke('load_snapshot', { includeService: true }).then((v) => out.push(v));"
      "__CORVANE__.invoke('quit_app').then((v) => out.push(v));");
  EXPECT_EQ(run("sent"),
            R"([{"token":"the-token","command":"load_snapshot","args":{"includeService":true}},)"
            R"({"token":"the-token","command":"quit_app","args":{}}])");
  EXPECT_EQ(run("out"), R"([{"done":1},{"done":1}])");
}

TEST_F(BridgeScript, InvokeRejectsWithTheErrorTextItself) {
  run("nextReply = JSON.stringify({ ok: false, error: \"Corvane couldn't reach the sync engine.\" });"
      "var failure; __CORVANE__.invoke('sync_now').catch((e) => { failure = e; });");
  EXPECT_EQ(run("failure"), R"("Corvane couldn't reach the sync engine.")");
  run("var thrown; __CORVANE__.invoke('x', () => 1).catch((e) => { thrown = typeof e; });");
  EXPECT_EQ(run("thrown"), R"("string")");
}

TEST_F(BridgeScript, ListenDeliversUntilUnsubscribedAndSurvivesAFailingListener) {
  run("var got = []; var off = __CORVANE__.listen('corvane://updated', (p) => got.push(p));"
      "__CORVANE__.listen('corvane://updated', () => { throw new Error('boom'); });"
      "__CORVANE__.listen('corvane://updated', (p) => got.push('second'));"
      "__CORVANE__.__emit('corvane://updated', { reason: 'sync.once' });"
      "off();"
      "__CORVANE__.__emit('corvane://updated', { reason: 'poll' });"
      "__CORVANE__.__emit('other', 1);");
  EXPECT_EQ(run("got"), R"([{"reason":"sync.once"},"second","second"])");
  EXPECT_EQ(run("errors"), R"(["Error: boom","Error: boom"])");
}

TEST_F(BridgeScript, PageCannotReplaceTheApiOrItsChannel) {
  run("try { window.__CORVANE__ = {}; } catch (e) {}"
      "window.webkit.messageHandlers.corvane.postMessage = () => Promise.resolve({ ok: true, value: 'hijacked' });"
      "var value; __CORVANE__.invoke('a').then((v) => { value = v; });");
  EXPECT_EQ(run("typeof window.__CORVANE__.invoke"), R"("function")");
  EXPECT_EQ(run("value"), R"({"done":1})");
}

TEST(ReplyEnvelope, CarriesTheValueOrTheErrorAsJsonText) {
  EXPECT_EQ(reply_envelope(true, R"({"a":[1,"é"]})", "x"), R"({"ok":true,"value":{"a":[1,"é"]}})");
  EXPECT_EQ(reply_envelope(true, "null", "x"), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, "Corvane couldn't reach the sync engine.", "sync_now"),
            R"({"error":"Corvane couldn't reach the sync engine.","ok":false})");
  // A value that is not JSON, or not UTF-8, never reaches the page as one.
  for (const char* bad : {"{", "", "\"\xff\""})
    EXPECT_EQ(reply_envelope(true, bad, "load_snapshot"),
              R"({"error":"Command load_snapshot gave a malformed reply","ok":false})")
        << bad;
  EXPECT_EQ(reply_envelope(false, "bad \xff byte", "x"), "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");
}

TEST(JsonQuote, EscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(json_quote("a\"b\\c\n"), R"("a\"b\\c\n")");
  EXPECT_EQ(json_quote("\xff"), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(json_quote("é"), "\"é\"");
}

TEST(DragPayload, CarriesPathsAndPhysicalPosition) {
  EXPECT_EQ(drag_payload({"/home/a b/ç.md", "/tmp"}, 10, 21, 2),
            R"({"paths":["/home/a b/ç.md","/tmp"],"position":{"x":20,"y":42}})");
  EXPECT_EQ(drag_payload({}, 3, 4, 1), R"({"paths":[],"position":{"x":3,"y":4}})");
  EXPECT_EQ(drag_position_payload(5, 6, 3), R"({"position":{"x":15,"y":18}})");
}

TEST(PathsFromUriList, KeepsLocalFilesOnly) {
  EXPECT_EQ(paths_from_uri_list({"file:///tmp/a%20b", "https://example.com/x", "file://localhost/etc/hosts",
                                 "file://elsewhere.example/srv/x", "not a uri", "file:///home/u/%C3%A7"}),
            (std::vector<std::string>{"/tmp/a b", "/etc/hosts", "/home/u/ç"}));
}

}  // namespace
