// The command palette: an overlay with one field that finds skills, headings
// of the open document and commands by a short typed query. The results list
// draws only the rows in view and always the selected one, which the field's
// aria-activedescendant names.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent, ReactNode } from "react";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../../shell/snapshot";
import { paletteLimits, rankPaletteItems } from "./paletteRanking";
import type { PaletteItem } from "./paletteRanking";
import { skillPaletteItems } from "./paletteItems";
import { useVisibleRows } from "../../shell/useVisibleRows";
import "../navigation.css";

export interface CommandPaletteProps {
  open: boolean;
  skills: readonly LibrarySkill[];
  followedGroups: readonly FollowedGroup[];
  agents: readonly AgentCatalogEntry[];
  commands: readonly PaletteItem[];
  onSelectSkill: (skillId: string) => void;
  onClose: () => void;
}

const kindLabels: Record<PaletteItem["kind"], string> = { skill: "Skill", heading: "Section", command: "Action" };

// A row's height before it is measured: 7px above and below a title line, and a hint line when there is one.
const rowHeight = { withHint: 46, titleOnly: 31 };

export function CommandPalette(props: CommandPaletteProps) {
  if (!props.open) return null;
  return <OpenPalette {...props} />;
}

/** The palette while open; it keeps its query and selection only as long as it is shown. */
function OpenPalette({ skills, followedGroups, agents, commands, onSelectSkill, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);

  const items = useMemo(
    () => [...skillPaletteItems(skills, followedGroups, agents, onSelectSkill), ...commands],
    [skills, followedGroups, agents, onSelectSkill, commands],
  );
  const results = useMemo(
    () => rankPaletteItems(query, items, query.trim() === "" ? paletteLimits.empty : paletteLimits.query),
    [query, items],
  );

  useEffect(() => {
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  const count = results.length;
  useEffect(() => {
    setSelected((index) => (count === 0 ? 0 : Math.min(index, count - 1)));
  }, [count]);

  const heightOf = useCallback((index: number) => (results[index].hint ? rowHeight.withHint : rowHeight.titleOnly), [results]);
  const keyOf = useCallback((index: number) => results[index].id, [results]);
  const { listRef, rows, after, scrollToRow } = useVisibleRows<HTMLDivElement>({
    count,
    rowHeight: heightOf,
    keyOf,
    measure: true,
    pinned: count > 0 ? Math.min(selected, count - 1) : null,
    scroller: "list",
  });

  useLayoutEffect(() => scrollToRow(selected), [selected, scrollToRow]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    onClose();
    item.run();
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (count === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setSelected((index) => (index + step + count) % count);
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(results[selected]);
    }
  };

  const setSize = rows.length < count ? count : undefined;
  const drawRows = () => {
    const drawn: ReactNode[] = [];
    for (const { index, gap } of rows) {
      const item = results[index];
      if (gap > 0) drawn.push(<div key={`gap:${item.id}`} className="ws-palette-gap" style={{ height: gap, flexShrink: 0 }} aria-hidden="true" />);
      drawn.push(
        <div
          key={item.id}
          id={`ws-palette-row-${index}`}
          role="option"
          aria-selected={index === selected}
          {...(setSize === undefined ? {} : { "aria-posinset": index + 1, "aria-setsize": setSize })}
          data-row-index={index}
          className={index === selected ? "ws-palette-item ws-palette-item--active" : "ws-palette-item"}
          onMouseMove={() => {
            if (index !== selected) setSelected(index);
          }}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => run(item)}
        >
          <span className="ws-palette-text">
            <span className="ws-palette-title">{item.label}</span>
            {item.hint && <span className="ws-palette-hint">{item.hint}</span>}
          </span>
          {item.shortcut ? (
            <kbd className="ws-kbd">{item.shortcut}</kbd>
          ) : (
            <span className="ws-palette-kind">{item.badge || kindLabels[item.kind]}</span>
          )}
        </div>,
      );
    }
    return drawn;
  };

  return (
    <div
      className="ws-overlay"
      role="dialog"
      aria-modal="true"
      aria-label="Command palette"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="ws-palette">
        <input
          ref={inputRef}
          className="ws-palette-input"
          type="text"
          placeholder="Jump to a skill or run a command…"
          aria-label="Search skills and commands"
          aria-controls="ws-palette-list"
          aria-activedescendant={count > 0 ? `ws-palette-row-${selected}` : undefined}
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div ref={listRef} id="ws-palette-list" className="ws-palette-list" role="listbox" aria-label="Results">
          {count === 0 && <div className="ws-palette-empty">No matching skills or commands.</div>}
          {drawRows()}
          {after > 0 && <div className="ws-palette-gap" style={{ height: after, flexShrink: 0 }} aria-hidden="true" />}
        </div>
      </div>
    </div>
  );
}
