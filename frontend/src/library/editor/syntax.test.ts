// The live mode's syntax additions, read from the parse tree.
import { describe, expect, it } from "vitest";
import { liveMarkdown } from "./editorExtensions";

const parser = liveMarkdown().language.parser;

/** The names of the nodes over the text, with the text they cover. */
function nodes(text: string, names: readonly string[]): string[] {
  const found: string[] = [];
  parser.parse(text).iterate({
    enter: (node) => {
      if (names.includes(node.name)) found.push(`${node.name}:${text.slice(node.from, node.to)}`);
    },
  });
  return found;
}

describe("front-matter block", () => {
  it.each([
    ["a block", "---\nname: a\n---\n# Body", ["Frontmatter:---\nname: a\n---"]],
    ["an empty block", "---\n---\nBody", ["Frontmatter:---\n---"]],
    ["trailing blanks on the closing line", "---\na: b\n---  \nx", ["Frontmatter:---\na: b\n---  "]],
    ["no closing line", "---\nname: a\nBody", []],
    ["a closing line with text", "---\nname: a\n--- x\n", []],
    ["not at the start", "Intro\n\n---\nname: a\n---\n", []],
    ["blanks after the opening hyphens", "--- \nname: a\n---\n", []],
  ])("%s", (_name, text, expected) => {
    expect(nodes(text, ["Frontmatter"])).toEqual(expected);
  });

  it("reads its lines as YAML, not as a rule and a heading", () => {
    const text = "---\nname: review\n---\n";
    expect(nodes(text, ["HorizontalRule", "SetextHeading2", "Key"])).toEqual(["Key:name"]);
  });

  it("finds a closing line far down", () => {
    const yaml = Array.from({ length: 2000 }, (_, i) => `k${i}: ${"v".repeat(10)}`).join("\n");
    expect(nodes(`---\n${yaml}\n---\nBody`, ["FrontmatterMark"])).toHaveLength(2);
  });
});

describe("math blocks", () => {
  it.each([
    ["a block", "$$\na_b * c_d\n$$\nafter", ["MathBlock:$$\na_b * c_d\n$$"]],
    ["one line", "$$ x_1 + x_2 $$\n", ["MathBlock:$$ x_1 + x_2 $$"]],
    ["a closing line ending in $$", "$$\nx_1\ny_2 $$\n", ["MathBlock:$$\nx_1\ny_2 $$"]],
    ["an unclosed block runs to the end", "$$\na_b_c", ["MathBlock:$$\na_b_c"]],
    ["inside a quote", "> $$\n> a_b\n> $$\n", ["MathBlock:$$\n> a_b\n> $$"]],
  ])("%s", (_name, text, expected) => {
    expect(nodes(text, ["MathBlock"])).toEqual(expected);
  });

  it("keeps emphasis out of a formula", () => {
    expect(nodes("$$\na_b_c *x* y\n$$", ["Emphasis"])).toEqual([]);
  });

  it("ends the quote's math block with the quote", () => {
    expect(nodes("> $$\n> a\n\nafter", ["MathBlock", "Paragraph"])).toEqual(["MathBlock:$$\n> a", "Paragraph:after"]);
  });
});

describe("addresses inside link text", () => {
  it.each([
    ["a bare address", "[see https://x.dev now](https://y.dev)", ["URL:https://y.dev"]],
    ["www", "[www.x.dev](https://x.dev)", ["URL:https://x.dev"]],
    ["an email address", "[mail bob@x.dev](mailto:bob@x.dev)", ["URL:mailto:bob@x.dev"]],
    ["an angle autolink", "[a <https://x.dev> b](https://y.dev)", ["URL:https://y.dev"]],
    ["emphasis around an address", "[**https://x.dev**](https://y.dev)", ["URL:https://y.dev"]],
    ["an address outside links", "see https://x.dev and [a](b)", ["URL:https://x.dev", "URL:b"]],
    ["an angle autolink outside links", "<https://x.dev>", ["URL:https://x.dev"]],
  ])("%s", (_name, text, expected) => {
    expect(nodes(text, ["URL"])).toEqual(expected);
  });

  it("keeps emphasis around an address in link text", () => {
    expect(nodes("[**https://x.dev**](https://y.dev)", ["StrongEmphasis"])).toEqual(["StrongEmphasis:**https://x.dev**"]);
  });
});

describe("the live preview's other additions", () => {
  it.each([
    ["emoji short codes", ":rocket: go", "Emoji", ["Emoji::rocket:"]],
    ["dashes", "a -- b --- c", "Dash", ["Dash:--", "Dash:---"]],
    ["escape marks", "\\*not\\*", "EscapeMark", ["EscapeMark:\\", "EscapeMark:\\"]],
    ["task lists", "- [x] done", "TaskMarker", ["TaskMarker:[x]"]],
    ["strikethrough", "~~old~~", "Strikethrough", ["Strikethrough:~~old~~"]],
    ["tables", "| a |\n| - |\n| 1 |", "Table", ["Table:| a |\n| - |\n| 1 |"]],
  ])("%s", (_name, text, name, expected) => {
    expect(nodes(text, [name])).toEqual(expected);
  });
});
