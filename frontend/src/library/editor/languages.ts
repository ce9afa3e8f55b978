// Which language highlights a file in code mode, and which languages fenced
// code blocks of Markdown may name. Shell and TOML are stream modes, built
// the first time a document asks for them.
import type { Extension } from "@codemirror/state";
import { LanguageDescription, LanguageSupport, StreamLanguage } from "@codemirror/language";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { yaml } from "@codemirror/lang-yaml";
import { python } from "@codemirror/lang-python";
import { sql } from "@codemirror/lang-sql";
import { css } from "@codemirror/lang-css";
import { html } from "@codemirror/lang-html";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { toml } from "@codemirror/legacy-modes/mode/toml";

type LanguageName = "typescript" | "javascript" | "json" | "yaml" | "python" | "shell" | "toml" | "sql" | "css" | "html";

const cache = new Map<LanguageName, LanguageSupport>();
const makers: Record<LanguageName, () => LanguageSupport> = {
  typescript: () => javascript({ typescript: true, jsx: true }),
  javascript: () => javascript({ jsx: true }),
  json: () => json(),
  yaml: () => yaml(),
  python: () => python(),
  shell: () => new LanguageSupport(StreamLanguage.define(shell)),
  toml: () => new LanguageSupport(StreamLanguage.define(toml)),
  sql: () => sql(),
  css: () => css(),
  html: () => html(),
};

function support(name: LanguageName): LanguageSupport {
  let found = cache.get(name);
  if (!found) {
    found = makers[name]();
    cache.set(name, found);
  }
  return found;
}

/** File endings by language, checked in this order. */
const byEnding: readonly [readonly string[], LanguageName][] = [
  [[".ts", ".tsx", ".mts", ".cts"], "typescript"],
  [[".js", ".jsx", ".mjs", ".cjs"], "javascript"],
  [[".json", ".jsonc"], "json"],
  [[".yaml", ".yml"], "yaml"],
  [[".py"], "python"],
  [[".sh", ".bash", ".zsh", ".fish", ".env"], "shell"],
  [[".toml"], "toml"],
  [[".sql"], "sql"],
  [[".css", ".scss"], "css"],
  [[".html", ".htm", ".xml", ".svg"], "html"],
];

/** The language name for a path, or null for a file without one. */
export function languageNameFor(path: string | null | undefined): LanguageName | null {
  if (!path) return null;
  const lower = path.toLowerCase();
  for (const [endings, name] of byEnding) {
    if (endings.some((ending) => lower.endsWith(ending))) return name;
    // Local environment files (".env.local", ".env.production") are shell too.
    if (name === "shell" && lower.includes(".env.")) return name;
  }
  return null;
}

/** The language extensions for a file path; none for unknown files. */
export function editorLanguageFor(path: string | null | undefined): Extension {
  const name = languageNameFor(path);
  return name ? support(name) : [];
}

const fences: readonly [string, readonly string[], LanguageName][] = [
  ["TypeScript", ["ts", "tsx", "typescript"], "typescript"],
  ["JavaScript", ["js", "jsx", "mjs", "cjs", "javascript"], "javascript"],
  ["JSON", ["json", "jsonc"], "json"],
  ["YAML", ["yaml", "yml"], "yaml"],
  ["Python", ["py", "python"], "python"],
  ["Shell", ["sh", "bash", "zsh", "shell"], "shell"],
  ["TOML", ["toml"], "toml"],
  ["SQL", ["sql", "sqlite", "postgres"], "sql"],
  ["CSS", ["css", "scss"], "css"],
  ["HTML", ["html", "htm", "xml", "svg"], "html"],
];

const lazy = new Set<LanguageName>(["shell", "toml"]);

let descriptions: LanguageDescription[] | null = null;

/** The languages a fenced code block's info word can name. */
export function fencedCodeLanguages(): readonly LanguageDescription[] {
  descriptions ??= fences.map(([name, alias, language]) =>
    lazy.has(language)
      ? LanguageDescription.of({ name, alias, load: async () => support(language) })
      : LanguageDescription.of({ name, alias, support: support(language) }),
  );
  return descriptions;
}
