// Which user interface a page starts: exactly `view=popover` starts the
// popover, anything else (also no value) the workspace.
export type RootView = "popover" | "workspace";

export function rootViewOf(search: string): RootView {
  return new URLSearchParams(search).get("view") === "popover" ? "popover" : "workspace";
}
