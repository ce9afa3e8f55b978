// The page's script: reads which window this is and loads that window's root
// alone, so the popover never loads the workspace and its editor, and the
// workspace never waits for the popover.
import { pageViewOf } from "./shell/pageView";

if (pageViewOf(window.location.search) === "popover") {
  // The page's static first frame draws the workspace; the popover is drawn
  // from nothing rather than showing the workspace's outline until it loads.
  document.getElementById("root")?.replaceChildren();
  void import("./popoverMain");
} else {
  void import("./workspaceMain");
}
