// SKILL.md front matter as text: the leading "---" block, its key lines, and
// the counts and outline the workspace shows. A line-based reading of YAML,
// never a YAML parser: the block is kept byte for byte unless a key is set,
// and nothing here throws, whatever the text holds.

export interface FrontmatterEntry {
  key: string;
  value: string;
  /** The value came from indented continuation lines. */
  multiline: boolean;
}

export interface ParsedFrontmatter {
  /** The text begins with a complete block. */
  hasFrontmatter: boolean;
  /** Opening line with its line end, the YAML text, and the closing line without its line end. */
  rawFrontmatter: string;
  /** The text between the marker lines, without its final line end. */
  yamlText: string;
  /** The closing line's line end and the empty lines after the block. */
  separator: string;
  /** Everything after the separator; the whole text without a block. */
  body: string;
  entries: FrontmatterEntry[];
}

export interface OutlineHeading {
  level: number;
  text: string;
  /** 1-based line number in the outlined text. */
  line: number;
}

const noBlock = (text: string): ParsedFrontmatter => ({
  hasFrontmatter: false,
  rawFrontmatter: "",
  yamlText: "",
  separator: "",
  body: text,
  entries: [],
});

const closingLine = /^---[ \t]*$/;
const keyLine = /^([A-Za-z0-9_.-]+):/;
const blockIndicators = new Set(["|", ">", "|-", ">-", ""]);

/** The lines of a text, split at LF or CR LF (a lone CR stays in its line). */
function splitLines(text: string): string[] {
  const lines = text.split("\n");
  for (let i = 0; i < lines.length - 1; i += 1) {
    const line = lines[i];
    if (line.endsWith("\r")) lines[i] = line.slice(0, -1);
  }
  return lines;
}

/** The key a YAML line starts with, or null when the line is not a key line. */
function lineKey(line: string): string | null {
  const match = keyLine.exec(line);
  return match ? match[1] : null;
}

export function parseFrontmatter(text: string): ParsedFrontmatter {
  const opening = text.startsWith("---\n") ? 4 : text.startsWith("---\r\n") ? 5 : 0;
  if (opening === 0) return noBlock(text);

  let lineStart = opening;
  while (lineStart <= text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline === -1 ? text.length : newline;
    const hasCr = newline !== -1 && lineEnd > lineStart && text.charCodeAt(lineEnd - 1) === 13;
    const content = text.slice(lineStart, hasCr ? lineEnd - 1 : lineEnd);
    if (closingLine.test(content)) {
      const yaml = text.slice(opening, lineStart);
      const closingEnd = newline === -1 ? "" : hasCr ? "\r\n" : "\n";
      const rest = text.slice(newline === -1 ? text.length : newline + 1);
      const run = /^(?:\r?\n)*/.exec(rest)![0];
      const yamlText = yaml.endsWith("\r\n") ? yaml.slice(0, -2) : yaml.endsWith("\n") ? yaml.slice(0, -1) : yaml;
      return {
        hasFrontmatter: true,
        rawFrontmatter: text.slice(0, opening) + yaml + content,
        yamlText,
        separator: closingEnd + run,
        body: rest.slice(run.length),
        entries: parseFrontmatterEntries(yamlText),
      };
    }
    if (newline === -1) break;
    lineStart = newline + 1;
  }
  return noBlock(text);
}

/** The old block with a new body; the block's text is never rewritten. */
export function joinFrontmatter(parsed: ParsedFrontmatter, body: string): string {
  if (!parsed.hasFrontmatter) return body;
  const separator = parsed.separator || (body ? "\n\n" : "\n");
  return parsed.rawFrontmatter + separator + body;
}

export function parseFrontmatterEntries(yamlText: string): FrontmatterEntry[] {
  const entries: FrontmatterEntry[] = [];
  const lines = yamlText === "" ? [] : splitLines(yamlText);
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    i += 1;
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const key = lineKey(line);
    if (key === null) continue;
    const raw = line.slice(key.length + 1).trim();
    if (blockIndicators.has(raw)) {
      const gathered: string[] = [];
      while (i < lines.length && (lines[i] === "" || lines[i][0] === " " || lines[i][0] === "\t")) {
        gathered.push(lines[i].replace(/^[ \t]{1,2}/, ""));
        i += 1;
      }
      if (gathered.length > 0) {
        entries.push({ key, value: gathered.join("\n").trim(), multiline: true });
        continue;
      }
    }
    entries.push({ key, value: unquoteFrontmatterValue(raw), multiline: false });
  }
  return entries;
}

export function unquoteFrontmatterValue(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return value.slice(1, -1).replaceAll('\\"', '"').replaceAll("\\\\", "\\");
  }
  if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) {
    return value.slice(1, -1).replaceAll("''", "'");
  }
  return value;
}

const quotedStarts = new Set(['"', "'", "#", "&", "*", "!", "|", ">", "%", "@", "`", "{", "}", "[", "]", ",", "?", "-"]);
const yamlWords = new Set(["true", "false", "null", "yes", "no", "on", "off"]);

/** The text written after a key's colon and space. */
export function quoteFrontmatterValue(value: string): string {
  const text = value.replace(/\r?\n/g, " ").trim();
  if (text === "") return '""';
  const needsQuotes =
    quotedStarts.has(text[0]) ||
    /:\s/.test(text) ||
    text.endsWith(":") ||
    /\s#/.test(text) ||
    yamlWords.has(text.toLowerCase()) ||
    text === "~";
  if (!needsQuotes) return text;
  return `"${text.replaceAll("\\", "\\\\").replaceAll('"', '\\"')}"`;
}

/** The text with `key` set to `value`, creating the block when there is none. */
export function setFrontmatterKey(text: string, key: string, value: string): string {
  const newLine = `${key}: ${quoteFrontmatterValue(value)}`;
  const parsed = parseFrontmatter(text);
  if (!parsed.hasFrontmatter) {
    return `---\n${newLine}\n---` + (text === "" ? "\n" : `\n\n${text}`);
  }
  const eol = parsed.rawFrontmatter.includes("\r\n") ? "\r\n" : "\n";
  const lines = parsed.yamlText === "" ? [] : splitLines(parsed.yamlText);
  const at = lines.findIndex((line) => lineKey(line) === key);
  if (at === -1) {
    lines.push(newLine);
  } else {
    let end = at + 1;
    while (end < lines.length && (lines[end] === "" || lines[end][0] === " " || lines[end][0] === "\t")) end += 1;
    lines.splice(at, end - at, newLine);
  }
  const separator = parsed.separator || (parsed.body ? eol + eol : eol);
  return `---${eol}${lines.join(eol)}${eol}---${separator}${parsed.body}`;
}

/** The value of the first entry with `key`, or undefined. */
export function frontmatterValue(entries: readonly FrontmatterEntry[], key: string): string | undefined {
  return entries.find((entry) => entry.key === key)?.value;
}

/**
 * The name `after` gives in its front matter when that name is all that sets it
 * apart from `before` (what renaming a skill does to its SKILL.md); null when
 * anything else differs or `after` names nothing.
 */
export function renamedOnly(before: string, after: string): string | null {
  const name = frontmatterValue(parseFrontmatter(after).entries, "name");
  if (name === undefined || !parseFrontmatter(before).hasFrontmatter) return null;
  return setFrontmatterKey(before, "name", name) === after ? name : null;
}

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function estimateTokens(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : Math.max(1, Math.round(trimmed.length / 4));
}

/** One advice sentence while the name or the description is missing, else null. */
export function validateSkillFrontmatter(text: string): string | null {
  const parsed = parseFrontmatter(text);
  if (!parsed.hasFrontmatter) return "SKILL.md needs a --- front matter block with name and description before saving.";
  const name = (frontmatterValue(parsed.entries, "name") ?? "").trim();
  const description = (frontmatterValue(parsed.entries, "description") ?? "").trim();
  if (!name && !description) return "Add a skill name and description before saving.";
  if (!name) return "Add a skill name before saving.";
  if (!description) return "Add a short description before saving.";
  return null;
}

/**
 * True for a SKILL.md whose front-matter block names no skill (a name cleared or left empty): no
 * agent can find such a skill by its name, so it is not written until it has one.
 */
export function lacksSkillName(text: string): boolean {
  const parsed = parseFrontmatter(text);
  return parsed.hasFrontmatter && (frontmatterValue(parsed.entries, "name") ?? "").trim() === "";
}

export function isMarkdownPath(path: string): boolean {
  const lower = path.toLowerCase();
  return lower.endsWith(".md") || lower.endsWith(".markdown") || lower.endsWith(".mdx");
}

const fenceLine = /^\s*(`{3,}|~{3,})/;
const headingLine = /^(#{1,6})\s+([^]*)$/;

/** A heading's text without a run of "#" at its end and the white space before it. */
function withoutClosingHashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === "#") end -= 1;
  if (end === text.length) return text;
  while (end > 0 && /\s/.test(text[end - 1])) end -= 1;
  return text.slice(0, end);
}

/** The ATX headings of a Markdown text, outside fenced code. */
export function markdownOutline(text: string): OutlineHeading[] {
  const headings: OutlineHeading[] = [];
  let fence: string | null = null;
  const lines = splitLines(text);
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const fenceMatch = fenceLine.exec(line);
    if (fenceMatch) {
      const char = fenceMatch[1][0];
      if (fence === null) fence = char;
      else if (fence === char) fence = null;
      continue;
    }
    if (fence !== null) continue;
    const heading = headingLine.exec(line);
    if (!heading || heading[2] === "") continue;
    const content = withoutClosingHashes(heading[2]).trim();
    if (content === "") continue;
    headings.push({ level: heading[1].length, text: content, line: i + 1 });
  }
  return headings;
}
