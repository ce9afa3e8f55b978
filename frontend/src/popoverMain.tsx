// The popover page's script: the popover alone, none of the workspace.
import "@fontsource-variable/inter/index.css";
import "./styles/tokens.css";
import "./styles/popover.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { createBridge } from "./shell/bridge";
import { PopoverRoot } from "./popover/PopoverRoot";
import { ViewBoundary } from "./shell/ViewBoundary";

// The root makes its bridge once and keeps it for the page's life.
function App() {
  const [bridge] = useState(() => createBridge());
  // The views inside the root catch their own faults; this catches what is left.
  return (
    <ViewBoundary name="popover">
      <PopoverRoot bridge={bridge} />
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
