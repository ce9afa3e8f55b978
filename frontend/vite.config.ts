import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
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
      // Two lists, names and characters in the characters' order: neighbouring characters share
      // their leading bytes, so this is about a fifth smaller, compressed, than one JSON object.
      const entries = Object.entries(emojis)
        .map(([name, { char }]) => [name, char])
        .sort(([, a], [, b]) => (a < b ? -1 : a > b ? 1 : 0));
      if (entries.some(([name, char]) => /\s/.test(name) || /\s/.test(char))) throw new Error("emoji short code with a space");
      const list = (column: number) => JSON.stringify(entries.map((entry) => entry[column]).join(" "));
      return [
        `const names = ${list(0)}.split(" ");`,
        `const table = new Map(${list(1)}.split(" ").map((char, index) => [names[index], char]));`,
        "/** The emoji of a short code, with or without its colons. */",
        "export function get(name) {",
        "  const key = /:.+:/.test(name) ? name.slice(1, -1) : name;",
        "  return table.get(key);",
        "}",
      ].join("\n");
    },
  };
}

// @codemirror/lang-markdown imports @codemirror/lang-html for the HTML inside
// Markdown, and that brings the CSS and JavaScript languages: together larger
// than the Markdown support. Its import gets the editor's on-demand HTML
// instead (src/library/editor/langHtmlForMarkdown.ts), which loads the real
// package the first time a document has HTML in it; every other import of the
// package (the code languages) is the package itself.
function markdownHtmlOnDemand(): Plugin {
  const standIn = fileURLToPath(new URL("./src/library/editor/langHtmlForMarkdown.ts", import.meta.url));
  return {
    name: "corvane-markdown-html-on-demand",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== "@codemirror/lang-html" || !importer) return null;
      return /[\\/]@codemirror[\\/]lang-markdown[\\/]/.test(importer) ? standIn : null;
    },
  };
}

// One page for both windows: its entry loads the popover's root or the
// workspace's, each a chunk of its own, by the page's `view` query. The
// workspace's later views are chunks of their own that load when first opened.
// The host embeds every file of dist/ in its asset table, so nothing is inlined; the manifest (.vite/, not embedded)
// tells the bundle-size benchmark which files each window loads.
export default defineConfig({
  plugins: [emojiShortCodes(), markdownHtmlOnDemand(), react()],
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
      },
      output: {
        codeSplitting: {
          // CodeMirror's core as one chunk of the workspace's first script: split by which later
          // chunks share its parts it made several files, each compressed on its own.
          groups: [
            {
              name: "codemirror",
              test: /node_modules[\\/](@codemirror[\\/](state|view|language|autocomplete)|@lezer[\\/](common|highlight|lr)|style-mod|w3c-keyname|crelt|@marijn)[\\/]/,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    // The editor's tests mount CodeMirror in jsdom, which takes seconds on a busy two-core machine;
    // a time-out here only catches a hang, so it is generous.
    testTimeout: 30_000,
    // One worker per core: the default leaves one core to a main process that mostly waits, which
    // on a two-core machine runs the files one at a time.
    maxWorkers: availableParallelism(),
    // Through Vite, so that the editor's tests meet the same short-code table as the build.
    server: { deps: { inline: ["@prosemark/core"] } },
    benchmark: {
      include: ["bench/**/*.bench.ts"],
    },
  },
});
