// A link written in a skill file, as a path inside the skill folder.

const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/**
 * The path (relative to the skill folder) that `link` names from the file at
 * `currentFilePath`; null for empty links, absolute paths, addresses with a
 * scheme, and links that climb out of the skill.
 */
export function resolveRelativeLink(currentFilePath: string, link: string): string | null {
  const trimmed = link.trim();
  if (trimmed === "") return null;
  const cut = trimmed.search(/[?#]/);
  const path = cut === -1 ? trimmed : trimmed.slice(0, cut);
  if (path === "" || scheme.test(path) || path.startsWith("/")) return null;
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // A malformed escape is kept as written.
  }
  const folders = currentFilePath.replaceAll("\\", "/").split("/").slice(0, -1);
  const kept: string[] = [];
  for (const part of [...folders, ...decoded.replaceAll("\\", "/").split("/")]) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (kept.length === 0) return null;
      kept.pop();
    } else {
      kept.push(part);
    }
  }
  return kept.length > 0 ? kept.join("/") : null;
}
