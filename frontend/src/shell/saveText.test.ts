import { describe, expect, it } from "vitest";
import { bytesToBase64, commonAffixes, detectLineEnding, encodeForSave, withLineEnding } from "./saveText";

const bytesOf = (length: number) => Uint8Array.from({ length }, (_, index) => (index * 7 + 3) & 0xff);

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 32_767, 32_768, 32_769, 65_536, 65_537, 100_000])("matches Node's encoder for %i bytes", (length) => {
    const bytes = bytesOf(length);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("encodes every byte value, padded", () => {
    expect(bytesToBase64([0xff, 0x00, 0x80])).toBe("/wCA");
    expect(bytesToBase64([0xfb])).toBe("+w==");
    expect(bytesToBase64([])).toBe("");
  });
});

describe("line endings", () => {
  it.each([
    ["a\r\nb", "\r\n"],
    ["a\nb\r\n", "\r\n"],
    ["a\nb", "\n"],
    ["a\rb", "\n"],
    ["", "\n"],
  ] as const)("detects the ending of %j", (text, ending) => {
    expect(detectLineEnding(text)).toBe(ending);
  });

  const decode = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
  it.each([
    ["", "\n", ""],
    ["", "\r\n", ""],
    ["x", "\r\n", "x\r\n"],
    ["x", "\n", "x\n"],
    ["a\nb\n", "\r\n", "a\r\nb\r\n"],
    ["a\r\nb", "\r\n", "a\r\nb\r\n"],
    ["a\r\nb\n", "\r\n", "a\r\nb\r\n"],
    ["a\r\nb\r\n", "\n", "a\nb\n"],
    ["a\rb", "\n", "a\rb\n"],
    ["é\n", "\r\n", "é\r\n"],
  ] as const)("encodes %j with %j", (text, ending, stored) => {
    expect(decode(encodeForSave(text, ending))).toBe(stored);
  });

  it.each([
    ["a\nb\n", "\r\n", "a\r\nb\r\n"],
    ["a\r\nb\nc", "\r\n", "a\r\nb\r\nc"],
    ["a\r\nb\n", "\n", "a\nb\n"],
    ["a\rb\n", "\r\n", "a\rb\r\n"],
    ["", "\r\n", ""],
  ] as const)("writes %j with %j, adding no final line break", (text, ending, written) => {
    expect(withLineEnding(text, ending)).toBe(written);
  });

  it("gives no bytes for an empty text and three for x with CR LF", () => {
    expect(encodeForSave("", "\r\n")).toHaveLength(0);
    expect(Array.from(encodeForSave("x", "\r\n"))).toEqual([0x78, 0x0d, 0x0a]);
  });
});

describe("commonAffixes", () => {
  it.each([
    ["", "", 0, 0],
    ["abc", "abc", 3, 0],
    ["abc", "abXc", 2, 1],
    ["abc", "", 0, 0],
    ["aaa", "aa", 2, 0],
    ["hello world", "hello brave world", 6, 5],
    // The pairs differ only in their second half: the whole pair stays out of the prefix.
    ["x\uD83D\uDE00", "x\uD83D\uDE01", 1, 0],
    // Same first half after a differing second half: the pair stays out of the suffix.
    ["\uD83D\uDE00y", "\uD83E\uDE00y", 0, 1],
  ] as const)("%j → %j", (before, after, start, end) => {
    expect(commonAffixes(before, after)).toEqual({ start, end });
  });

  // A small seeded generator, so a failure can be replayed.
  function random(seed: number) {
    let state = seed >>> 0;
    return () => {
      state = (state * 1_664_525 + 1_013_904_223) >>> 0;
      return state / 2 ** 32;
    };
  }
  const alphabet = ["a", "b", "\n", "\uD83D\uDE00", "\uD83D\uDE01", "\uD83E\uDE00", "é"];
  const textOf = (next: () => number) =>
    Array.from({ length: Math.floor(next() * 8) }, () => alphabet[Math.floor(next() * alphabet.length)]).join("");
  const wellFormed = (text: string) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

  it("splices random pairs of texts without splitting a surrogate pair", () => {
    const next = random(20_261_216);
    for (let round = 0; round < 2_000; round += 1) {
      const before = textOf(next);
      const after = textOf(next);
      const { start, end } = commonAffixes(before, after);
      const context = { before, after, start, end };
      expect(start + end, JSON.stringify(context)).toBeLessThanOrEqual(Math.min(before.length, after.length));
      expect(before.slice(0, start), JSON.stringify(context)).toBe(after.slice(0, start));
      expect(before.slice(before.length - end), JSON.stringify(context)).toBe(after.slice(after.length - end));
      for (const piece of [before.slice(0, start), before.slice(start, before.length - end), after.slice(start, after.length - end)])
        expect(wellFormed(piece), JSON.stringify(context)).toBe(true);
      const spliced = before.slice(0, start) + after.slice(start, after.length - end) + before.slice(before.length - end);
      expect(spliced).toBe(after);
    }
  });
});
