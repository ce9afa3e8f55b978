// What a person types is never lost or written over something else, and what the editor shows is
// the document that is open: the application in the real host on a display with the real front
// end and the stand-in engine, with the engine's test switch making reads slow or fail on cue.
#include <gtest/gtest.h>

#include <string>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Plain ASCII lines.
std::string long_notes() {
  std::string text;
  for (int line = 0; line < 400; ++line) text += "Line " + std::to_string(line) + " of the long notes.\n";
  return text;
}

class DocumentSafetyGuiTest : public test::WorkspaceGui<DocumentSafetyGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    skills_ = home + "/.agents/skills";
    for (const char* name : {"brand-guidelines", "tidy-commits", "big-notes", "version-notes", "kept-notes"})
      fs::create_directories(skills_ + "/" + name);
    test::write_file(skills_ + "/brand-guidelines/SKILL.md",
                     test::skill_md("brand-guidelines", "How the brand reads", "\nBrand voice MARKER-BRAND\n"));
    test::write_file(skills_ + "/brand-guidelines/LICENSE.txt", "Brand licence MARKER-LICENSE\n");
    test::write_file(skills_ + "/tidy-commits/SKILL.md",
                     test::skill_md("tidy-commits", "Small tidy commits", "\nCommit tidily MARKER-TIDY\n"));
    test::write_file(skills_ + "/tidy-commits/notes.md", "# Tidy notes\n");
    test::write_file(skills_ + "/big-notes/SKILL.md", test::skill_md("big-notes", "A skill with long notes"));
    test::write_file(skills_ + "/big-notes/notes.md", long_notes());
    test::write_file(skills_ + "/version-notes/SKILL.md",
                     test::skill_md("version-notes", "Notes with versions", "\nFirst words MARKER-VN\n"));
    test::write_file(skills_ + "/version-notes/draft.md", "# Draft notes MARKER-VN-DRAFT\n");
    test::write_file(skills_ + "/kept-notes/SKILL.md", test::skill_md("kept-notes", "Notes kept", "\nKept words MARKER-KN\n"));
    test::write_file(skills_ + "/kept-notes/notes.md", "# Kept notes MARKER-KN-NOTES\n");
  }

  // The engine as it was, and a window that has heard so (a test that failed midway may have left
  // it with a snapshot taken under the switch's rules).
  void TearDown() override {
    faults(json::array());
    poke();
  }

  static std::string disk(const std::string& relative) { return test::read_file(skills_ + "/" + relative); }

  static std::string shown() {
    return page("return `editor: ${editorLabel()}\\n${editorText()?.slice(0, 400)}\\nerror: ${errorText()}\\npage: "
                "${document.body.innerText.slice(0, 2000)}`;")
        .dump();
  }

  // The engine's test switch: these rules from now on.
  static void faults(json rules) { test::write_file(faults_file(), json{{"rules", std::move(rules)}}.dump()); }

  // Something changed in the engine: it appends an event, which the window hears as a change
  // (the way a change made elsewhere reaches it), keeping the rules it has.
  static void poke() {
    json rules = json::parse(test::read_file(faults_file()))["rules"];
    rules.push_back({{"method", "test.poke"}, {"times", 1}, {"appendEvents", {"library.changed"}}});
    faults(rules);
    auto engine = sandbox_->connect(/*autostart=*/false);
    ASSERT_TRUE(engine);
    (void)engine_request(*engine, "test.poke", json::object());
  }

  // The engine's own reply to a read of `path` in the skill named `name`, over the real protocol.
  static json engine_read(const std::string& name, const std::string& path) {
    auto engine = sandbox_->connect(/*autostart=*/false);
    if (!engine) return nullptr;
    auto list = engine_request(*engine, "library.list", json::object());
    if (!list) return nullptr;
    for (const auto& skill : (*list)["skills"])
      if (skill.value("name", "") == name) {
        auto file = engine_request(*engine, "library.readFile", {{"id", skill["id"]}, {"path", path}});
        return file ? *file : json(nullptr);
      }
    return nullptr;
  }

  static json engine_error(const std::string& message) {
    return {{"code", "internal"}, {"message", message}, {"retryable", false}};
  }

  // Opens a skill's SKILL.md from the sidebar and waits until the editor shows its `marker`.
  static void open_skill(const std::string& name, const std::string& marker) {
    ASSERT_TRUE(page_until("navButton(" + json(name).dump() + ")")) << shown();
    // A click on the open skill folds its file tree; it is opened only when it is not open yet.
    ASSERT_EQ(page("if (topBarTitle() !== " + json(name).dump() + ") navButton(" + json(name).dump() +
                   ").click(); return true;"),
              json(true));
    ASSERT_TRUE(page_until("topBarTitle() === " + json(name).dump() + " && (editorText() ?? '').includes(" +
                           json(marker).dump() + ")"))
        << shown();
  }

  static void open_file(const std::string& path) {
    ASSERT_TRUE(page_until("fileRow(" + json(path).dump() + ")")) << shown();
    ASSERT_EQ(page("fileRow(" + json(path).dump() + ").click(); return true;"), json(true));
  }

  // From now on the page notes whether `leak` (a JavaScript expression) ever held, at any change of its DOM.
  static void watch_for(const std::string& leak) {
    ASSERT_EQ(page("window.__leak = null; const check = () => { if (window.__leak === null && (" + leak +
                   ")) window.__leak = document.body.innerText.slice(0, 1500); };"
                   "window.__watch?.disconnect(); window.__watch = new MutationObserver(check);"
                   "window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true });"
                   "check(); return true;"),
              json(true));
  }
  static json leaked() { return page("window.__watch.disconnect(); return window.__leak;"); }

  // Types `line` at the end of the open document and saves it, until the window holds nothing unsaved.
  static void save_line(const std::string& skill, const std::string& line) {
    ASSERT_EQ(page("typeAtEnd(" + json("\n" + line).dump() + "); return true;"), json(true));
    ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
    ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
    ASSERT_TRUE(wait_for([&] { return disk(skill + "/SKILL.md").find(line) != std::string::npos; })) << shown();
    ASSERT_TRUE(page_until("buttons('Save').length === 0 && buttons('Saving…').length === 0")) << shown();
  }

  // Opens the skill's version history and loads its newest local version into the editor.
  static void load_newest_version(const std::string& skill) {
    menu("navButton(" + json(skill).dump() + ")", "Version history");
    click_button("Load into editor");
  }

  // The application ends through the popover's "Quit Corvane" and a person starts it again on the
  // same profile, with the engine still running.
  static void quit_and_start_again() {
    ASSERT_TRUE(ends_the_run([] {
      platform::testing::evaluate(
          app_->host(), "main",
          "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Quit Corvane').click();"
          "return true;",
          [](platform::testing::ScriptResult) {});
    })) << "the quit did not end the application";
    delete app_;
    app_ = nullptr;
    auto built = App::build(sandbox_->options, config::built_in_config(), platform::HostOptions{});
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    ASSERT_TRUE(wait_for([&] {
      return page("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    })) << "the page never loaded";
    auto ready = app_->setup(Launch{/*at_login=*/false});
    ASSERT_TRUE(ready) << ready.error();
    ASSERT_TRUE(listening());
    ASSERT_TRUE(welcome_put_aside());
  }

  // What the profile keeps of unsaved drafts.
  static std::string kept_drafts() {
    const std::string path = sandbox_->options.state_dir + "/drafts.json";
    return fs::exists(path) ? test::read_file(path) : "";
  }

  static inline std::string skills_;
};

TEST_F(DocumentSafetyGuiTest, AFileReadOnlyInPartOpensReadOnlyAndIsNeverWrittenBack) {
  open_skill("big-notes", "big-notes");
  const std::string before = disk("big-notes/notes.md");
  // The engine answers a file larger than one reply frame with its first part, `complete` false and
  // the whole file's digest; the test switch has it answer so for this small file.
  json part = engine_read("big-notes", "notes.md");
  ASSERT_TRUE(part.is_object()) << part;
  const std::string first = before.substr(0, 1000);
  part["text"] = first;
  part["length"] = first.size();
  part["complete"] = false;
  faults(json::array({{{"method", "library.readFile"}, {"times", 1}, {"frames", {{{"id", "$id"}, {"result", part}}}}}}));
  open_file("notes.md");
  ASSERT_TRUE(page_until("document.body.innerText.includes('Only the first part of notes.md is shown.')")) << shown();
  ASSERT_TRUE(page_until("(editorText() ?? '').startsWith('Line 0 of the long notes.')")) << shown();
  EXPECT_EQ(page("return view().state.readOnly;"), json(true));
  EXPECT_LT(page("return editorText().length;").get<std::size_t>(), before.size());
  // Typing changes nothing, and there is nothing to save.
  ASSERT_EQ(page("typeAtEnd('TYPED'); return true;"), json(true));
  EXPECT_EQ(page("return editorText().endsWith('TYPED');"), json(false));
  EXPECT_EQ(page("return buttons('Save').length + buttons('Saving…').length;"), json(0)) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  // Let a save that should not happen have its turn; the file is still whole.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  wait_for([&] { return std::chrono::steady_clock::now() >= settled; });
  EXPECT_EQ(disk("big-notes/notes.md"), before);
  EXPECT_EQ(page("return errorText();"), json(nullptr));
}

TEST_F(DocumentSafetyGuiTest, ASnapshotWithoutALibraryKeepsTheSelectionAndTheDraft) {
  open_skill("tidy-commits", "MARKER-TIDY");
  ASSERT_EQ(page("typeAtEnd('\\nDraft through an outage MARKER-DRAFT'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();

  // The library cannot be listed: the window does not know which skills exist.
  faults(json::array({{{"method", "library.list"}, {"error", engine_error("The library could not be listed.")}}}));
  poke();
  ASSERT_TRUE(page_until("document.body.innerText.includes('Sync engine unavailable')", std::chrono::seconds(20)))
      << shown();
  EXPECT_EQ(page("return document.body.innerText.includes('Your skill library is empty');"), json(false));
  EXPECT_EQ(page("return topBarTitle();"), "tidy-commits");
  // The sidebar still lists the skills it knew.
  EXPECT_EQ(page("return Boolean(navButton('tidy-commits'));"), json(true)) << shown();

  // A snapshot with the library again: the same skill, the draft still there, and it saves.
  faults(json::array());
  poke();
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-DRAFT') && buttons('Save').length === 1",
                         std::chrono::seconds(20)))
      << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_TRUE(wait_for([&] { return disk("tidy-commits/SKILL.md").find("MARKER-DRAFT") != std::string::npos; },
                       std::chrono::seconds(20)))
      << disk("tidy-commits/SKILL.md");
  // The page hears the save's answer too: nothing is left unsaved for the next case.
  EXPECT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length", std::chrono::seconds(20))) << shown();
}

TEST_F(DocumentSafetyGuiTest, AFailedFileReadLeavesNoDocumentToEditOrSaveUnderItsName) {
  open_skill("tidy-commits", "MARKER-TIDY");
  const std::string before = disk("tidy-commits/SKILL.md");
  faults(json::array({{{"method", "library.readFile"}, {"times", 1}, {"error", engine_error("That file went away.")}}}));
  open_file("notes.md");
  ASSERT_TRUE(page_until("document.querySelector('.ws-document [role=\"alert\"]')", std::chrono::seconds(20))) << shown();
  EXPECT_NE(page("return document.querySelector('.ws-document [role=\"alert\"]').textContent;").get<std::string>(), "");
  // No editor holds the SKILL.md that was open before, nor anything else, under notes.md.
  EXPECT_EQ(page("return view();"), json(nullptr)) << shown();
  EXPECT_EQ(page("return buttons('Save').length;"), json(0));
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_EQ(disk("tidy-commits/SKILL.md"), before);
  EXPECT_EQ(disk("tidy-commits/notes.md"), "# Tidy notes\n");
  // Trying again reads the file.
  click_button("Try again");
  EXPECT_TRUE(page_until("editorText() === '# Tidy notes\\n'")) << shown();
}

TEST_F(DocumentSafetyGuiTest, WhileTheNextSkillLoadsNothingOfThePreviousOneShowsUnderItsName) {
  open_skill("brand-guidelines", "MARKER-BRAND");
  open_file("LICENSE.txt");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-LICENSE')")) << shown();
  // tidy-commits' read is slow, and meanwhile another action fails into the error bar.
  faults(json::array({{{"method", "library.read"}, {"times", 1}, {"delayMs", 6000}},
                      {{"method", "sync.once"}, {"times", 1}, {"error", engine_error("")}}}));
  watch_for(
      "activeSkill() === 'tidy-commits' && (fileRow('LICENSE.txt') || /MARKER-(BRAND|LICENSE)/.test(editorText() ?? ''))");
  ASSERT_EQ(page("navButton('tidy-commits').click(); return true;"), json(true));
  ASSERT_EQ(page("key('k', { ctrlKey: true }); return true;"), json(true));
  ASSERT_TRUE(page_until("document.activeElement?.classList.contains('ws-palette-input')")) << shown();
  ASSERT_EQ(page("typeInto(document.activeElement, 'Sync now'); return true;"), json(true));
  ASSERT_TRUE(page_until("document.querySelector('.ws-palette-title')?.textContent === 'Sync now'")) << shown();
  ASSERT_EQ(page("key('Enter'); return true;"), json(true));
  ASSERT_TRUE(page_until("errorText() !== null")) << shown();
  EXPECT_EQ(page("return /undefined/.test(errorText()) || errorText().replace('Dismiss', '').trim() === '';"),
            json(false))
      << shown();
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-TIDY') && fileRow('notes.md')", std::chrono::seconds(30)))
      << shown();
  EXPECT_EQ(leaked(), json(nullptr));
  EXPECT_EQ(page("return Boolean(fileRow('LICENSE.txt'));"), json(false));
}

TEST_F(DocumentSafetyGuiTest, AfterKeepMyDraftTheNextSaveReplacesWhatIsOnDisk) {
  open_skill("tidy-commits", "MARKER-TIDY");
  ASSERT_EQ(page("typeAtEnd('\\nMine to keep MARKER-MINE'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  // Another program writes the file meanwhile, in one step (a truncated file seen on the way would
  // be a second change, which rightly brings the banner back after Keep my draft).
  const std::string path = skills_ + "/tidy-commits/SKILL.md";
  test::write_file(path + ".new", test::skill_md("tidy-commits", "Small tidy commits", "\nWritten elsewhere MARKER-ELSEWHERE\n"));
  fs::rename(path + ".new", path);
  poke();
  click_button("Keep my draft");
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_TRUE(wait_for(
      [&] {
        const std::string text = disk("tidy-commits/SKILL.md");
        return text.find("MARKER-MINE") != std::string::npos && text.find("MARKER-ELSEWHERE") == std::string::npos;
      },
      std::chrono::seconds(20)))
      << disk("tidy-commits/SKILL.md") << shown();
  EXPECT_TRUE(page_until("buttons('Save').length + buttons('Saving…').length === 0 && errorText() === null")) << shown();
}

TEST_F(DocumentSafetyGuiTest, VersionHistoryComparesTheSkillsOwnTextNotTheEditorsPreviousOne) {
  // A local save of tidy-commits to compare with.
  open_skill("tidy-commits", "MARKER-TIDY");
  ASSERT_EQ(page("typeAtEnd('\\nA line for the history MARKER-HIST'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(wait_for([&] { return disk("tidy-commits/SKILL.md").find("MARKER-HIST") != std::string::npos; }))
      << disk("tidy-commits/SKILL.md");
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && buttons('Saving…').length === 0")) << shown();

  // The editor holds brand-guidelines when tidy-commits' history opens, and tidy-commits' SKILL.md
  // does not load into the editor.
  open_skill("brand-guidelines", "MARKER-BRAND");
  faults(json::array({{{"method", "library.read"}, {"times", 1}, {"error", engine_error("The skill could not be read.")}}}));
  watch_for("[...document.querySelectorAll('.sv-diff-text')].some((n) => n.textContent.includes('MARKER-BRAND'))");
  menu("navButton('tidy-commits')", "Version history");
  ASSERT_TRUE(page_until(
      "[...document.querySelectorAll('.sv-diff-row--added .sv-diff-text')].some((n) => n.textContent.includes('MARKER-HIST'))",
      std::chrono::seconds(30)))
      << shown();
  EXPECT_EQ(leaked(), json(nullptr));
}

TEST_F(DocumentSafetyGuiTest, AVersionTurnedDownOverAnotherFilesEditsIsGoneWithTheSwitch) {
  open_skill("version-notes", "MARKER-VN");
  save_line("version-notes", "Saved once MARKER-VN-SAVED");
  const std::string saved = disk("version-notes/SKILL.md");

  open_skill("brand-guidelines", "MARKER-BRAND");
  ASSERT_EQ(page("typeAtEnd('\\nUnsaved brand words MARKER-BRAND-DRAFT'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  // Nothing says the version is loaded while the editor still holds the other file.
  watch_for("/Loaded SKILL.md/.test(toastText() ?? '')");
  load_newest_version("version-notes");
  ASSERT_TRUE(page_until("document.body.innerText.includes('You have unsaved edits in SKILL.md.')")) << shown();
  click_button("Stay");
  ASSERT_TRUE(page_until("!document.body.innerText.includes('You have unsaved edits')")) << shown();
  EXPECT_EQ(page("return topBarTitle();"), "brand-guidelines");
  EXPECT_EQ(page("return (editorText() ?? '').includes('MARKER-BRAND-DRAFT');"), json(true)) << shown();
  EXPECT_EQ(leaked(), json(nullptr));

  // With the other file saved, the skill whose version was turned down opens as its file is.
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && buttons('Saving…').length === 0")) << shown();
  open_skill("version-notes", "MARKER-VN");
  EXPECT_EQ(page("return editorText().includes('MARKER-VN-SAVED') && buttons('Save').length === 0;"), json(true))
      << shown();
  EXPECT_EQ(disk("version-notes/SKILL.md"), saved);
}

TEST_F(DocumentSafetyGuiTest, LoadingAVersionOverUnsavedEditsOfTheSameFileAsksFirst) {
  open_skill("version-notes", "MARKER-VN");
  save_line("version-notes", "Saved for a version MARKER-VN-AGAIN");
  ASSERT_EQ(page("typeAtEnd('\\nTyped, not saved MARKER-VN-TYPED'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();

  // Turned down: the typed text stays as it was.
  load_newest_version("version-notes");
  ASSERT_TRUE(page_until("document.body.innerText.includes('You have unsaved edits in SKILL.md.')")) << shown();
  click_button("Stay");
  ASSERT_TRUE(page_until("!document.body.innerText.includes('You have unsaved edits')")) << shown();
  EXPECT_EQ(page("return (editorText() ?? '').includes('MARKER-VN-TYPED') && buttons('Save').length === 1;"), json(true))
      << shown();

  // Saved first: the typed text is on disk, and then the version is the unsaved draft.
  load_newest_version("version-notes");
  ASSERT_TRUE(page_until("document.body.innerText.includes('You have unsaved edits in SKILL.md.')")) << shown();
  click_button("Save & continue");
  EXPECT_TRUE(wait_for([&] { return disk("version-notes/SKILL.md").find("MARKER-VN-TYPED") != std::string::npos; }))
      << shown();
  EXPECT_TRUE(page_until("!(editorText() ?? 'MARKER-VN-TYPED').includes('MARKER-VN-TYPED') && buttons('Save').length === 1 && "
                         "toastText()?.includes('Loaded SKILL.md. Press Ctrl+S to save')"))
      << shown();
  // Nothing is left unsaved for the next case.
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_TRUE(page_until("buttons('Save').length === 0 && buttons('Saving…').length === 0")) << shown();
}

TEST_F(DocumentSafetyGuiTest, ASkillMdWithoutANameIsNotWritten) {
  open_skill("tidy-commits", "MARKER-TIDY");
  const std::string before = disk("tidy-commits/SKILL.md");
  const std::string name_field = "document.querySelector('[aria-label=\"Skill name\"]')";
  ASSERT_TRUE(page_until("field('Skill name') === 'tidy-commits'")) << shown();
  ASSERT_EQ(page("typeInto(" + name_field + ", ''); return true;"), json(true));
  ASSERT_TRUE(page_until("document.body.innerText.includes('Add a skill name before saving.') && buttons('Save').length === 1"))
      << shown();
  // A toast from before (an earlier save) is marked; a new one is a new capsule.
  ASSERT_EQ(page("document.querySelectorAll('.ws-status-capsule').forEach((n) => n.setAttribute('data-earlier', ''));"
                 "return true;"),
            json(true));
  watch_for("[...document.querySelectorAll('.ws-status-capsule:not([data-earlier])')].some((n) => /Saved/.test(n.textContent))");
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  // Still there to press: the shortcut sent nothing.
  EXPECT_EQ(page("return clickButton('Save');"), json(true));
  // The name typed back makes the draft the file's text again, which a save of the nameless text
  // would have changed.
  ASSERT_EQ(page("typeInto(" + name_field + ", 'tidy-commits'); return true;"), json(true));
  EXPECT_TRUE(page_until("buttons('Save').length === 0 && buttons('Saving…').length === 0")) << shown();
  EXPECT_EQ(leaked(), json(nullptr));
  EXPECT_EQ(disk("tidy-commits/SKILL.md"), before);
}

TEST_F(DocumentSafetyGuiTest, KeepMyDraftAnswersASaveRefusedForAFileChangedElsewhere) {
  open_skill("version-notes", "MARKER-VN");
  ASSERT_EQ(page("typeAtEnd('\\nMine over theirs MARKER-VN-MINE'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  const std::string path = skills_ + "/version-notes/SKILL.md";
  test::write_file(path + ".new", test::skill_md("version-notes", "Notes with versions", "\nTheirs MARKER-VN-THEIRS\n"));
  fs::rename(path + ".new", path);
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("(errorText() ?? '').includes(\"This skill's SKILL.md changed since you opened it.\")")) << shown();
  poke();
  click_button("Keep my draft");
  EXPECT_TRUE(page_until("errorText() === null")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_TRUE(wait_for([&] { return disk("version-notes/SKILL.md").find("MARKER-VN-MINE") != std::string::npos; }))
      << disk("version-notes/SKILL.md") << shown();
  EXPECT_TRUE(page_until("buttons('Save').length + buttons('Saving…').length === 0 && errorText() === null")) << shown();
}

TEST_F(DocumentSafetyGuiTest, AFileRemovedElsewhereWhileEditedIsSavedAgainAsThatFile) {
  open_skill("version-notes", "MARKER-VN");
  open_file("draft.md");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-VN-DRAFT')")) << shown();
  ASSERT_EQ(page("typeAtEnd('Typed into a file that goes MARKER-GONE\\n'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  fs::remove(skills_ + "/version-notes/draft.md");
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("(errorText() ?? '').includes('That file was removed since you opened it.')")) << shown();
  click_button("Save again as draft.md");
  EXPECT_TRUE(wait_for([&] {
    return fs::exists(skills_ + "/version-notes/draft.md") &&
           disk("version-notes/draft.md") == "# Draft notes MARKER-VN-DRAFT\nTyped into a file that goes MARKER-GONE\n";
  })) << shown();
  EXPECT_TRUE(page_until("buttons('Save').length + buttons('Saving…').length === 0 && errorText() === null && "
                         "Boolean(fileRow('draft.md'))"))
      << shown();
}

// Last of the suite: it ends the application and starts a new one.
TEST_F(DocumentSafetyGuiTest, UnsavedEditsLeftAtQuitAreOfferedBackWhenTheFileNextOpens) {
  const std::string saved = disk("kept-notes/SKILL.md");
  open_skill("kept-notes", "MARKER-KN");
  // A draft given up is not kept: edits to notes.md, discarded on the way back to SKILL.md.
  open_file("notes.md");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-KN-NOTES')")) << shown();
  ASSERT_EQ(page("typeAtEnd('Given up MARKER-GIVEN-UP'); return true;"), json(true));
  ASSERT_TRUE(wait_for([] { return kept_drafts().find("MARKER-GIVEN-UP") != std::string::npos; })) << kept_drafts();
  open_file("SKILL.md");
  click_button("Discard");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-KN') && buttons('Save').length === 0")) << shown();
  EXPECT_TRUE(wait_for([] { return kept_drafts().find("MARKER-GIVEN-UP") == std::string::npos; })) << kept_drafts();

  // The draft of SKILL.md is in the profile while the person types, before anything quits.
  ASSERT_EQ(page("typeAtEnd('\\nTyped before quitting MARKER-KEPT'); return true;"), json(true));
  ASSERT_TRUE(wait_for([] { return kept_drafts().find("MARKER-KEPT") != std::string::npos; })) << kept_drafts();
  quit_and_start_again();
  EXPECT_EQ(disk("kept-notes/SKILL.md"), saved);

  open_skill("kept-notes", "MARKER-KN");
  ASSERT_TRUE(page_until("document.body.innerText.includes('Unsaved edits to SKILL.md were kept when Corvane last closed.')"))
      << shown();
  click_button("Restore edits");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-KEPT') && buttons('Save').length === 1")) << shown();
  // SKILL.md's draft, once saved, is no longer kept; notes.md's given-up one is not offered.
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  EXPECT_TRUE(wait_for([&] { return disk("kept-notes/SKILL.md").find("MARKER-KEPT") != std::string::npos; })) << shown();
  EXPECT_TRUE(wait_for([] { return kept_drafts().find("MARKER-KEPT") == std::string::npos; })) << kept_drafts();
  open_file("notes.md");
  ASSERT_TRUE(page_until("(editorText() ?? '').includes('MARKER-KN-NOTES') && buttons('Save').length === 0")) << shown();
  EXPECT_EQ(page("return document.body.innerText.includes('were kept when Corvane last closed');"), json(false)) << shown();
}

}  // namespace
}  // namespace corvane
