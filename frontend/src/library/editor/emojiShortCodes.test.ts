// The build replaces node-emoji with a table of short codes (see vite.config.ts):
// the editor must still know every short code that emojilib names.
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import * as nodeEmoji from "node-emoji";
import { get } from "node-emoji";

const require = createRequire(createRequire(import.meta.url).resolve("node-emoji"));
const emojilib = require("emojilib/emojis.json") as Record<string, { char: string; keywords: string[] }>;

describe("the editor's emoji short codes", () => {
  it("is the short-code table, not node-emoji's whole data", () => {
    expect(Object.keys(nodeEmoji)).toEqual(["get"]);
  });

  it("knows every short code of emojilib, with its character", () => {
    const wrong = Object.entries(emojilib).filter(([name, { char }]) => get(name) !== char);
    expect(wrong).toEqual([]);
  });

  it.each([
    ["rocket", "🚀"],
    [":rocket:", "🚀"],
    ["+1", "👍"],
    ["face", undefined], // a keyword, not a short code
    ["not_an_emoji", undefined],
    ["::", undefined],
  ])("get(%j) is %j", (name, expected) => {
    expect(get(name)).toBe(expected);
  });
});
