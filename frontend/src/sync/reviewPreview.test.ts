import { describe, expect, it } from "vitest";
import type { FileReadResult } from "../shell/libraryTypes";
import { imageDataAddress, previewBody, previewMode, reviewFilePath, reviewLinkTarget } from "./reviewPreview";

const read = (change: Partial<FileReadResult>): FileReadResult => ({
  path: "x",
  size: 4,
  offset: 0,
  length: 4,
  complete: true,
  executable: false,
  sha256: "s",
  ...change,
});

describe("previewBody", () => {
  it.each<[string, Parameters<typeof previewBody>[0], unknown]>([
    ["loading", { path: "a.md", loading: true, read: undefined, error: undefined }, { kind: "loading" }],
    ["failed", { path: "a.md", loading: false, read: undefined, error: "gone" }, { kind: "error", text: "Could not preview a.md: gone" }],
    ["text", { path: "a.md", loading: false, read: read({ text: "# Hi" }), error: undefined }, { kind: "text", text: "# Hi", partial: false }],
    ["partial text", { path: "a.md", loading: false, read: read({ text: "# H", complete: false }), error: undefined }, { kind: "text", text: "# H", partial: true }],
    [
      "image",
      { path: "img/logo.png", loading: false, read: read({ base64: "iVBOR" }), error: undefined },
      { kind: "image", src: "data:image/png;base64,iVBOR", partial: false },
    ],
    [
      "partial image: no image from part of the data",
      { path: "img/logo.png", loading: false, read: read({ base64: "iVBOR", complete: false }), error: undefined },
      { kind: "binary", text: "img/logo.png is a binary file and cannot be previewed as text.", partial: true },
    ],
    [
      "binary",
      { path: "tool.bin", loading: false, read: read({ base64: "AAAA" }), error: undefined },
      { kind: "binary", text: "tool.bin is a binary file and cannot be previewed as text.", partial: false },
    ],
  ])("%s", (_name, input, body) => {
    expect(previewBody(input)).toEqual(body);
  });

  it.each([
    ["SKILL.md", "live"],
    ["notes.MARKDOWN", "live"],
    ["page.mdx", "live"],
    ["index.html", "code"],
    ["run.sh", "code"],
    ["README", "code"],
  ])("%s opens in %s mode", (path, mode) => {
    expect(previewMode(path)).toBe(mode);
  });
});

describe("references inside a review", () => {
  const files = [{ path: "SKILL.md" }, { path: "img/logo.png" }, { path: "docs/guide.md" }, { path: "docs/a b.md" }];

  it.each<[string, string, string | null]>([
    ["img/logo.png", "SKILL.md", "img/logo.png"],
    ["./img/logo.png", "SKILL.md", "img/logo.png"],
    ["../img/logo.png", "docs/guide.md", "img/logo.png"],
    ["a%20b.md#part", "docs/guide.md", "docs/a b.md"],
    ["../../img/logo.png", "docs/guide.md", null],
    ["/etc/passwd", "SKILL.md", null],
    ["file:///etc/passwd", "SKILL.md", null],
    ["https://example.com/logo.png", "SKILL.md", null],
    ["data:image/png;base64,AAAA", "SKILL.md", null],
    ["missing.png", "SKILL.md", null],
    ["#top", "SKILL.md", null],
  ])("%s from %s → %s", (reference, from, path) => {
    expect(reviewFilePath(reference, from, files)).toBe(path);
  });

  it.each<[string, unknown]>([
    ["https://example.com/docs", { kind: "external", url: "https://example.com/docs" }],
    ["HTTP://example.com", { kind: "external", url: "http://example.com/" }],
    ["docs/guide.md", { kind: "file", path: "docs/guide.md" }],
    ["javascript:alert(1)", { kind: "none" }],
    ["file:///home/me/.ssh/id_rsa", { kind: "none" }],
    ["corvane://skill/other", { kind: "none" }],
    ["../outside.md", { kind: "none" }],
  ])("link %s", (url, target) => {
    expect(reviewLinkTarget(url, "SKILL.md", files)).toEqual(target);
  });

  it("an image address is a data address of a complete read, and nothing else", () => {
    expect(imageDataAddress("img/logo.png", read({ base64: "QUJD" }))).toBe("data:image/png;base64,QUJD");
    expect(imageDataAddress("img/logo.png", read({ base64: "QUJD", complete: false }))).toBeNull();
    expect(imageDataAddress("img/logo.png", read({ text: "<svg/>" }))).toBeNull();
    expect(imageDataAddress("notes.txt", read({ base64: "QUJD" }))).toBeNull();
    expect(imageDataAddress("img/logo.png", undefined)).toBeNull();
  });
});
