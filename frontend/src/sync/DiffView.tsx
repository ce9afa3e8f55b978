// Renders a line diff: a header with the two sides' texts, then one row per
// line, with folded runs of unchanged lines as single rows.
import { useMemo } from "react";
import { diffLines } from "./diff";
import "./sync.css";

export interface DiffViewProps {
  beforeText: string;
  afterText: string;
  emptyLabel?: string;
  showLineNumbers?: boolean;
  headerLeft?: string;
  headerRight?: string;
}

const signs = { added: "+", removed: "\u2212", context: " " } as const;

export function DiffView({
  beforeText,
  afterText,
  emptyLabel = "No text differences.",
  showLineNumbers = false,
  headerLeft,
  headerRight,
}: DiffViewProps) {
  const lines = useMemo(
    () => diffLines(beforeText, afterText, showLineNumbers ? 3 : 2),
    [beforeText, afterText, showLineNumbers],
  );
  if (lines.length === 0) return <p className="sv-diff-empty">{emptyLabel}</p>;
  const hasHeader = headerLeft !== undefined || headerRight !== undefined;
  return (
    <div className={showLineNumbers ? "sv-diff sv-diff--numbered" : "sv-diff"} role="region" aria-label="Text differences">
      {hasHeader && (
        <div className="sv-diff-head">
          <span className="sv-diff-head-left">{headerLeft}</span>
          {headerRight !== undefined && <span className="sv-diff-stats">{headerRight}</span>}
        </div>
      )}
      {lines.map((line, index) =>
        line.kind === "omitted" ? (
          <div key={index} className="sv-diff-row sv-diff-row--omitted">
            {line.text}
          </div>
        ) : (
          <div key={index} className={`sv-diff-row sv-diff-row--${line.kind}`}>
            {showLineNumbers && (
              <>
                <span className="sv-diff-num" aria-hidden="true">
                  {line.oldLine ?? ""}
                </span>
                <span className="sv-diff-num" aria-hidden="true">
                  {line.newLine ?? ""}
                </span>
              </>
            )}
            <span className="sv-diff-sign" aria-hidden="true">
              {signs[line.kind]}
            </span>
            <span className="sv-diff-text">{line.text === "" ? " " : line.text}</span>
          </div>
        ),
      )}
    </div>
  );
}
