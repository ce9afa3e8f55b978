// The slash menu: a list of blocks to insert at a "/" in the live mode,
// placed by the editor (fixed, in window pixels). Pressing on it never takes
// the focus from the editor, so typing goes on filtering it.
import type { SlashMenuState } from "./slashCommands";
import { slashMenuMaxHeight, slashMenuWidth } from "./slashCommands";

export interface SlashMenuProps {
  menu: SlashMenuState;
  onSelect: (index: number) => void;
  onRun: (index: number) => void;
}

export function SlashMenu({ menu, onSelect, onRun }: SlashMenuProps) {
  return (
    <div
      role="listbox"
      aria-label="Insert block"
      className={menu.above ? "ws-slash-menu ws-slash-menu--above" : "ws-slash-menu"}
      style={{ position: "fixed", top: menu.top, left: menu.left, width: slashMenuWidth, maxHeight: slashMenuMaxHeight, overflowY: "auto" }}
      onMouseDown={(event) => event.preventDefault()}
    >
      {menu.items.map((item, index) => {
        const selected = index === menu.selectedIndex;
        return (
          <button
            key={item.id}
            type="button"
            role="option"
            aria-selected={selected}
            className={selected ? "ws-slash-item is-selected" : "ws-slash-item"}
            onMouseEnter={() => onSelect(index)}
            onClick={() => onRun(index)}
          >
            <span className="ws-slash-badge" aria-hidden="true">
              {item.badge}
            </span>
            <span className="ws-slash-text">
              <span className="ws-slash-label">{item.label}</span>
              <span className="ws-slash-desc">{item.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}
