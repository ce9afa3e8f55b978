// The workspace page's script: the shell and the editor; the views a person
// opens later (workspace/lazyViews.tsx) load when first shown.
import "@fontsource-variable/inter/index.css";
import "./styles/tokens.css";
import "./styles/popover.css";
import "./styles/workspace.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { createBridge } from "./shell/bridge";
import { WorkspaceRoot } from "./workspace/WorkspaceRoot";
import { ViewBoundary } from "./shell/ViewBoundary";

// The root makes its bridge once and keeps it for the page's life.
function App() {
  const [bridge] = useState(() => createBridge());
  // The views inside the root catch their own faults; this catches what is left.
  return (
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
