import { describe, expect, it } from "vitest";
import {
  countWords,
  estimateTokens,
  isMarkdownPath,
  joinFrontmatter,
  markdownOutline,
  parseFrontmatter,
  parseFrontmatterEntries,
  quoteFrontmatterValue,
  renamedOnly,
  setFrontmatterKey,
  unquoteFrontmatterValue,
  validateSkillFrontmatter,
  lacksSkillName,
} from "./frontmatter";
import type { Random } from "./editor/testSupport";
import { forEachSeed, seededRandom } from "./editor/testSupport";

describe("parseFrontmatter", () => {
  it.each([
    ["a leading space", " ---\nname: a\n---\nBody"],
    ["a leading empty line", "\n---\nname: a\n---\nBody"],
    ["a byte-order mark", "\uFEFF---\nname: a\n---\nBody"],
    ["only the opening line", "---"],
    ["only the opening line and its line end", "---\n"],
    ["an opening line with trailing blanks", "--- \nname: a\n---\n"],
    ["no closing line", "---\nname: a\nBody"],
    ["a closing line of four hyphens", "---\nname: a\n----\nBody"],
    ["a closing line with text after the hyphens", "---\nname: a\n--- x\nBody"],
    ["a closing line ending in a lone CR", "---\nname: a\n---\r"],
    ["an empty text", ""],
  ])("finds no block with %s", (_name, text) => {
    expect(parseFrontmatter(text)).toEqual({
      hasFrontmatter: false,
      rawFrontmatter: "",
      yamlText: "",
      separator: "",
      body: text,
      entries: [],
    });
  });

  it.each([
    {
      name: "an LF block",
      text: "---\nname: review-pr\ndescription: Reviews PRs\n---\n\n# Title\n",
      raw: "---\nname: review-pr\ndescription: Reviews PRs\n---",
      yaml: "name: review-pr\ndescription: Reviews PRs",
      separator: "\n\n",
      body: "# Title\n",
    },
    {
      name: "a CR LF block",
      text: "---\r\nname: a\r\n---\r\n\r\nBody\r\n",
      raw: "---\r\nname: a\r\n---",
      yaml: "name: a",
      separator: "\r\n\r\n",
      body: "Body\r\n",
    },
    {
      name: "an empty block with three line ends",
      text: "---\n---\n\n\nBody",
      raw: "---\n---",
      yaml: "",
      separator: "\n\n\n",
      body: "Body",
    },
    {
      name: "a closing line at the end of the text",
      text: "---\nname: a\n---",
      raw: "---\nname: a\n---",
      yaml: "name: a",
      separator: "",
      body: "",
    },
    {
      name: "a closing line with trailing blanks",
      text: "---\nname: a\n--- \t\nBody",
      raw: "---\nname: a\n--- \t",
      yaml: "name: a",
      separator: "\n",
      body: "Body",
    },
    {
      name: "a line of spaces ending the separator run",
      text: "---\nname: a\n---\n\n  \nBody",
      raw: "---\nname: a\n---",
      yaml: "name: a",
      separator: "\n\n",
      body: "  \nBody",
    },
    {
      name: "a byte-order mark inside the body",
      text: "---\nname: a\n---\n\uFEFFBody",
      raw: "---\nname: a\n---",
      yaml: "name: a",
      separator: "\n",
      body: "\uFEFFBody",
    },
  ])("reads $name", ({ text, raw, yaml, separator, body }) => {
    const parsed = parseFrontmatter(text);
    expect(parsed).toMatchObject({ hasFrontmatter: true, rawFrontmatter: raw, yamlText: yaml, separator, body });
    // The parts always make up the text again.
    expect(parsed.rawFrontmatter + parsed.separator + parsed.body).toBe(text);
  });

  it("reads the entries of the block", () => {
    expect(parseFrontmatter("---\nname: a\n---\nBody").entries).toEqual([{ key: "name", value: "a", multiline: false }]);
    expect(parseFrontmatter("---\n---\n\n\nBody").entries).toEqual([]);
  });
});

describe("joinFrontmatter", () => {
  it.each([
    ["keeps the block and its separator", "---\nname: a\n---\n\n\nold", "new", "---\nname: a\n---\n\n\nnew"],
    ["keeps CR LF and trailing blanks of the block", "---\r\nname: a\r\n--- \r\nold", "x", "---\r\nname: a\r\n--- \r\nx"],
    ["adds two LFs after a block that ends the text", "---\nname: a\n---", "x", "---\nname: a\n---\n\nx"],
    ["adds one LF before an empty body", "---\nname: a\n---", "", "---\nname: a\n---\n"],
    ["returns the body alone without a block", "no block", "x", "x"],
  ])("%s", (_name, text, body, expected) => {
    expect(joinFrontmatter(parseFrontmatter(text), body)).toBe(expected);
  });
});

describe("parseFrontmatterEntries", () => {
  it.each([
    ["plain values", "name: a\ndescription: b c", [["name", "a", false], ["description", "b c", false]]],
    ["comments, blanks, list items and indented lines skipped", "# c\n\n- x\n  name: y\nkey.with-dots_1: v", [["key.with-dots_1", "v", false]]],
    ["a key needs its colon right after it", "name : a\nname:a", [["name", "a", false]]],
    ["repeated keys kept in order", "name: a\nname: b", [["name", "a", false], ["name", "b", false]]],
    ["a folded value", "description: >\n    first\n    second\nname: n", [["description", "first\n  second", true], ["name", "n", false]]],
    ["a literal value with blank lines", "d: |-\n  a\n\n  b\n", [["d", "a\n\nb", true]]],
    ["a nested mapping under an empty value", "meta:\n  a: 1\n  b: 2", [["meta", "a: 1\nb: 2", true]]],
    ["an indicator without continuation", "d: |\nname: x", [["d", "|", false], ["name", "x", false]]],
    ["an empty value without continuation", "d:", [["d", "", false]]],
    ["a keep sign is a plain value", "d: |+\n  a", [["d", "|+", false]]],
    ["quoted values", "a: \"x: y\"\nb: 'it''s'\nc: \"open", [["a", "x: y", false], ["b", "it's", false], ["c", '"open', false]]],
    ["CR LF lines", "name: a\r\nd: >\r\n  x\r\n  y", [["name", "a", false], ["d", "x\ny", true]]],
  ])("%s", (_name, yaml, expected) => {
    expect(parseFrontmatterEntries(yaml)).toEqual(expected.map(([key, value, multiline]) => ({ key, value, multiline })));
  });
});

describe("quoting", () => {
  it.each([
    ['"a: b"', "a: b"],
    ['"say \\"hi\\""', 'say "hi"'],
    ['"back\\\\slash"', "back\\slash"],
    ["'it''s'", "it's"],
    ['"', '"'],
    ["'", "'"],
    ['"open', '"open'],
    ["plain", "plain"],
  ])("unquotes %s", (value, expected) => {
    expect(unquoteFrontmatterValue(value)).toBe(expected);
  });

  it.each([
    ["", '""'],
    ["  \n ", '""'],
    ["yes", '"yes"'],
    ["Off", '"Off"'],
    ["~", '"~"'],
    ["1.0", "1.0"],
    ["2024-01-01", "2024-01-01"],
    ["a: b", '"a: b"'],
    ["ends:", '"ends:"'],
    ["a:b", "a:b"],
    ["a #b", '"a #b"'],
    ["a#b", "a#b"],
    ["- item", '"- item"'],
    ["@user", '"@user"'],
    ["`code`", '"`code`"'],
    ['say "hi"', 'say "hi"'],
    ['"quoted"', '"\\"quoted\\""'],
    ["[x] \\ y", '"[x] \\\\ y"'],
    ["two\nlines\r\nhere", "two lines here"],
  ])("writes %j as %s", (value, expected) => {
    expect(quoteFrontmatterValue(value)).toBe(expected);
  });

  it.each(["yes", "a: b", "x\\y", 'q"uote', '- "a\\"b"', "'single'", "#tag", "plain text", "ends\\"])(
    "reads back %j after writing it",
    (value) => {
      const text = setFrontmatterKey("", "name", value);
      expect(parseFrontmatter(text).entries[0].value).toBe(value);
    },
  );
});

describe("setFrontmatterKey", () => {
  it.each([
    ["creates a block before a text", "# Body\n", "name", "x", "---\nname: x\n---\n\n# Body\n"],
    ["creates a block for an empty text", "", "name", "x", "---\nname: x\n---\n"],
    ["creates an LF block before a CR LF text", "a\r\nb", "name", "x", "---\nname: x\n---\n\na\r\nb"],
    ["creates a block before an unclosed one", "---\nname: a", "name", "x", "---\nname: x\n---\n\n---\nname: a"],
    ["creates a block before a byte-order mark", "\uFEFFBody", "name", "x", "---\nname: x\n---\n\n\uFEFFBody"],
    ["replaces the first key line", "---\nname: a\nname: b\n---\nBody", "name", "x", "---\nname: x\nname: b\n---\nBody"],
    ["appends a missing key", "---\nname: a\n---\n\nBody", "description", "d", "---\nname: a\ndescription: d\n---\n\nBody"],
    ["fills an empty block", "---\n---\nBody", "name", "x", "---\nname: x\n---\nBody"],
    ["keeps CR LF", "---\r\nname: a\r\nx: 1\r\n---\r\n\r\nBody", "name", "b", "---\r\nname: b\r\nx: 1\r\n---\r\n\r\nBody"],
    ["drops continuation lines and the blank below", "---\nd: >\n  a\n  b\n\nname: n\n---\nB", "d", "new", "---\nd: new\nname: n\n---\nB"],
    ["drops the empty line after name", "---\nname: a\n\ndescription: d\n---\nB", "name", "b", "---\nname: b\ndescription: d\n---\nB"],
    ["rewrites the closing line plainly", "---\nname: a\n---  \nB", "name", "b", "---\nname: b\n---\nB"],
    ["adds two line ends after a block that ends the text", "---\r\nname: a\r\n---", "name", "b", "---\r\nname: b\r\n---\r\n"],
    ["quotes what YAML would misread", "---\nname: a\n---\n", "name", "yes", '---\nname: "yes"\n---\n'],
    ["writes an empty value as two quotes", "---\nname: a\n---\n", "name", "", '---\nname: ""\n---\n'],
    ["leaves comments and other lines alone", "---\n# c\nname: a\nlist:\n  - x\n---\n", "list", "y", "---\n# c\nname: a\nlist: y\n---\n"],
  ])("%s", (_name, text, key, value, expected) => {
    expect(setFrontmatterKey(text, key, value)).toBe(expected);
  });
});

describe("renamedOnly", () => {
  const before = "---\nname: alpha\ndescription: The alpha skill.\n---\n\n# alpha\n";
  it.each<[string, string, string, string | null]>([
    ["the name line rewritten", before, before.replace("name: alpha", "name: gamma"), "gamma"],
    ["CR LF lines", before.replaceAll("\n", "\r\n"), before.replace("name: alpha", "name: gamma").replaceAll("\n", "\r\n"), "gamma"],
    ["a quoted name", before, before.replace("name: alpha", 'name: "yes"'), "yes"],
    ["the body changed too", before, before.replace("name: alpha", "name: gamma").replace("# alpha", "# other"), null],
    ["another key changed too", before, before.replace("name: alpha", "name: gamma").replace("The alpha", "A"), null],
    ["no name after", before, before.replace("name: alpha\n", ""), null],
    ["no block before", "# alpha\n", "---\nname: gamma\n---\n\n# alpha\n", null],
  ])("%s", (_name, from, to, expected) => {
    expect(renamedOnly(from, to)).toBe(expected);
  });
});

describe("counts", () => {
  it.each([
    ["", 0, 0],
    ["  ", 0, 0],
    ["a", 1, 1],
    ["abcdef", 1, 2],
    ["abcde", 1, 1],
    ["one two\n\tthree\u00A0four", 4, 5],
    ["\uFEFF word \uFEFF", 1, 1],
  ])("%j has %i words and about %i tokens", (text, words, tokens) => {
    expect(countWords(text)).toBe(words);
    expect(estimateTokens(text)).toBe(tokens);
  });
});

describe("validateSkillFrontmatter", () => {
  it.each([
    ["# No block", "SKILL.md needs a --- front matter block with name and description before saving."],
    ["---\n---\n", "Add a skill name and description before saving."],
    ["---\nname: '  '\ndescription:\n---\n", "Add a skill name and description before saving."],
    ["---\ndescription: d\n---\n", "Add a skill name before saving."],
    ["---\nname: n\n---\n", "Add a short description before saving."],
    ["---\nname: n\ndescription: ''\ndescription: d\n---\n", "Add a short description before saving."],
    ["---\nname: n\ndescription: >\n  d\n---\n", null],
  ])("%j", (text, warning) => {
    expect(validateSkillFrontmatter(text)).toBe(warning);
  });
});

describe("lacksSkillName", () => {
  it.each([
    ['---\nname: ""\ndescription: d\n---\n', true],
    ["---\nname: '  '\ndescription:\n---\n", true],
    ["---\ndescription: d\n---\n", true],
    ["---\nname:\n---\n\n# Body\n", true],
    ["---\nname: n\n---\n", false],
    ["---\nname: >\n  folded\n---\n", false],
    // Without a block there is no name to clear: such a file is saved as any other text.
    ["# No block", false],
    ["", false],
  ])("%j", (text, lacks) => {
    expect(lacksSkillName(text)).toBe(lacks);
  });
});

describe("isMarkdownPath", () => {
  it.each([
    ["SKILL.md", true],
    ["docs/Guide.MARKDOWN", true],
    ["page.mdx", true],
    ["notes.txt", false],
    ["md", false],
    ["script.md.sh", false],
  ])("%s", (path, expected) => {
    expect(isMarkdownPath(path)).toBe(expected);
  });
});

describe("markdownOutline", () => {
  it.each([
    ["levels and line numbers", "# One\ntext\n### Three ###\n", [[1, "One", 1], [3, "Three", 3]]],
    ["a closing hash run without a space", "# C#", [[1, "C", 1]]],
    ["seven hashes", "####### seven", []],
    ["no space after the hashes", "#tag", []],
    ["an empty heading", "## \n#\n# ###", []],
    ["CR LF lines", "# A\r\n\r\n## B\r\n", [[1, "A", 1], [2, "B", 3]]],
    ["an indented heading", " # not", []],
    ["a fenced block", "```\n# in\n```\n# out", [[1, "out", 4]]],
    ["a closing fence of any length", "````js\n# in\n```x\n# out", [[1, "out", 4]]],
    ["a tilde fence kept open by backticks", "~~~\n```\n# in\n~~~\n# out", [[1, "out", 5]]],
    ["an indented fence", "  ```\n# in\n  ```\n# out", [[1, "out", 4]]],
    ["an unclosed fence", "# a\n```\n# b", [[1, "a", 1]]],
  ])("%s", (_name, text, expected) => {
    expect(markdownOutline(text)).toEqual(expected.map(([level, text, line]) => ({ level, text, line })));
  });

  it("stays linear on a long heading of blanks", () => {
    const text = `# a${" ".repeat(200_000)}b`;
    expect(markdownOutline(text)[0].text.endsWith("b")).toBe(true);
  });
});

describe("random edits never corrupt the block", () => {
  const fragments = ["---", "----", "--- ", "name: a", "description: >", "  folded", "\tx", "# c", "- item", "", " ", "k:", "\uFEFF", "\r", "yes", "a: b", '"q"'];
  const randomText = (random: Random) => {
    const lines = Array.from({ length: random.int(8) }, () => random.pick(fragments));
    const eol = random.pick(["\n", "\r\n"]);
    return lines.join(eol) + (random.int(2) ? eol : "");
  };
  const randomValue = (random: Random) =>
    Array.from({ length: random.int(6) }, () => random.pick(["a", " ", ":", "#", '"', "'", "\\", "\n", "-", "yes", "|", "~", "\r\n", "x y"])).join("");
  const normalised = (value: string) => value.replace(/\r?\n/g, " ").trim();

  const runCase = (seed: number) => {
    const random = seededRandom(seed);
    let text = random.int(3) ? `---\n${randomText(random)}---\n\n${randomText(random)}` : randomText(random);
    for (let step = 0; step < 6; step += 1) {
      const before = parseFrontmatter(text);
      if (random.int(2)) {
        // A body edit keeps the block byte for byte (without one, the body is the text).
        const body = randomText(random);
        text = joinFrontmatter(before, body);
        if (!before.hasFrontmatter) continue;
        const after = parseFrontmatter(text);
        expect(after.hasFrontmatter).toBe(true);
        expect(after.rawFrontmatter).toBe(before.rawFrontmatter);
        expect(after.entries).toEqual(before.entries);
      } else {
        // Setting a key changes only that key and keeps the body.
        const key = random.pick(["name", "description", "license", "x.y"]);
        const value = randomValue(random);
        text = setFrontmatterKey(text, key, value);
        const after = parseFrontmatter(text);
        expect(after.hasFrontmatter).toBe(true);
        expect(after.entries.find((entry) => entry.key === key)?.value).toBe(normalised(value));
        expect(after.body).toBe(before.hasFrontmatter ? before.body : before.body.replace(/^(?:\r?\n)*/, ""));
        const others = (entries: typeof after.entries) => entries.filter((entry) => entry.key !== key);
        if (before.hasFrontmatter) expect(others(after.entries)).toEqual(others(before.entries));
      }
    }
  };

  it("over 1,000 seeded cases", () => forEachSeed(1000, runCase), 30_000);
});
