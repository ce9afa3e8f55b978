import { describe, expect, it } from "vitest";
import { fileExtension, fileKind, isHiddenEntry, isHtmlPath, isSvgPath, isTextInAnotherEncoding, languageLabel, mimeForPath } from "./files";

describe("file names", () => {
  it.each([
    ["SKILL.md", "md"],
    ["scripts/diff-summary.SH", "sh"],
    ["a.b/c", null],
    [".env", null],
    ["notes", null],
    ["dir\\logo.PNG", "png"],
    ["archive.tar.gz", "gz"],
    ["trailing.", ""],
  ])("the extension of %s is %s", (path, extension) => {
    expect(fileExtension(path)).toBe(extension);
  });

  it.each([
    ["SKILL.md", "skill"],
    ["docs/skill.MD", "skill"],
    ["logo.svg", "image"],
    ["check.py", "script"],
    ["page.html", "code"],
    ["notes.md", "doc"],
    ["Makefile", "doc"],
  ])("%s is of kind %s", (path, kind) => {
    expect(fileKind(path)).toBe(kind);
  });

  it.each([
    ["checklist.md", "Markdown"],
    ["scripts/run.zsh", "Shell"],
    ["logo.png", "PNG"],
    ["readme.txt", "Plain text"],
    ["LICENSE", "Text"],
    ["x.constructor", "CONSTRUCTOR"],
  ])("%s is labelled %s", (path, label) => {
    expect(languageLabel(path)).toBe(label);
  });

  it.each([
    ["a.png", "image/png"],
    ["a.JPG", "image/jpeg"],
    ["a.jpeg", "image/jpeg"],
    ["icons/a.svg", "image/svg+xml"],
    ["a.ico", "image/x-icon"],
    ["a.md", null],
    ["png", null],
    ["a.toString", null],
  ])("the image type of %s is %s", (path, mime) => {
    expect(mimeForPath(path)).toBe(mime);
  });

  it("tells HTML and SVG files apart", () => {
    expect([isHtmlPath("a.HTM"), isHtmlPath("a.html"), isHtmlPath("a.svg")]).toEqual([true, true, false]);
    expect([isSvgPath("a.svg"), isSvgPath(".svg")]).toEqual([true, false]);
  });
});

describe("hidden entries", () => {
  it.each([
    ["SKILL.md", false],
    ["scripts/run.sh", false],
    [".DS_Store", true],
    ["docs/.ds_store", true],
    [".git/config", true],
    ["a/._notes.md", true],
    ["/", true],
    [".github/workflow.yml", false],
  ])("%s hidden: %s", (path, hidden) => {
    expect(isHiddenEntry(path)).toBe(hidden);
  });
});

describe("bytes that are not UTF-8", () => {
  const base64 = (values: number[]) => Buffer.from(values).toString("base64");
  it.each<[string, string | undefined, boolean]>([
    ["Latin-1 text with tabs and CR LF", base64([0x43, 0x61, 0x66, 0xe9, 0x09, 0x0d, 0x0a]), true],
    ["Windows-1252 quotes", base64([0x93, 0x68, 0x69, 0x94, 0x0a]), true],
    ["a NUL byte", base64([0x41, 0x00, 0x42]), false],
    ["UTF-16 text", base64([0xff, 0xfe, 0x41, 0x00]), false],
    ["a PNG signature", base64([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), false],
    ["no bytes", "", false],
    ["no content at all", undefined, false],
    ["a broken Base64 text", "not base64!", false],
  ])("%s: text %s", (_what, content, text) => {
    expect(isTextInAnotherEncoding(content)).toBe(text);
  });
});
