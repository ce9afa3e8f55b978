// Reading a GitHub repository reference typed or pasted by the user:
// "owner/repo", a repository address, or the address of a folder (tree) or a
// file (blob) inside it.

export interface RepositoryReference {
  /** https://github.com/{owner}/{repo} */
  repository: string;
  /** "{owner}/{repo}" */
  slug: string;
  /** Decoded path segments after the repository. */
  rest: string[];
  file: boolean;
  fallbackRef?: string;
  fallbackFolder?: string;
}

const githubHost = "github.com";
const maxLength = 2048;
const maxRestLength = 1024;

const isGithubHost = (host: string) => host === githubHost || host === `www.${githubHost}`;
// White space, backslashes and control characters never belong in a reference.
const forbidden = /[\s\\\u0000-\u001f\u007f]/;
const forbiddenInSegment = /[/\\\u0000-\u001f\u007f]/;
const dotSegment = /(^|\/)(\.|%2e){1,2}(?=[/?#]|$)/i;
const namePart = /^[A-Za-z0-9_.-]{1,100}$/;

const withoutGitSuffix = (name: string) => (/\.git$/i.test(name) ? name.slice(0, -4) : name);
const validName = (name: string) => namePart.test(name) && name !== "." && name !== "..";

function reference(owner: string, repo: string): RepositoryReference | undefined {
  if (!validName(owner) || !validName(repo)) return undefined;
  return { repository: `https://${githubHost}/${owner}/${repo}`, slug: `${owner}/${repo}`, rest: [], file: false };
}

function decodeAll(segments: string[]): string[] | undefined {
  try {
    return segments.map((segment) => decodeURIComponent(segment));
  } catch {
    return undefined;
  }
}

/** The repository a text names, or undefined when it names none safely. */
export function parseRepositoryUrl(input: string): RepositoryReference | undefined {
  const text = input.trim();
  if (text === "" || text.length > maxLength || forbidden.test(text) || dotSegment.test(text)) return undefined;

  const hasScheme = /^[A-Za-z][A-Za-z0-9+.-]*:/.test(text);
  const hostPart = text.split(/[/?#]/, 1)[0].toLowerCase();

  if (!hasScheme && !isGithubHost(hostPart)) {
    const short = text.replace(/\/+$/, "");
    if (/[?#@]/.test(short)) return undefined;
    const parts = short.split("/");
    if (parts.length !== 2) return undefined;
    return reference(parts[0], withoutGitSuffix(parts[1]));
  }

  const address = hasScheme ? text : `https://${text}`;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return undefined;
  if (url.username || url.password || url.port) return undefined;
  if (!isGithubHost(url.hostname.toLowerCase())) return undefined;
  const afterScheme = address.slice(address.indexOf("://") + 3);
  const authority = afterScheme.split(/[/?#]/, 1)[0];
  if (authority.includes(":") || authority.includes("@")) return undefined;

  const segments = decodeAll(url.pathname.split("/").filter((segment) => segment !== ""));
  if (!segments || segments.length < 2) return undefined;
  const [owner, rawRepo, kind, ...rest] = segments;
  const base = reference(owner, withoutGitSuffix(rawRepo));
  if (!base) return undefined;
  if (kind === undefined) return base;

  if (kind !== "tree" && kind !== "blob") return undefined;
  const file = kind === "blob";
  if (rest.length < (file ? 2 : 1)) return undefined;
  if (rest.join("/").length > maxRestLength) return undefined;
  if (rest.some((segment) => segment === "" || segment === "." || segment === ".." || forbiddenInSegment.test(segment))) {
    return undefined;
  }
  const folderParts = file ? rest.slice(1, -1) : rest.slice(1);
  const result: RepositoryReference = { ...base, rest, file, fallbackRef: rest[0] };
  if (folderParts.length > 0) result.fallbackFolder = folderParts.join("/");
  return result;
}

/** A short label for a repository and ref: "owner/repo · main" for "https://github.com/owner/repo.git" and "main". */
export function repositoryLabel(repository: string, ref: string | null | undefined): string {
  const label = repository
    .trim()
    .replace(/^https?:\/\/(www\.)?github\.com(\/+|$)/i, "")
    .replace(/\/+$/, "")
    .replace(/\.git$/i, "")
    .replace(/\/+$/, "");
  const trimmedRef = ref?.trim() ?? "";
  return trimmedRef === "" ? label : `${label} · ${trimmedRef}`;
}

const trimFolder = (folder: string | null | undefined) => (folder ?? "").trim().replace(/^\/+|\/+$/g, "");

/** Two folder texts of a repository joined by "/", each trimmed of blanks and slashes; undefined when both are empty. */
export function joinRepositoryFolder(first: string | null | undefined, second: string | null | undefined): string | undefined {
  const parts = [trimFolder(first), trimFolder(second)].filter((part) => part !== "");
  return parts.length === 0 ? undefined : parts.join("/");
}
