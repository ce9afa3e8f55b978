// What a skill file's path says about it: its extension, its kind, the label
// of its language, and the MIME type of an image; and whether bytes that are not
// UTF-8 are text all the same. Pure routines, shared by the sidebar, the status
// bar and the document area.

/** The lower-case text after the last "." of the file name; none for a name without one or a dot file. */
export function fileExtension(path: string): string | null {
  const name = path.replace(/\\/g, "/").split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  return name.slice(dot + 1).toLowerCase();
}

export type FileKind = "skill" | "image" | "script" | "code" | "doc";

const kindsByExtension: readonly (readonly [Exclude<FileKind, "skill" | "doc">, ReadonlySet<string>])[] = [
  ["image", new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "ico", "avif"])],
  ["script", new Set(["sh", "bash", "zsh", "fish", "py", "rb", "pl", "ps1", "bat", "cmd"])],
  [
    "code",
    new Set(
      "html htm css scss less js mjs cjs jsx ts mts cts tsx json jsonc yaml yml toml xml sql rs go swift c h cpp java kt graphql gql".split(
        " ",
      ),
    ),
  ],
];

/** The kind of a file, for its icon: the rules are tried in order, so a .py file is a script. */
export function fileKind(path: string): FileKind {
  const name = path.replace(/\\/g, "/").split("/").pop() ?? "";
  if (name.toLowerCase() === "skill.md") return "skill";
  const extension = fileExtension(path);
  if (extension !== null) {
    for (const [kind, extensions] of kindsByExtension) if (extensions.has(extension)) return kind;
  }
  return "doc";
}

const languageLabels: Readonly<Record<string, string>> = {
  md: "Markdown",
  markdown: "Markdown",
  mdx: "Markdown",
  html: "HTML",
  htm: "HTML",
  svg: "SVG",
  xml: "XML",
  css: "CSS",
  scss: "SCSS",
  py: "Python",
  sh: "Shell",
  bash: "Shell",
  zsh: "Shell",
  fish: "Shell",
  ts: "TypeScript",
  mts: "TypeScript",
  cts: "TypeScript",
  tsx: "TSX",
  js: "JavaScript",
  mjs: "JavaScript",
  cjs: "JavaScript",
  jsx: "JSX",
  json: "JSON",
  jsonc: "JSON",
  yaml: "YAML",
  yml: "YAML",
  toml: "TOML",
  sql: "SQL",
  rs: "Rust",
  go: "Go",
  swift: "Swift",
  txt: "Plain text",
};

/** The name of a file's language or type: "Markdown", "PNG", or "Text" without an extension. */
export function languageLabel(path: string): string {
  const extension = fileExtension(path);
  if (extension === null) return "Text";
  return Object.hasOwn(languageLabels, extension) ? languageLabels[extension] : extension.toUpperCase();
}

const imageTypes: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  svg: "image/svg+xml",
  ico: "image/x-icon",
  avif: "image/avif",
};

/** The image MIME type of a path, or none for anything that is not an image. */
export function mimeForPath(path: string): string | null {
  const extension = fileExtension(path);
  return extension !== null && Object.hasOwn(imageTypes, extension) ? imageTypes[extension] : null;
}

export const isHtmlPath = (path: string): boolean => {
  const extension = fileExtension(path);
  return extension === "html" || extension === "htm";
};

export const isSvgPath = (path: string): boolean => fileExtension(path) === "svg";

/** "\" as "/", without leading and trailing "/". */
export const normaliseSkillPath = (path: string): string => path.replace(/\\/g, "/").replace(/^\/+|\/+$/g, "");

/** Entries nobody edits: system litter (.DS_Store, AppleDouble "._" files) and anything under .git. */
export function isHiddenEntry(path: string): boolean {
  const normalised = normaliseSkillPath(path);
  if (normalised === "") return true;
  return normalised.split("/").some((segment) => {
    const lower = segment.toLowerCase();
    return lower === ".ds_store" || lower === ".git" || segment.startsWith("._");
  });
}

/** The number of lines of a text: 0 when empty, else its parts split at "\n" or "\r\n". */
export function lineCount(text: string): number {
  if (text === "") return 0;
  let lines = 1;
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) lines += 1;
  return lines;
}

/** Control characters that text never holds: all but tab, the line breaks, form feed, backspace and escape. */
const binaryOnly = (byte: number) => byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0d && byte !== 0x0c && byte !== 0x08 && byte !== 0x1b;

/**
 * Whether a file the engine sent as bytes (Base64), since it is not UTF-8, is
 * text in another encoding (Latin-1, say) rather than binary content: it holds
 * no control character that only binary content carries.
 */
export function isTextInAnotherEncoding(base64: string | undefined): boolean {
  if (!base64) return false;
  let bytes: string;
  try {
    bytes = atob(base64);
  } catch {
    return false;
  }
  for (let index = 0; index < bytes.length; index += 1) if (binaryOnly(bytes.charCodeAt(index))) return false;
  return bytes.length > 0;
}
