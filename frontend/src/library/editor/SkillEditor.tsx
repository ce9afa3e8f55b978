// SkillEditor: the front end's one text editor, on CodeMirror 6, in live, raw
// or code mode. The host passes its props on every render; those that shape
// the editor (document, file, mode, read-only, front-matter hiding, the shared
// text, focus mode, placeholder, whether images resolve) rebuild it, the
// others are read through their latest value.
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import type { CSSProperties, Ref } from "react";
import { EditorView } from "@codemirror/view";
import type { KeyBinding, ViewUpdate } from "@codemirror/view";
import { EditorState, Transaction } from "@codemirror/state";
import { buildEditorExtensions, externalValueAnnotation } from "./editorExtensions";
import type { EditorMode } from "./editorExtensions";
import type { Collaboration } from "./collaboration";
import type { ResolveImageSrc } from "./images";
import { runSlashCommand, slashMenuStep } from "./slashCommands";
import type { SlashMenuState } from "./slashCommands";
import { bubbleFor, runBubbleAction } from "./selectionBubble";
import type { BubbleAction, BubblePosition } from "./selectionBubble";
import { SlashMenu } from "./SlashMenu";
import { SelectionBubble } from "./SelectionBubble";
import "./editor.css";

export type { EditorMode } from "./editorExtensions";
export type { Collaboration } from "./collaboration";

export interface EditorHandle {
  /** Caret to the start of `line` (clamped to the document), scrolled to the middle, editor focused. */
  focusLine(line: number): void;
}

export interface SkillEditorProps {
  editorRef?: Ref<EditorHandle | null>;
  /** Identity of the shown document (the scroll position is kept only for the same one). */
  docKey: string;
  filePath: string;
  value: string;
  mode: EditorMode;
  readOnly?: boolean;
  hideFrontmatter?: boolean;
  collaboration?: Collaboration | null;
  fontSize?: number;
  focusMode?: boolean;
  placeholder?: string;
  onChange?: (text: string, fromCollaborator: boolean) => void;
  onSave?: () => void;
  onOpenLink?: (url: string) => void;
  resolveImageSrc?: ResolveImageSrc | null;
}

interface ScrollMemory {
  docKey: string;
  scrollTop: number;
}

/** The nearest ancestor from `start` up that scrolls vertically and has something to scroll. */
function scrollingAncestor(start: Element | null): HTMLElement | null {
  for (let element = start; element; element = element.parentElement) {
    if (!(element instanceof HTMLElement)) continue;
    const overflow = getComputedStyle(element).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && element.scrollHeight > element.clientHeight) return element;
  }
  return null;
}

/** The smallest change that turns `from` into `to`: one splice of the differing middle. */
function minimalChange(from: string, to: string) {
  let start = 0;
  const limit = Math.min(from.length, to.length);
  while (start < limit && from.charCodeAt(start) === to.charCodeAt(start)) start += 1;
  let end = 0;
  while (end < limit - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end += 1;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

export function SkillEditor({
  editorRef,
  docKey,
  filePath,
  value,
  mode,
  readOnly = false,
  hideFrontmatter = false,
  collaboration = null,
  fontSize = 15.5,
  focusMode = false,
  placeholder = "Start writing…",
  onChange,
  onSave,
  onOpenLink,
  resolveImageSrc = null,
}: SkillEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const latest = useRef({ onChange, onSave, onOpenLink, resolveImageSrc, bind: collaboration?.bind });
  latest.current = { onChange, onSave, onOpenLink, resolveImageSrc, bind: collaboration?.bind };
  const valueRef = useRef(value);
  valueRef.current = value;
  /** The text the editor last reported (or was given). */
  const reportedRef = useRef(value);
  const scrollMemory = useRef<ScrollMemory | null>(null);
  const menuRef = useRef<SlashMenuState | null>(null);
  const dismissedRef = useRef<number | null>(null);
  const [menu, setMenuState] = useState<SlashMenuState | null>(null);
  const [bubble, setBubble] = useState<BubblePosition | null>(null);

  const setMenu = useCallback((next: SlashMenuState | null) => {
    menuRef.current = next;
    setMenuState(next);
  }, []);

  const runMenuItem = useCallback(
    (index: number) => {
      const view = viewRef.current;
      const open = menuRef.current;
      if (!view || !open || !open.items[index]) return false;
      if (!runSlashCommand(view, open, open.items[index])) return false;
      dismissedRef.current = null;
      setMenu(null);
      view.focus();
      return true;
    },
    [setMenu],
  );

  const hasImages = resolveImageSrc != null;
  const sharedText = collaboration?.text ?? null;
  const awareness = collaboration?.awareness ?? null;

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const live = mode === "live";
    const bind = latest.current.bind;
    const collaborating = sharedText !== null && awareness !== null && bind !== undefined;
    const setup = collaborating ? bind({ text: sharedText, awareness }) : null;

    const onUpdate = (update: ViewUpdate) => {
      if (update.docChanged) {
        if (update.transactions.some((tr) => tr.annotation(externalValueAnnotation))) return;
        const text = update.state.doc.toString();
        reportedRef.current = text;
        const fromCollaborator = setup !== null && update.transactions.every(setup.isRemote);
        latest.current.onChange?.(text, fromCollaborator);
      }
      if (live && !readOnly && (update.selectionSet || update.docChanged || update.focusChanged)) {
        setBubble(bubbleFor(update.view));
        const step = slashMenuStep(update.view, menuRef.current, dismissedRef.current, hideFrontmatter);
        dismissedRef.current = step.dismissedAt;
        setMenu(step.menu);
      }
    };

    const openMenu = () => (menuRef.current && menuRef.current.items.length > 0 ? menuRef.current : null);
    const moveSelection = (step: number) => {
      const open = openMenu();
      if (!open) return false;
      const count = open.items.length;
      setMenu({ ...open, selectedIndex: (open.selectedIndex + step + count) % count });
      return true;
    };
    const slashKeys: KeyBinding[] = [
      { key: "ArrowDown", run: () => moveSelection(1) },
      { key: "ArrowUp", run: () => moveSelection(-1) },
      { key: "Enter", run: () => openMenu() !== null && runMenuItem(openMenu()!.selectedIndex) },
      { key: "Tab", run: () => openMenu() !== null && runMenuItem(openMenu()!.selectedIndex) },
      {
        key: "Escape",
        run: () => {
          const open = openMenu();
          if (!open) return false;
          dismissedRef.current = open.from;
          setMenu(null);
          return true;
        },
      },
    ];

    const doc = collaborating ? sharedText.toString() : valueRef.current;
    reportedRef.current = doc;
    const view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc,
        extensions: buildEditorExtensions({
          mode,
          filePath,
          readOnly,
          hideFrontmatter,
          focusMode,
          placeholder,
          collaboration: setup,
          onUpdate,
          onSave: () => latest.current.onSave?.(),
          onOpenLink: (url) => latest.current.onOpenLink?.(url),
          resolveImageSrc: hasImages ? (src) => latest.current.resolveImageSrc?.(src) ?? null : null,
          slashKeys,
        }),
      }),
    });
    viewRef.current = view;

    // The reading position survives a rebuild of the same document.
    let frame = 0;
    const memory = scrollMemory.current;
    scrollMemory.current = null;
    if (memory && memory.docKey === docKey && memory.scrollTop > 0) {
      const restore = () => {
        const scroller = scrollingAncestor(host.parentElement);
        if (scroller) scroller.scrollTop = memory.scrollTop;
      };
      restore();
      frame = requestAnimationFrame(restore);
    }

    return () => {
      cancelAnimationFrame(frame);
      const scroller = scrollingAncestor(host.parentElement);
      if (scroller && scroller.scrollTop > 0) scrollMemory.current = { docKey, scrollTop: scroller.scrollTop };
      view.destroy();
      viewRef.current = null;
      menuRef.current = null;
      dismissedRef.current = null;
      setMenuState(null);
      setBubble(null);
    };
  }, [docKey, filePath, mode, readOnly, hideFrontmatter, sharedText, awareness, focusMode, placeholder, hasImages, runMenuItem, setMenu]);

  // The host's value, copied in unless editing together (then the shared text is the document).
  useEffect(() => {
    const view = viewRef.current;
    if (!view || (sharedText && awareness) || value === reportedRef.current) return;
    const current = view.state.doc.toString();
    reportedRef.current = value;
    if (current === value) return;
    view.dispatch({
      changes: minimalChange(current, value),
      annotations: [externalValueAnnotation.of(true), Transaction.addToHistory.of(false)],
    });
  }, [value, sharedText, awareness]);

  useEffect(() => {
    viewRef.current?.requestMeasure();
  }, [fontSize]);

  useImperativeHandle(
    editorRef,
    () => ({
      focusLine(line: number) {
        const view = viewRef.current;
        if (!view) return;
        const number = Math.max(1, Math.min(view.state.doc.lines, Math.floor(line)));
        const position = view.state.doc.line(number).from;
        view.dispatch({ selection: { anchor: position }, effects: EditorView.scrollIntoView(position, { y: "center" }) });
        view.focus();
      },
    }),
    [],
  );

  const runAction = useCallback((action: BubbleAction) => {
    const view = viewRef.current;
    if (view && runBubbleAction(view, action)) setBubble(null);
  }, []);

  const overlays = mode === "live" && !readOnly;
  const hostClass = `ws-editor-host ws-editor-host--${mode}${focusMode ? " ws-editor-host--focus" : ""}`;
  return (
    <>
      <div
        ref={hostRef}
        className={hostClass}
        style={{ "--ws-editor-size": `${fontSize}px` } as CSSProperties}
        data-readonly={readOnly ? "true" : "false"}
      />
      {overlays && bubble && <SelectionBubble position={bubble} onAction={runAction} />}
      {overlays && menu && menu.items.length > 0 && (
        <SlashMenu menu={menu} onSelect={(index) => setMenu({ ...menu, selectedIndex: index })} onRun={runMenuItem} />
      )}
    </>
  );
}
