import { describe, expect, it } from "vitest";
import { buildFileTree, visibleFiles } from "./fileTree";
import type { FileTreeNode } from "./fileTree";
import { lineCount } from "./files";

type Entry = { path: string };
const entries = (...paths: string[]): Entry[] => paths.map((path) => ({ path }));

/** The tree as indented lines: "name" for a file, "name/ (count)" for a folder. */
function outline(nodes: FileTreeNode<Entry>[], depth = 0): string[] {
  return nodes.flatMap((node) =>
    node.kind === "file"
      ? [`${"  ".repeat(depth)}${node.name}`]
      : [`${"  ".repeat(depth)}${node.name}/ (${node.fileCount})`, ...outline(node.children, depth + 1)],
  );
}

describe("buildFileTree", () => {
  it.each<[string, string[], string[]]>([
    ["a single-folder chain merges into one row", ["SKILL.md", "a/b/c.md", "z.md"], ["SKILL.md", "z.md", "a/b/ (1)", "  c.md"]],
    [
      "SKILL.md leads the top level, then files by name, then folders",
      ["scripts/run.sh", "b.md", "A.md", "SKILL.md", "assets/logo.png"],
      ["SKILL.md", "A.md", "b.md", "assets/ (1)", "  logo.png", "scripts/ (1)", "  run.sh"],
    ],
    [
      "deeper levels list folders before files and count everything below",
      ["docs/readme.md", "docs/api/v1/get.md", "docs/api/v2/put.md", "docs/zeta/x.md"],
      ["docs/ (4)", "  api/ (2)", "    v1/ (1)", "      get.md", "    v2/ (1)", "      put.md", "  zeta/ (1)", "    x.md", "  readme.md"],
    ],
    [
      "hidden entries are left out, and a folder left empty by them is not shown",
      ["SKILL.md", ".git/config", "a/.DS_Store", "a/._notes.md", "b/notes.md", "._SKILL.md"],
      ["SKILL.md", "b/ (1)", "  notes.md"],
    ],
    [
      "names compare without case or accents",
      ["éclair.md", "Banana.md", "apple.md", "SKILL.md"],
      ["SKILL.md", "apple.md", "Banana.md", "éclair.md"],
    ],
    [
      "SKILL.md below the top level is an ordinary file",
      ["sub/SKILL.md", "sub/a.md"],
      ["sub/ (2)", "  a.md", "  SKILL.md"],
    ],
    ["backslashes and stray slashes are read as folders", ["\\win\\path.md", "/lead/x.md/"], ["lead/ (1)", "  x.md", "win/ (1)", "  path.md"]],
  ])("%s", (_, paths, expected) => {
    expect(outline(buildFileTree(entries(...paths)))).toEqual(expected);
  });

  it("keeps each entry's own path and the folders' paths from the skill root", () => {
    const [, folder] = buildFileTree(entries("SKILL.md", "a\\b\\c.md"));
    expect(folder).toMatchObject({ kind: "folder", name: "a/b", path: "a/b", fileCount: 1 });
    expect(folder.kind === "folder" && folder.children[0]).toMatchObject({ kind: "file", name: "c.md", path: "a\\b\\c.md" });
  });

  it("stops merging at a folder that holds a file", () => {
    expect(outline(buildFileTree(entries("a/b/c/d.md", "a/b/e.md")))).toEqual(["a/b/ (2)", "  c/ (1)", "    d.md", "  e.md"]);
  });

  it("visibleFiles drops hidden entries and keeps the order", () => {
    expect(visibleFiles(entries("b.md", ".git/HEAD", "a.md", "x/.ds_store")).map((e) => e.path)).toEqual(["b.md", "a.md"]);
  });
});

describe("lineCount", () => {
  it.each([
    ["", 0],
    ["one", 1],
    ["one\n", 2],
    ["a\r\nb\r\nc", 3],
    ["a\nb\r\n", 3],
    ["\r", 1],
  ])("%j has %i lines", (text, lines) => {
    expect(lineCount(text)).toBe(lines);
  });
});
