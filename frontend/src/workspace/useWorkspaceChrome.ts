// The shell's own state: the view in the main area, the sidebar shown or
// hidden and the command palette open or not. A new view starts scrolled to
// the top.
import { useCallback, useEffect, useRef, useState } from "react";
import { sameView } from "./workspaceView";
import type { WorkspaceView } from "./workspaceView";

export function useWorkspaceChrome() {
  const [activeView, setActiveView] = useState<WorkspaceView>({ kind: "editor" });
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const mainRef = useRef<HTMLElement>(null);

  const openPage = useCallback(
    (view: WorkspaceView) => setActiveView((current) => (sameView(current, view) ? current : view)),
    [],
  );
  const showEditor = useCallback(() => openPage({ kind: "editor" }), [openPage]);
  useEffect(() => {
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, [activeView]);

  return {
    activeView,
    setActiveView,
    openPage,
    showEditor,
    mainRef,
    sidebarOpen,
    toggleSidebar: useCallback(() => setSidebarOpen((open) => !open), []),
    paletteOpen,
    togglePalette: useCallback(() => setPaletteOpen((open) => !open), []),
    openPalette: useCallback(() => setPaletteOpen(true), []),
    closePalette: useCallback(() => setPaletteOpen(false), []),
  };
}

export type WorkspaceChrome = ReturnType<typeof useWorkspaceChrome>;
