// Which language highlights a file in code mode, and which languages fenced
// code blocks of Markdown may name. JSON and YAML come with the editor (YAML
// also reads the front matter); the others are chunks of their own that load
// the first time a document asks for them (shell and TOML, small stream modes,
// are built then).
import { Compartment } from "@codemirror/state";
import type { Extension } from "@codemirror/state";
import { LanguageDescription, LanguageSupport, StreamLanguage } from "@codemirror/language";
import { ViewPlugin } from "@codemirror/view";
import { json } from "@codemirror/lang-json";
import { yaml } from "@codemirror/lang-yaml";

type LanguageName = "typescript" | "javascript" | "json" | "yaml" | "python" | "shell" | "toml" | "sql" | "css" | "html";

const cache = new Map<LanguageName, LanguageSupport>();
const loading = new Map<LanguageName, Promise<LanguageSupport>>();
const makers: Record<LanguageName, () => LanguageSupport | Promise<LanguageSupport>> = {
  typescript: () => import("@codemirror/lang-javascript").then((m) => m.javascript({ typescript: true, jsx: true })),
  javascript: () => import("@codemirror/lang-javascript").then((m) => m.javascript({ jsx: true })),
  json: () => json(),
  yaml: () => yaml(),
  python: () => import("@codemirror/lang-python").then((m) => m.python()),
  shell: () => import("@codemirror/legacy-modes/mode/shell").then((m) => new LanguageSupport(StreamLanguage.define(m.shell))),
  toml: () => import("@codemirror/legacy-modes/mode/toml").then((m) => new LanguageSupport(StreamLanguage.define(m.toml))),
  sql: () => import("@codemirror/lang-sql").then((m) => m.sql()),
  css: () => import("@codemirror/lang-css").then((m) => m.css()),
  html: () => import("@codemirror/lang-html").then((m) => m.html()),
};

/** The language's support, built (and for most, loaded) once. */
function support(name: LanguageName): Promise<LanguageSupport> {
  if (builtHere.has(name)) return Promise.resolve(built(name));
  const ready = cache.get(name);
  if (ready) return Promise.resolve(ready);
  let pending = loading.get(name);
  if (!pending) {
    pending = Promise.resolve(makers[name]()).then((made) => {
      cache.set(name, made);
      return made;
    });
    loading.set(name, pending);
  }
  return pending;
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

/** The language support for a file path once it has loaded; null for unknown files. */
export function languageSupportFor(path: string | null | undefined): Promise<LanguageSupport | null> {
  const name = languageNameFor(path);
  return name ? support(name) : Promise.resolve(null);
}

/**
 * The language extensions for a file path; none for unknown files. A language
 * that has not loaded yet joins the editor when it arrives (the text shows
 * plain until then).
 */
export function editorLanguageFor(path: string | null | undefined): Extension {
  const name = languageNameFor(path);
  if (!name) return [];
  if (builtHere.has(name)) return built(name);
  return cache.get(name) ?? arrivingLanguage(name);
}

/** The languages that come with the editor and are built on the spot. */
const builtHere: ReadonlySet<LanguageName> = new Set(["json", "yaml"]);

function built(name: LanguageName): LanguageSupport {
  let made = cache.get(name);
  if (!made) {
    made = makers[name]() as LanguageSupport;
    cache.set(name, made);
  }
  return made;
}

function arrivingLanguage(name: LanguageName): Extension {
  const slot = new Compartment();
  const arrival = ViewPlugin.define((view) => {
    let open = true;
    void support(name).then((loaded) => {
      if (open) view.dispatch({ effects: slot.reconfigure(loaded) });
    });
    return {
      destroy() {
        open = false;
      },
    };
  });
  return [slot.of([]), arrival];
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

let descriptions: LanguageDescription[] | null = null;

/** The languages a fenced code block's info word can name; each loads when a block first names it. */
export function fencedCodeLanguages(): readonly LanguageDescription[] {
  descriptions ??= fences.map(([name, alias, language]) =>
    language === "json" || language === "yaml"
      ? LanguageDescription.of({ name, alias, support: built(language) })
      : LanguageDescription.of({ name, alias, load: () => support(language) }),
  );
  return descriptions;
}
