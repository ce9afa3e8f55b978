// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { LanguageDescription, LanguageSupport } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { language } from "@codemirror/language";
import { editorLanguageFor, fencedCodeLanguages, languageNameFor, languageSupportFor } from "./languages";

// First in the file: no case before it has loaded SQL yet.
describe("a language that arrives later", () => {
  it("gives an editor opened before its language loaded that language when it arrives", async () => {
    const path = "notes/query.sql";
    const extension = editorLanguageFor(path);
    expect(extension).not.toBeInstanceOf(LanguageSupport);
    const view = new EditorView({ state: EditorState.create({ doc: "select 1;", extensions: [extension] }) });
    expect(view.state.facet(language)).toBeNull();
    await languageSupportFor(path);
    await Promise.resolve();
    expect(view.state.facet(language)?.name).toBe("sql");
    view.destroy();
  });
});

describe("editorLanguageFor", () => {
  it.each([
    ["scripts/run.ts", "typescript"],
    ["ui/App.TSX", "typescript"],
    ["lib/x.mts", "typescript"],
    ["a.cts", "typescript"],
    ["a.js", "javascript"],
    ["a.jsx", "javascript"],
    ["a.mjs", "javascript"],
    ["a.cjs", "javascript"],
    ["package.json", "json"],
    ["tsconfig.jsonc", "json"],
    ["config.yaml", "yaml"],
    ["config.yml", "yaml"],
    ["tool.py", "python"],
    ["install.sh", "shell"],
    ["a.bash", "shell"],
    ["a.zsh", "shell"],
    ["a.fish", "shell"],
    [".env", "shell"],
    [".env.local", "shell"],
    ["config/.env.production", "shell"],
    ["pyproject.toml", "toml"],
    ["schema.sql", "sql"],
    ["style.css", "css"],
    ["style.scss", "css"],
    ["page.html", "html"],
    ["page.htm", "html"],
    ["feed.xml", "html"],
    ["logo.svg", "html"],
    ["notes.txt", null],
    ["Makefile", null],
    ["", null],
    [null, null],
  ])("%s → %s", async (path, expected) => {
    expect(languageNameFor(path)).toBe(expected);
    const loaded = await languageSupportFor(path);
    if (expected === null) {
      expect(loaded).toBeNull();
      expect(editorLanguageFor(path)).toEqual([]);
    } else {
      expect(loaded).toBeInstanceOf(LanguageSupport);
      // Once loaded, the editor takes the language itself.
      expect(editorLanguageFor(path)).toBe(loaded);
    }
  });

  it("builds each language once", () => {
    expect(editorLanguageFor("a.sh")).toBe(editorLanguageFor("b.bash"));
  });
});

describe("fencedCodeLanguages", () => {
  it.each([
    ["ts", "TypeScript"],
    ["tsx", "TypeScript"],
    ["typescript", "TypeScript"],
    ["js", "JavaScript"],
    ["javascript", "JavaScript"],
    ["jsonc", "JSON"],
    ["yml", "YAML"],
    ["python", "Python"],
    ["zsh", "Shell"],
    ["shell", "Shell"],
    ["toml", "TOML"],
    ["postgres", "SQL"],
    ["sqlite", "SQL"],
    ["scss", "CSS"],
    ["svg", "HTML"],
    ["htm", "HTML"],
  ])("%s names %s", (info, name) => {
    expect(LanguageDescription.matchLanguageName(fencedCodeLanguages(), info)?.name).toBe(name);
  });

  it("loads a language when a block first names it; JSON and YAML are there from the start", async () => {
    for (const info of ["bash", "python", "html"]) {
      const description = LanguageDescription.matchLanguageName(fencedCodeLanguages(), info)!;
      expect(description.support).toBeUndefined();
      expect(await description.load()).toBeInstanceOf(LanguageSupport);
    }
    expect(LanguageDescription.matchLanguageName(fencedCodeLanguages(), "yaml")!.support).toBeInstanceOf(LanguageSupport);
  });
});
