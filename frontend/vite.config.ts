import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The editor's live preview shows emoji short codes (":rocket:") through
// node-emoji, whose data module carries emojilib's keyword lists (about a
// fifth of the bundle) although only `get` by short code is used. This stands
// in for it with the short codes and their characters alone, read from the
// same emojilib at build time, so the editor keeps every short code it knows.
function emojiShortCodes(): Plugin {
  const moduleId = "\0corvane-emoji-short-codes";
  return {
    name: "corvane-emoji-short-codes",
    enforce: "pre",
    resolveId: (source) => (source === "node-emoji" ? moduleId : null),
    load(id) {
      if (id !== moduleId) return null;
      const require = createRequire(createRequire(import.meta.url).resolve("node-emoji"));
      const emojis = JSON.parse(readFileSync(require.resolve("emojilib/emojis.json"), "utf8")) as Record<string, { char: string }>;
      const table = Object.fromEntries(Object.entries(emojis).map(([name, { char }]) => [name, char]));
      return [
        `const table = new Map(Object.entries(JSON.parse(${JSON.stringify(JSON.stringify(table))})));`,
        "/** The emoji of a short code, with or without its colons. */",
        "export function get(name) {",
        "  const key = /:.+:/.test(name) ? name.slice(1, -1) : name;",
        "  return table.get(key);",
        "}",
      ].join("\n");
    },
  };
}

// Two pages, each with its own entry: index.html starts the workspace,
// popover.html the popover. The workspace's later views are chunks of their
// own that load when first opened. The host embeds every file of dist/ in its
// asset table, so nothing is inlined; the manifest (.vite/, not embedded)
// tells the bundle-size benchmark which files each page loads.
export default defineConfig({
  plugins: [emojiShortCodes(), react()],
  base: "/",
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    reportCompressedSize: false,
    manifest: true,
    rolldownOptions: {
      input: {
        index: fileURLToPath(new URL("./index.html", import.meta.url)),
        popover: fileURLToPath(new URL("./popover.html", import.meta.url)),
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    // The editor's tests mount CodeMirror in jsdom, which takes seconds on a busy two-core machine;
    // a time-out here only catches a hang, so it is generous.
    testTimeout: 30_000,
    // Through Vite, so that the editor's tests meet the same short-code table as the build.
    server: { deps: { inline: ["@prosemark/core"] } },
    benchmark: {
      include: ["bench/**/*.bench.ts"],
    },
  },
});
