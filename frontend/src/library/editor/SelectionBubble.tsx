// The selection bubble of the live mode: four buttons that wrap the selected
// text in Markdown marks. Pressing on it keeps the focus in the editor.
import type { BubbleAction, BubblePosition } from "./selectionBubble";
import { bubbleActions } from "./selectionBubble";
import { keyHint } from "../../shell/keyHints";

export interface SelectionBubbleProps {
  position: BubblePosition;
  onAction: (action: BubbleAction) => void;
}

export function SelectionBubble({ position, onAction }: SelectionBubbleProps) {
  return (
    <div
      role="toolbar"
      aria-label="Text formatting"
      className="ws-selection-bubble"
      style={{ position: "fixed", top: position.top, left: position.left, transform: "translateX(-50%)" }}
      onMouseDown={(event) => event.preventDefault()}
    >
      {bubbleActions.map((action) => (
        <button key={action.label} type="button" title={keyHint(action.title)} onClick={() => onAction(action)}>
          {action.label}
        </button>
      ))}
    </div>
  );
}
