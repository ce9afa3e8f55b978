import { describe, expect, it } from "vitest";
import { resolveRelativeLink } from "./relativeLink";

describe("resolveRelativeLink", () => {
  it.each([
    ["SKILL.md", "img/flow.png", "img/flow.png"],
    ["SKILL.md", "./img/flow.png", "img/flow.png"],
    ["docs/guide.md", "../img/a.png", "img/a.png"],
    ["docs/guide.md", "a.png", "docs/a.png"],
    ["docs\\guide.md", "..\\img\\a.png", "img/a.png"],
    ["docs/guide.md", "../../a.png", null],
    ["SKILL.md", "../a.png", null],
    ["SKILL.md", "/etc/passwd", null],
    ["SKILL.md", "https://x.dev/a.png", null],
    ["SKILL.md", "data:image/png;base64,AA", null],
    ["SKILL.md", "C:/a.png", null],
    ["SKILL.md", "  ", null],
    ["SKILL.md", "a.png?raw=1#top", "a.png"],
    ["SKILL.md", "#section", null],
    ["SKILL.md", "my%20image.png", "my image.png"],
    ["SKILL.md", "bad%E0.png", "bad%E0.png"],
    ["SKILL.md", "img/..", null],
    ["SKILL.md", "a//b/./c.png", "a/b/c.png"],
    ["docs/guide.md", "%2E%2E/%2E%2E/x", null],
  ])("%s + %j", (file, link, expected) => {
    expect(resolveRelativeLink(file, link)).toBe(expected);
  });
});
