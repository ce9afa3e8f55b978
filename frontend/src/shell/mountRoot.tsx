// Mounts a page's root view: the root makes its bridge once and keeps it for
// the page's life, and a boundary catches what the views inside it leave.
import { StrictMode, useState, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { createBridge, type Bridge } from "./bridge";
import { ViewBoundary } from "./ViewBoundary";

export function mountRoot(name: string, Root: ComponentType<{ bridge: Bridge }>): void {
  function App() {
    const [bridge] = useState(() => createBridge());
    return (
      <ViewBoundary name={name}>
        <Root bridge={bridge} />
      </ViewBoundary>
    );
  }
  const container = document.getElementById("root");
  if (!container) return;
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
