// What the import views show for one reviewed file, without React: the body
// (loading, error, image, binary notice or text), the editor mode, and how a
// reviewed document's links and images resolve. A review is untrusted content:
// its images come only from data addresses of its own files, its web links go
// out through the caller, and nothing in it resolves against the library.
import type { FileReadResult } from "../shell/libraryTypes";
import { fileExtension, mimeForPath, normaliseSkillPath } from "../shell/files";

export type PreviewBody =
  | { kind: "none" }
  | { kind: "loading" }
  | { kind: "error"; text: string }
  | { kind: "image"; src: string; partial: false }
  | { kind: "binary"; text: string; partial: boolean }
  | { kind: "text"; text: string; partial: boolean };

export interface PreviewInput {
  path: string;
  loading: boolean;
  read: FileReadResult | undefined;
  error: string | undefined;
}

/** The document body, in order: loading, a failed read, an image, a binary notice, the text. */
export function previewBody({ path, loading, read, error }: PreviewInput): PreviewBody {
  if (error !== undefined) return { kind: "error", text: `Could not preview ${path}: ${error}` };
  if (loading || !read) return { kind: "loading" };
  const partial = read.complete === false;
  if (typeof read.text === "string") return { kind: "text", text: read.text, partial };
  const mime = mimeForPath(path);
  // Part of an image is no image: a partial read is shown as the binary notice.
  if (mime !== null && typeof read.base64 === "string" && !partial) {
    return { kind: "image", src: `data:${mime};base64,${read.base64}`, partial: false };
  }
  return { kind: "binary", text: `${path} is a binary file and cannot be previewed as text.`, partial };
}

/** The same notice as over a partly read file in the workspace editor. */
export { partialFileNotice as partialNotice } from "../library/documentView";

/** Live Markdown for .md, .markdown and .mdx; code for everything else. */
export function previewMode(path: string): "live" | "code" {
  const extension = fileExtension(path);
  return extension === "md" || extension === "markdown" || extension === "mdx" ? "live" : "code";
}

export const isSkillMdPath = (path: string): boolean => path.toLowerCase() === "skill.md";

/**
 * A reference inside a reviewed file, as a path among the review's files: resolved from the
 * file's folder, with "./" and "../" steps, never above the skill; null for anything with a
 * scheme, an absolute path, a query or fragment only, or a path that is not one of the files.
 */
export function reviewFilePath(reference: string, fromPath: string, files: readonly { path: string }[]): string | null {
  const trimmed = reference.trim();
  if (trimmed === "" || /^[a-z][a-z0-9+.-]*:/i.test(trimmed) || trimmed.startsWith("/") || trimmed.startsWith("\\")) return null;
  const withoutSuffix = trimmed.replace(/[?#].*$/, "");
  if (withoutSuffix === "") return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(withoutSuffix);
  } catch {
    return null;
  }
  const parts = normaliseSkillPath(fromPath).split("/").slice(0, -1);
  for (const segment of decoded.replace(/\\/g, "/").split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(segment);
  }
  const joined = parts.join("/");
  const match = files.find((file) => normaliseSkillPath(file.path) === joined);
  return match ? match.path : null;
}

export type LinkTarget = { kind: "file"; path: string } | { kind: "external"; url: string } | { kind: "none" };

/** Where a link in a reviewed file goes: another file of the review, a web address for the caller to open, or nowhere. */
export function reviewLinkTarget(url: string, fromPath: string, files: readonly { path: string }[]): LinkTarget {
  const trimmed = url.trim();
  if (/^https?:\/\//i.test(trimmed)) {
    try {
      const parsed = new URL(trimmed);
      if (parsed.protocol === "http:" || parsed.protocol === "https:") return { kind: "external", url: parsed.href };
    } catch {
      return { kind: "none" };
    }
  }
  const path = reviewFilePath(trimmed, fromPath, files);
  return path === null ? { kind: "none" } : { kind: "file", path };
}

/** The data address of an image read in full from the review, else null. */
export function imageDataAddress(path: string, read: FileReadResult | undefined): string | null {
  const mime = mimeForPath(path);
  if (mime === null || !read || read.complete === false || typeof read.base64 !== "string") return null;
  return `data:${mime};base64,${read.base64}`;
}
