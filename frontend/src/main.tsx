import "@fontsource-variable/inter/index.css";
import "./styles/tokens.css";
import "./styles/popover.css";
import "./styles/workspace.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { createBridge } from "./shell/bridge";
import { rootViewOf } from "./entry";
import { PopoverRoot } from "./popover/PopoverRoot";
import { WorkspaceRoot } from "./workspace/WorkspaceRoot";
import { ViewBoundary } from "./shell/ViewBoundary";

// Each window's root makes its bridge once and keeps it for the page's life.
function App() {
  const [bridge] = useState(() => createBridge());
  // The views inside each root catch their own faults; these catch what is left.
  return rootViewOf(window.location.search) === "popover" ? (
    <ViewBoundary name="popover">
      <PopoverRoot bridge={bridge} />
    </ViewBoundary>
  ) : (
    <ViewBoundary name="workspace">
      <WorkspaceRoot bridge={bridge} />
    </ViewBoundary>
  );
}

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
