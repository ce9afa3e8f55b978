// The popover's "Skills on this computer": a filter from the sixth skill, a
// scrolling list from the seventh match, one open row at a time. Only the rows
// in view are drawn.
import { useCallback, useMemo, useState } from "react";
import type { ReactNode } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import type { StatusProjection } from "../status/projection";
import { useVisibleRows } from "../shell/useVisibleRows";
import { MagnifierIcon, PopoverCloseIcon } from "../status/icons";
import { PopoverSkillRow } from "./PopoverSkillRow";
import type { PopoverSkillCallbacks } from "./PopoverSkillRow";
import { autoExpandedSkill, filterPopoverSkills } from "./skillList";
import type { PopoverSkillItem } from "./skillList";

export interface PopoverSkillListProps extends PopoverSkillCallbacks {
  items: readonly PopoverSkillItem[];
  /** The snapshot's library skills. */
  allSkills: readonly LibrarySkill[];
  projected: StatusProjection;
  savingSkillId: string | null;
  /** A sync, pause or resume of the popover is running. */
  accountBusy: boolean;
}

/** More items than this bring the filter field. */
const filterFrom = 5;
/** More matches than this make the list scroll. */
const scrollFrom = 6;
/** A closed row (its header: 6px above and below a line of text); open rows are measured. */
const closedRowHeight = 28;

export function PopoverSkillList(props: PopoverSkillListProps) {
  const { items, allSkills, projected, savingSkillId, accountBusy } = props;
  const [query, setQuery] = useState("");
  const [openedId, setOpenedId] = useState<string | null>(null);
  const filtering = query.trim() !== "";
  const matches = useMemo(() => filterPopoverSkills(items, query), [items, query]);
  const expandedId = autoExpandedSkill(query, matches, openedId);
  const scrolls = matches.length > scrollFrom;
  const keyOf = useCallback((index: number) => matches[index].id, [matches]);
  const { listRef, rows, after } = useVisibleRows<HTMLDivElement>({
    count: matches.length,
    rowHeight: closedRowHeight,
    keyOf,
    measure: true,
    scroller: "list",
  });

  const drawRows = () => {
    const drawn: ReactNode[] = [];
    for (const { index, gap } of rows) {
      const item = matches[index];
      if (gap > 0) drawn.push(<div key={`gap:${item.id}`} className="skills-list-gap" style={{ height: gap, flexShrink: 0 }} aria-hidden="true" />);
      drawn.push(
        <PopoverSkillRow
          key={item.id}
          rowIndex={index}
          skill={item.skill}
          allSkills={allSkills}
          syncLabel={item.badge}
          projected={projected}
          isExpanded={expandedId === item.id}
          isSaving={savingSkillId === item.id}
          accountBusy={accountBusy}
          onToggleExpand={() => setOpenedId((current) => (current === item.id ? null : item.id))}
          onToggleAgent={props.onToggleAgent}
          onToggleActive={props.onToggleActive}
          onOpenWeb={props.onOpenWeb}
          onOpenFolder={props.onOpenFolder}
        />,
      );
    }
    return drawn;
  };

  return (
    <section className="skills-section" aria-label="Skills on this computer">
      <div className="skills-header">
        <span className="skills-title">Skills on this computer</span>
        <span className="skills-count">{filtering ? `${matches.length} of ${items.length}` : items.length}</span>
      </div>
      {items.length > filterFrom && (
        <div className="search-field">
          <MagnifierIcon />
          <input
            type="text"
            value={query}
            placeholder="Filter skills..."
            aria-label="Filter skills"
            spellCheck={false}
            onChange={(event) => setQuery(event.target.value)}
          />
          {query !== "" && (
            <button type="button" className="search-clear" aria-label="Clear filter" onClick={() => setQuery("")}>
              <PopoverCloseIcon />
            </button>
          )}
        </div>
      )}
      {matches.length === 0 ? (
        <p className="skills-empty">No matching skills.</p>
      ) : (
        <div className={scrolls ? "skills-scroll-wrap skills-scroll-faded" : "skills-scroll-wrap"}>
          <div ref={listRef} className={scrolls ? "skills-list skills-list-scroll" : "skills-list"}>
            {drawRows()}
            {after > 0 && <div className="skills-list-gap" style={{ height: after, flexShrink: 0 }} aria-hidden="true" />}
          </div>
        </div>
      )}
    </section>
  );
}
