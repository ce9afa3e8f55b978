import { describe, expect, it } from "vitest";
import { LanguageDescription, LanguageSupport } from "@codemirror/language";
import { editorLanguageFor, fencedCodeLanguages, languageNameFor } from "./languages";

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
  ])("%s → %s", (path, expected) => {
    expect(languageNameFor(path)).toBe(expected);
    const extension = editorLanguageFor(path);
    if (expected === null) expect(extension).toEqual([]);
    else expect(extension).toBeInstanceOf(LanguageSupport);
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

  it("loads shell and TOML when first asked", async () => {
    const shell = LanguageDescription.matchLanguageName(fencedCodeLanguages(), "bash")!;
    expect(shell.support).toBeUndefined();
    expect(await shell.load()).toBeInstanceOf(LanguageSupport);
    expect(LanguageDescription.matchLanguageName(fencedCodeLanguages(), "python")!.support).toBeInstanceOf(LanguageSupport);
  });
});
