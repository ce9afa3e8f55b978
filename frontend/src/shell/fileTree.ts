// The open skill's files as the sidebar shows them: hidden entries left out,
// folders nested and merged where a folder holds nothing but one folder.
import { isHiddenEntry, normaliseSkillPath } from "./files";

export interface FileTreeFile<E extends { path: string }> {
  kind: "file";
  name: string;
  /** The entry's path as given. */
  path: string;
  entry: E;
}

export interface FileTreeFolder<E extends { path: string }> {
  kind: "folder";
  /** After merging, several folder names joined with "/". */
  name: string;
  /** The folder's path from the skill root. */
  path: string;
  /** Files in the folder and below. */
  fileCount: number;
  children: FileTreeNode<E>[];
}

export type FileTreeNode<E extends { path: string }> = FileTreeFile<E> | FileTreeFolder<E>;

/** The entries a person sees: without system litter and anything under .git. */
export function visibleFiles<E extends { path: string }>(entries: readonly E[]): E[] {
  return entries.filter((entry) => !isHiddenEntry(entry.path));
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
/** By name without regard to case or accents; names that compare equal keep a fixed order. */
const byName = (a: { name: string }, b: { name: string }) =>
  collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

interface Building<E extends { path: string }> {
  name: string;
  path: string;
  folders: Map<string, Building<E>>;
  files: FileTreeFile<E>[];
}

const emptyFolder = <E extends { path: string }>(name: string, path: string): Building<E> => ({
  name,
  path,
  folders: new Map(),
  files: [],
});

function finish<E extends { path: string }>(folder: Building<E>, top: boolean): { nodes: FileTreeNode<E>[]; count: number } {
  const files = [...folder.files].sort(byName);
  if (top) {
    const main = files.findIndex((file) => file.path === "SKILL.md");
    if (main > 0) files.unshift(...files.splice(main, 1));
  }
  let count = files.length;
  const folders: FileTreeFolder<E>[] = [];
  for (const child of folder.folders.values()) {
    let node = child;
    let name = child.name;
    // A folder with no files and exactly one folder is shown as one row: "a/b".
    while (node.files.length === 0 && node.folders.size === 1) {
      node = node.folders.values().next().value as Building<E>;
      name = `${name}/${node.name}`;
    }
    const inner = finish(node, false);
    count += inner.count;
    folders.push({ kind: "folder", name, path: node.path, fileCount: inner.count, children: inner.nodes });
  }
  folders.sort(byName);
  return { nodes: top ? [...files, ...folders] : [...folders, ...files], count };
}

/**
 * The file tree of a skill's entries. The top level lists SKILL.md, the other
 * files, then the folders; deeper levels list their folders first.
 */
export function buildFileTree<E extends { path: string }>(entries: readonly E[]): FileTreeNode<E>[] {
  const root = emptyFolder<E>("", "");
  for (const entry of entries) {
    if (isHiddenEntry(entry.path)) continue;
    const segments = normaliseSkillPath(entry.path)
      .split("/")
      .filter((segment) => segment !== "");
    const name = segments.pop();
    if (name === undefined) continue;
    let folder = root;
    for (const segment of segments) {
      let next = folder.folders.get(segment);
      if (!next) {
        next = emptyFolder<E>(segment, folder.path === "" ? segment : `${folder.path}/${segment}`);
        folder.folders.set(segment, next);
      }
      folder = next;
    }
    folder.files.push({ kind: "file", name, path: entry.path, entry });
  }
  return finish(root, true).nodes;
}
