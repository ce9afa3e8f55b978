// The workspace's back and forward: records each view the user sees, moves
// through the history on request (once per 90 ms, whatever asked), and asks
// before a move leaves unsaved edits.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../shell/useBridge";
import { skillMdPath } from "../library/documentView";
import {
  canGoBack,
  createHistory,
  dropSkillFromHistory,
  historyEntryFor,
  planNavigation,
  pushHistoryEntry,
} from "./navigationHistory";
import type { NavigationDirection, NavigationHistory } from "./navigationHistory";
import type { HistoryMove, PendingSwitch } from "./document/switches";
import type { WorkspaceView } from "./workspaceView";

export interface NavigationOptions {
  activeView: WorkspaceView;
  setActiveView: (view: WorkspaceView) => void;
  selectedSkillId: string | null;
  selectedFilePath: string;
  /** Leaving the open document asks first; read when a move is asked for. */
  shouldConfirmLeave: boolean;
  /** Opens a document at once (the editor view, that skill and file). */
  selectDocument: (skillId: string, path: string) => void;
  /** Holds a move until the user answers the unsaved-edits banner. */
  raisePendingSwitch: (pending: PendingSwitch) => void;
  /** Milliseconds on a monotonic clock. */
  now?: () => number;
}

const monotonicNow = () => performance.now();

export function useNavigation(options: NavigationOptions) {
  const { activeView, selectedSkillId, selectedFilePath } = options;
  const latest = useLatest(options);
  const historyRef = useRef<NavigationHistory>(createHistory());
  const [navHistory, setNavHistoryState] = useState(historyRef.current);
  const setNavHistory = useCallback((next: NavigationHistory) => {
    historyRef.current = next;
    setNavHistoryState(next);
  }, []);

  // Applying an entry changes the view and selection; the recording run that
  // follows must not record that change again. The counter makes sure that
  // run happens even when the entry changed nothing.
  const applying = useRef(false);
  const [applied, setApplied] = useState(0);
  useEffect(() => {
    if (applying.current) {
      applying.current = false;
      return;
    }
    const entry = historyEntryFor(activeView, selectedSkillId, selectedFilePath);
    if (entry) setNavHistory(pushHistoryEntry(historyRef.current, entry));
  }, [activeView, selectedSkillId, selectedFilePath, applied, setNavHistory]);

  const applyHistoryMove = useCallback(
    ({ history, entry }: HistoryMove) => {
      const { selectDocument, setActiveView, selectedSkillId: openSkill } = latest.current;
      applying.current = true;
      setApplied((count) => count + 1);
      setNavHistory(history);
      switch (entry.kind) {
        case "editor":
          if (entry.skillId !== undefined) selectDocument(entry.skillId, entry.filePath ?? skillMdPath);
          else setActiveView({ kind: "editor" });
          break;
        case "history":
          if (openSkill !== entry.skillId) selectDocument(entry.skillId, skillMdPath);
          setActiveView({ kind: "history", skillId: entry.skillId });
          break;
        case "add-skill":
          setActiveView({ kind: "add-skill", step: entry.step ?? "entry" });
          break;
        case "group":
          setActiveView({ kind: "group", groupId: entry.groupId });
          break;
        default:
          setActiveView({ kind: entry.kind });
      }
    },
    [latest, setNavHistory],
  );

  const lastAcceptedAt = useRef<number | null>(null);
  const navigateHistory = useCallback(
    (direction: NavigationDirection) => {
      const state = latest.current;
      const now = (state.now ?? monotonicNow)();
      const plan = planNavigation({
        history: historyRef.current,
        direction,
        now,
        lastAcceptedAt: lastAcceptedAt.current,
        editorShown: state.activeView.kind === "editor",
        shouldConfirmLeave: state.shouldConfirmLeave,
        selectedSkillId: state.selectedSkillId,
        selectedFilePath: state.selectedFilePath,
      });
      if (plan.kind === "ignore") return;
      lastAcceptedAt.current = now;
      if (plan.kind === "confirm") state.raisePendingSwitch({ kind: "nav", history: plan.history, entry: plan.entry });
      else applyHistoryMove(plan);
    },
    [latest, applyHistoryMove],
  );

  /** Back through the history when it can go back, else to the editor. */
  const goBackView = useCallback(() => {
    if (canGoBack(historyRef.current)) navigateHistory("back");
    else latest.current.setActiveView({ kind: "editor" });
  }, [latest, navigateHistory]);

  const dropSkill = useCallback(
    (skillId: string) => setNavHistory(dropSkillFromHistory(historyRef.current, skillId)),
    [setNavHistory],
  );

  return { navHistory, navigateHistory, applyHistoryMove, goBackView, dropSkillFromHistory: dropSkill };
}
