import { describe, expect, it } from "vitest";
import { joinRepositoryFolder, parseRepositoryUrl } from "./repository";

describe("parseRepositoryUrl", () => {
  it.each<[string, Record<string, unknown>]>([
    ["owner/repo", { slug: "owner/repo", repository: "https://github.com/owner/repo", rest: [], file: false }],
    ["  owner/repo.GIT/ ", { slug: "owner/repo", rest: [] }],
    ["github.com/owner/repo.git", { slug: "owner/repo", repository: "https://github.com/owner/repo" }],
    ["https://www.github.com/owner/repo", { slug: "owner/repo" }],
    [
      "https://github.com/owner/repo/tree/main/skills/x",
      { slug: "owner/repo", rest: ["main", "skills", "x"], fallbackRef: "main", fallbackFolder: "skills/x", file: false },
    ],
    [
      "https://github.com/owner/repo/blob/v2/skills/x/SKILL.md?plain=1",
      { fallbackRef: "v2", fallbackFolder: "skills/x", file: true },
    ],
    ["https://github.com/owner/repo/tree/main", { fallbackRef: "main", file: false }],
    ["https://github.com/o/r/tree/my%20branch/a", { fallbackRef: "my branch", fallbackFolder: "a" }],
  ])("reads %s", (text, expected) => {
    expect(parseRepositoryUrl(text)).toMatchObject(expected);
  });

  it("leaves out a folder that is not there", () => {
    expect(parseRepositoryUrl("https://github.com/o/r/tree/main")).not.toHaveProperty("fallbackFolder");
    expect(parseRepositoryUrl("https://github.com/o/r/blob/main/SKILL.md")).not.toHaveProperty("fallbackFolder");
  });

  it.each([
    "",
    "owner/repo/extra",
    "owner",
    "https://github.com:443/owner/repo",
    "https://user@github.com/owner/repo",
    "https://gitlab.com/owner/repo",
    "ftp://github.com/owner/repo",
    "https://github.com/owner/repo/../x",
    "https://github.com/owner/repo/tree/main/%2E%2e/x",
    "owner/repo?x=1",
    "owner /repo",
    "owner\\repo",
    "https://github.com/owner",
    "https://github.com/owner/repo/pulls/1",
    "https://github.com/owner/repo/blob/main",
    "https://github.com/owner/repo/tree/main/a%2Fb",
    "https://github.com/owner/re$po",
    "https://github.com/owner/%E0%A4%A",
    `owner/${"r".repeat(101)}`,
    `https://github.com/o/r/tree/main/${"a".repeat(2048)}`,
  ])("rejects %j", (text) => {
    expect(parseRepositoryUrl(text)).toBeUndefined();
  });
});

describe("joinRepositoryFolder", () => {
  it.each<[string | undefined, string | undefined, string | undefined]>([
    ["skills", "review-pr", "skills/review-pr"],
    [" /skills/ ", "/review-pr/", "skills/review-pr"],
    ["skills", "  ", "skills"],
    [undefined, "review-pr", "review-pr"],
    ["/", " / ", undefined],
    [undefined, undefined, undefined],
  ])("%j + %j → %j", (first, second, joined) => {
    expect(joinRepositoryFolder(first, second)).toBe(joined);
  });
});
