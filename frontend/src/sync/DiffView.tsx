// Renders a line diff: a header with the two sides' texts, then one row per
// line, with folded runs of unchanged lines as single rows. Only the rows in
// view are drawn, and only their entries built: a degraded diff of a long file
// has tens of thousands.
import { useMemo } from "react";
import type { ReactNode } from "react";
import { useVisibleRows } from "../shell/useVisibleRows";
import { lineDiff } from "./diff";
import type { LineDiff } from "./diff";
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

// One line of 12px text at a line height of 1.55; the folded rows add 2px above and below.
const lineHeight = 18.6;
const omittedHeight = lineHeight + 4;

export function DiffView({
  beforeText,
  afterText,
  emptyLabel = "No text differences.",
  showLineNumbers = false,
  headerLeft,
  headerRight,
}: DiffViewProps) {
  const lines = useMemo(
    () => lineDiff(beforeText, afterText, showLineNumbers ? 3 : 2),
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
      <DiffRows lines={lines} showLineNumbers={showLineNumbers} />
    </div>
  );
}

function DiffRows({ lines, showLineNumbers }: { lines: LineDiff; showLineNumbers: boolean }) {
  // Heights by run of entries, so that placing the rows costs a step per run, not per line.
  const rowHeight = useMemo(
    () => lines.spans().map((span) => ({ count: span.length, height: span.kind === "omitted" ? omittedHeight : lineHeight })),
    [lines],
  );
  const { listRef, rows, after } = useVisibleRows<HTMLDivElement>({ count: lines.length, rowHeight, measure: true });
  const drawn: ReactNode[] = [];
  for (const { index, gap } of rows) {
    if (gap > 0) drawn.push(<div key={`gap-${index}`} className="sv-diff-gap" style={{ height: gap, flexShrink: 0 }} aria-hidden="true" />);
    const line = lines.at(index);
    drawn.push(
      line.kind === "omitted" ? (
        <div key={index} data-row-index={index} className="sv-diff-row sv-diff-row--omitted">
          {line.text}
        </div>
      ) : (
        <div key={index} data-row-index={index} className={`sv-diff-row sv-diff-row--${line.kind}`}>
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
    );
  }
  return (
    <div ref={listRef} className="sv-diff-rows">
      {drawn}
      {after > 0 && <div className="sv-diff-gap" style={{ height: after, flexShrink: 0 }} aria-hidden="true" />}
    </div>
  );
}
