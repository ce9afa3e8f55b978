// Which root a window's page starts. Both windows load the one page; its
// address says which of them this is ("index.html?view=popover" for the
// popover, "index.html?view=workspace" for the workspace).
export type PageView = "popover" | "workspace";

/** Exactly `view=popover` starts the popover; any other value, or none, the workspace. */
export function pageViewOf(search: string): PageView {
  return new URLSearchParams(search).get("view") === "popover" ? "popover" : "workspace";
}
