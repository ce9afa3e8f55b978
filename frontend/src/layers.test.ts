// The front end's folders are layers and imports run one way, downwards:
// the entry → the two windows (popover, workspace) → the features (library,
// groups, sync, account) → status (the projection of the snapshot, agent
// marks) → shell (bridge, types, files, preview). A folder may import itself
// and what its row names; test support is for tests only. Inside the workspace
// the layout sits on top: its root alone draws it, and nothing it draws with
// (the commands, the document, the views) reaches back into it.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const features = ["library", "groups", "sync", "account"];

/** What each top-level folder may import besides itself. "" is src/ itself (main, entry). */
const mayImport: Record<string, readonly string[]> = {
  shell: [],
  styles: [],
  status: ["shell"],
  test: ["shell", "status"],
  ...Object.fromEntries(features.map((feature) => [feature, ["shell", "status"]])),
  // Imports show the reviewed files in the read-only skill editor and read their front matter.
  sync: ["shell", "status", "library"],
  popover: ["shell", "status", ...features],
  workspace: ["shell", "status", ...features],
  "": ["shell", "status", ...features, "popover", "workspace", "styles"],
};

const isTest = (path: string) => /\.test\.tsx?$/.test(path);

const workspaceLayout = "workspace/layout/";
/** The one module besides the layout's own that imports the layout. */
const workspaceRoot = "workspace/WorkspaceRoot.tsx";

const layerOf = (path: string) => (path.includes("/") ? path.slice(0, path.indexOf("/")) : "");

/** Joins a relative specifier onto the importing file's folder; null where it leaves src/. */
export function resolveImport(from: string, specifier: string): string | null {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "." || part === "") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.join("/");
}

/** Why an import from one file of src/ to another runs against the layers, or null where it may. */
export function layerViolation(from: string, to: string): string | null {
  const source = layerOf(from);
  const target = layerOf(to);
  const allowed = mayImport[source];
  if (allowed === undefined) return `${from}: the folder "${source}" has no place in the layers`;
  if (mayImport[target] === undefined) return `${from} imports ${to}: the folder "${target}" has no place in the layers`;
  if (target === "test") {
    return isTest(from) || source === "test" ? null : `${from} imports test support outside a test`;
  }
  if (to.startsWith(workspaceLayout) && !from.startsWith(workspaceLayout) && from !== workspaceRoot && !isTest(from)) {
    return `${from} imports ${to}: only the workspace's root draws its layout`;
  }
  if (source === target || allowed.includes(target)) return null;
  return `${from} imports ${to}: ${source || "the entry"} may not import ${target || "the entry"}`;
}

/** The relative specifiers a module imports or re-exports, statically or dynamically. */
export function relativeImports(text: string): string[] {
  const found: string[] = [];
  for (const match of text.matchAll(/\bfrom\s*["'](\.{1,2}\/[^"']*)["']|\bimport\s*\(?\s*["'](\.{1,2}\/[^"']*)["']/g)) {
    found.push(match[1] ?? match[2]);
  }
  return found;
}

describe("layerViolation", () => {
  it.each<[string, string, boolean]>([
    ["shell/bridge.ts", "shell/host.ts", true],
    ["shell/bridgeTypes.ts", "library/types.ts", false],
    ["shell/preview/backend.ts", "workspace/WorkspaceRoot.tsx", false],
    ["status/projection.ts", "shell/snapshot.ts", true],
    ["status/projection.ts", "popover/icons.tsx", false],
    ["library/EditorPane.tsx", "status/projection.ts", true],
    ["library/EditorPane.tsx", "groups/FolderCollisionActions.tsx", false],
    ["sync/Review.tsx", "workspace/TopBar.tsx", false],
    ["sync/ImportReview.tsx", "library/editor/index.ts", true],
    ["library/EditorPane.tsx", "sync/importModel.ts", false],
    ["workspace/WorkspaceRoot.tsx", "library/EditorPane.tsx", true],
    ["workspace/WorkspaceRoot.tsx", "popover/PopoverRoot.tsx", false],
    ["popover/PopoverRoot.tsx", "workspace/TopBar.tsx", false],
    ["popover/PopoverRoot.tsx", "main.tsx", false],
    ["main.tsx", "workspace/WorkspaceRoot.tsx", true],
    ["main.tsx", "styles/tokens.css", true],
    ["library/EditorPane.test.tsx", "test/render.tsx", true],
    ["library/EditorPane.tsx", "test/render.tsx", false],
    ["test/render.tsx", "library/EditorPane.tsx", false],
    ["chrome/Bar.tsx", "shell/files.ts", false],
    ["workspace/WorkspaceRoot.tsx", "workspace/layout/MainArea.tsx", true],
    ["workspace/layout/MainArea.tsx", "workspace/commands/useRootCommands.ts", true],
    ["workspace/layout/MainArea.tsx", "workspace/layout/workspaceContexts.tsx", true],
    ["workspace/commands/useRootCommands.ts", "workspace/layout/workspaceContexts.tsx", false],
    ["workspace/TopBar.tsx", "workspace/layout/workspaceContexts.tsx", false],
    ["groups/GroupPage.tsx", "workspace/layout/MainArea.tsx", false],
  ])("%s → %s allowed: %s", (from, to, allowed) => {
    expect(layerViolation(from, to) === null).toBe(allowed);
  });

  it("reads static, re-exported, side-effect and dynamic imports, not packages", () => {
    const text = [
      'import { a } from "../shell/a";',
      'import type {\n  B,\n} from "./b";',
      'export { c } from "../status/c";',
      'import "./library.css";',
      'const d = await import("../workspace/d");',
      'import { useState } from "react";',
    ].join("\n");
    expect(relativeImports(text)).toEqual(["../shell/a", "./b", "../status/c", "./library.css", "../workspace/d"]);
    expect(resolveImport("library/editor/x.ts", "../../shell/a")).toBe("shell/a");
    expect(resolveImport("main.tsx", "../outside")).toBeNull();
  });
});

describe("the source tree", () => {
  it("imports only downwards", () => {
    const src = fileURLToPath(new URL(".", import.meta.url));
    const files = readdirSync(src, { recursive: true, encoding: "utf8" })
      .map((path) => path.split("\\").join("/"))
      // This file's own examples above are text, not imports.
      .filter((path) => /\.tsx?$/.test(path) && path !== "layers.test.ts");
    expect(files).toContain("main.tsx");
    const violations: string[] = [];
    for (const file of files) {
      for (const specifier of relativeImports(readFileSync(src + file, "utf8"))) {
        const target = resolveImport(file, specifier);
        const why = target === null ? `${file} imports ${specifier} from outside the source tree` : layerViolation(file, target);
        if (why) violations.push(why);
      }
    }
    expect(violations).toEqual([]);
  });
});
