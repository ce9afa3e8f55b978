// The skill library down the left of the workspace: its sections with counts
// that fold, the open skill's file tree, and the New skill and Settings buttons.
//
// API for the actions, navigation and drop issues: every row and header takes a
// right-click handler (`onContextMenuSkill`, `onContextMenuFile`,
// `onContextMenuFolder`, `onContextMenuGroup`, each given the event to cancel),
// `canDropOnSkill` decides which rows carry the drop attributes
// (`data-drop-skill-id`, `data-drop-folder-prefix`, `data-drop-key`, and
// `data-drop-group-id` on the headers of groups this account may publish to),
// and `activeDropGroupId` / `activeNativeDropKey` highlight what a drag hovers.
// `onOpenPalette` shows the search button when given.
//
// Each section's list draws only the rows in view of the sidebar's scrolling
// part (plus a margin); the rows left out are spacers of their height.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { MouseEvent as ReactMouseEvent, ReactNode, RefObject } from "react";
import type { AgentCatalogEntry, CloudSkillRecord, LibrarySkill, Snapshot } from "../shell/snapshot";
import type { SkillFileEntry } from "../shell/libraryTypes";
import { fileKind } from "../shell/files";
import { buildFileTree } from "../shell/fileTree";
import type { FileTreeNode } from "../shell/fileTree";
import { readCollapsedSections, writeCollapsedSections } from "../shell/preferences";
import { AgentMark } from "../status/AgentMark";
import { hasAgentMark } from "../status/agentMarks";
import {
  agentAvailabilityTitle,
  agentRowHint,
  librarySections,
  nameCounts,
  sectionHeads,
  skillAgentOf,
} from "./librarySections";
import type { GroupSection, SectionHead } from "./librarySections";
import { keyHint } from "../shell/keyHints";
import { useVisibleRows } from "../shell/useVisibleRows";
import "./chrome.css";
import { ChevronIcon, FileKindIcon, FolderIcon, GearIcon, GlobeIcon, LockIcon, PeopleIcon, PlusIcon, SearchIcon } from "../status/icons";

/** Someone else with a file open in live editing. */
export interface SidebarPeer {
  name: string;
  color: string;
}

export interface FolderMenuTarget {
  path: string;
  name: string;
  fileCount: number;
}

export interface GroupMenuTarget {
  groupId: string;
  name: string;
  expanded: boolean;
  toggleCollapse: () => void;
}

type MenuEvent = ReactMouseEvent<HTMLElement>;

export interface SidebarProps {
  snapshot: Snapshot | null;
  loading: boolean;
  selectedSkillId: string | null;
  selectedFilePath: string;
  editorActive: boolean;
  /** The group whose view is shown, if any. */
  activeGroupId: string | null;
  settingsActive: boolean;
  openSkillFiles: readonly SkillFileEntry[];
  dirty: boolean;
  livePeersByFile?: ReadonlyMap<string, readonly SidebarPeer[]>;
  onSelectSkill: (skillId: string) => void;
  onSelectFile: (path: string) => void;
  onContextMenuSkill?: (skill: LibrarySkill, event: MenuEvent) => void;
  onContextMenuFile?: (skill: LibrarySkill, path: string, event: MenuEvent) => void;
  onContextMenuFolder?: (skill: LibrarySkill, folder: FolderMenuTarget, event: MenuEvent) => void;
  onContextMenuGroup?: (group: GroupMenuTarget, event: MenuEvent) => void;
  onIncludeCloudSkill?: (entry: CloudSkillRecord) => void;
  canDropOnSkill?: (skill: LibrarySkill) => boolean;
  activeDropGroupId?: string | null;
  activeNativeDropKey?: string | null;
  onOpenPalette?: () => void;
  onNewSkill: () => void;
  onOpenSettings: () => void;
}

const classes = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(" ");
const noPeers: ReadonlyMap<string, readonly SidebarPeer[]> = new Map();

/** "{name} is viewing {path}", "{a}, {b} are viewing {path}", or the path. */
export function fileRowTitle(path: string, peers: readonly SidebarPeer[]): string {
  if (peers.length === 0) return path;
  const names = peers.map((peer) => peer.name).join(", ");
  return `${names} ${peers.length === 1 ? "is" : "are"} viewing ${path}`;
}

const filesLabel = (count: number) => `${count} ${count === 1 ? "file" : "files"}`;

// ---- the open skill's file tree --------------------------------------------------

interface TreeProps {
  skill: LibrarySkill;
  nodes: FileTreeNode<SkillFileEntry>[];
  label: string;
  selectedFilePath: string;
  editorActive: boolean;
  foldedFolders: ReadonlySet<string>;
  peersByFile: ReadonlyMap<string, readonly SidebarPeer[]>;
  canDrop: boolean;
  activeNativeDropKey: string | null;
  onToggleFolder: (key: string) => void;
  onSelectFile: (path: string) => void;
  onContextMenuFile?: SidebarProps["onContextMenuFile"];
  onContextMenuFolder?: SidebarProps["onContextMenuFolder"];
}

const folderKey = (skillId: string, path: string) => `${skillId}\n${path}`;

function FileTree(props: TreeProps) {
  const { skill, nodes, label } = props;
  return (
    <ul className="ws-file-list" aria-label={`Files in ${label}`}>
      {nodes.map((node) => {
        if (node.kind === "file") {
          const peers = props.peersByFile.get(node.path) ?? [];
          return (
            <li key={`file:${node.path}`}>
              <button
                type="button"
                className={classes(
                  "ws-file-btn",
                  props.editorActive && node.path === props.selectedFilePath && "ws-file-btn--active",
                  node.path === "SKILL.md" && "ws-file-btn--primary",
                )}
                title={fileRowTitle(node.path, peers)}
                onClick={() => props.onSelectFile(node.path)}
                onContextMenu={props.onContextMenuFile && ((event) => props.onContextMenuFile!(skill, node.path, event))}
              >
                <FileKindIcon kind={fileKind(node.path)} />
                <span className="ws-file-name">{node.name}</span>
                {peers.length > 0 && (
                  <span className="ws-peer-dots">
                    {peers.slice(0, 3).map((peer, index) => (
                      <span key={index} className="ws-peer-dot" style={{ background: peer.color }} />
                    ))}
                  </span>
                )}
              </button>
            </li>
          );
        }
        const key = folderKey(skill.id, node.path);
        const folded = props.foldedFolders.has(key);
        const dropKey = `folder:${skill.id}:${node.path}`;
        return (
          <li key={`folder:${node.path}`}>
            <button
              type="button"
              className={classes("ws-folder-btn", props.canDrop && props.activeNativeDropKey === dropKey && "ws-drop-target")}
              title={`${node.path}/ (${filesLabel(node.fileCount)})`}
              aria-expanded={!folded}
              onClick={() => props.onToggleFolder(key)}
              onContextMenu={
                props.onContextMenuFolder &&
                ((event) => props.onContextMenuFolder!(skill, { path: node.path, name: node.name, fileCount: node.fileCount }, event))
              }
              {...(props.canDrop
                ? { "data-drop-skill-id": skill.id, "data-drop-folder-prefix": `${node.path}/`, "data-drop-key": dropKey }
                : {})}
            >
              <ChevronIcon open={!folded} />
              <FolderIcon open={!folded} />
              <span className="ws-file-name">{node.name}</span>
              {folded && <span className="ws-nav-count">{node.fileCount}</span>}
            </button>
            {!folded && <FileTree {...props} nodes={node.children} label={node.name} />}
          </li>
        );
      })}
    </ul>
  );
}

// ---- rows -------------------------------------------------------------------------

interface SkillRowProps {
  skill: LibrarySkill;
  agentRow: boolean;
  hint: string | null;
  catalog: readonly AgentCatalogEntry[];
  active: boolean;
  dirty: boolean;
  canDrop: boolean;
  dropActive: boolean;
  onClick: (skill: LibrarySkill) => void;
  onContextMenu?: SidebarProps["onContextMenuSkill"];
  /** The row's place in its list, and the list's length while rows are left out. */
  rowIndex: number;
  setSize?: number;
  children?: ReactNode;
}

const SkillRow = memo(function SkillRow({ skill, agentRow, hint, catalog, active, dirty, canDrop, dropActive, onClick, onContextMenu, rowIndex, setSize, children }: SkillRowProps) {
  const inactive = skill.active === false;
  const agent = agentRow ? skillAgentOf(skill) : null;
  const title = agentRow ? agentAvailabilityTitle(skill, catalog) : inactive ? "Inactive on this computer" : undefined;
  return (
    <li className="ws-nav-item" {...rowPlace(rowIndex, setSize)}>
      <button
        type="button"
        className={classes(
          "ws-nav-btn",
          active && "ws-nav-btn--active",
          inactive && "ws-nav-btn--inactive",
          canDrop && dropActive && "ws-drop-target",
        )}
        title={title}
        onClick={() => onClick(skill)}
        onContextMenu={onContextMenu && ((event) => onContextMenu(skill, event))}
        {...(canDrop ? { "data-drop-skill-id": skill.id, "data-drop-folder-prefix": "", "data-drop-key": `skill:${skill.id}` } : {})}
      >
        <span className="ws-nav-name">{skill.name}</span>
        {hint && <span className="ws-nav-hint">{hint}</span>}
        {!agentRow && inactive && <span className="ws-nav-off">Off</span>}
        {agent && hasAgentMark(agent) && <AgentMark agentId={agent} size={13} dimmed={inactive} />}
        {dirty && <span className="ws-dirty-dot" title="Unsaved changes" aria-label="Unsaved changes" />}
      </button>
      {children}
    </li>
  );
});

/** A row's place for the windowed lists: its index, and its position in the set while rows are left out. */
function rowPlace(index: number, setSize: number | undefined) {
  return setSize === undefined
    ? { "data-row-index": index }
    : { "data-row-index": index, "aria-posinset": index + 1, "aria-setsize": setSize };
}

/** A skill row's height (its button's min-height); open rows and their file trees are measured. */
const navRowHeight = 28;

interface NavListProps<T> {
  items: readonly T[];
  keyOf: (item: T) => string;
  className: string;
  scroller: RefObject<HTMLElement | null>;
  /** The row of `items[index]`, an `li` keyed by `keyOf`, with `rowPlace(index, setSize)`. */
  renderRow: (item: T, index: number, setSize: number | undefined) => ReactNode;
}

function NavList<T>({ items, keyOf, className, scroller, renderRow }: NavListProps<T>) {
  const keyAt = useCallback((index: number) => keyOf(items[index]), [items, keyOf]);
  const { listRef, rows, after } = useVisibleRows<HTMLUListElement>({
    count: items.length,
    rowHeight: navRowHeight,
    keyOf: keyAt,
    measure: true,
    scroller,
  });
  const setSize = rows.length < items.length ? items.length : undefined;
  const drawn: ReactNode[] = [];
  for (const { index, gap } of rows) {
    if (gap > 0) drawn.push(<li key={`gap:${keyAt(index)}`} className="ws-nav-gap" style={{ height: gap, flexShrink: 0 }} aria-hidden="true" />);
    drawn.push(renderRow(items[index], index, setSize));
  }
  return (
    <ul ref={listRef} className={className}>
      {drawn}
      {after > 0 && <li className="ws-nav-gap" style={{ height: after, flexShrink: 0 }} aria-hidden="true" />}
    </ul>
  );
}

const skillKey = (skill: LibrarySkill) => skill.id;
const accountKey = (entry: CloudSkillRecord) => entry.skillId;

function SectionIcon({ group }: { group: GroupSection }) {
  if (group.visibility === "public") return <GlobeIcon />;
  if (group.visibility === "private") return <LockIcon />;
  return <PeopleIcon />;
}

function groupHeaderTitle(group: GroupSection, collapsed: boolean): string {
  const visibility = group.visibility === "public" ? "Public group · " : group.visibility === "private" ? "Private group · " : "";
  return `${visibility}Click to ${collapsed ? "expand" : "collapse"} · Right-click for ${group.name} settings`;
}

// ---- the sidebar --------------------------------------------------------------------

export function Sidebar(props: SidebarProps) {
  const { snapshot, selectedSkillId, editorActive, canDropOnSkill } = props;
  const sections = useMemo(() => librarySections(snapshot), [snapshot]);
  const heads = useMemo(() => sectionHeads(sections), [sections]);
  const catalog = useMemo(() => snapshot?.library?.agentCatalog ?? [], [snapshot]);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set(readCollapsedSections()));
  const [foldedFolders, setFoldedFolders] = useState<ReadonlySet<string>>(new Set());
  const [foldedTreeSkill, setFoldedTreeSkill] = useState<string | null>(null);
  const [inactiveOpen, setInactiveOpen] = useState(false);

  useEffect(() => setFoldedTreeSkill(null), [selectedSkillId]);

  const toggleSection = useCallback((id: string) => {
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      writeCollapsedSections([...next]);
      return next;
    });
  }, []);

  const toggleFolder = useCallback((key: string) => {
    setFoldedFolders((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, []);

  const tree = useMemo(() => buildFileTree(props.openSkillFiles), [props.openSkillFiles]);
  const treeFileCount = useMemo(
    () => tree.reduce((count, node) => count + (node.kind === "file" ? 1 : node.fileCount), 0),
    [tree],
  );
  const hasTree = selectedSkillId !== null && treeFileCount > 1;
  const treeFolded = foldedTreeSkill !== null && foldedTreeSkill === selectedSkillId;

  const { onSelectSkill } = props;
  const clickRow = useCallback(
    (skill: LibrarySkill) => {
      if (skill.id === selectedSkillId && editorActive && hasTree) {
        setFoldedTreeSkill((current) => (current === skill.id ? null : skill.id));
        return;
      }
      setFoldedTreeSkill(null);
      onSelectSkill(skill.id);
    },
    [selectedSkillId, editorActive, hasTree, onSelectSkill],
  );

  const { builtInActive, builtInInactive } = sections;
  const selectedIsInactiveBuiltIn = builtInInactive.some((skill) => skill.id === selectedSkillId);
  const inactiveShown = inactiveOpen || selectedIsInactiveBuiltIn || builtInActive.length === 0;
  const agentNames = useMemo(
    () => nameCounts(inactiveShown ? [...builtInActive, ...builtInInactive] : builtInActive),
    [builtInActive, builtInInactive, inactiveShown],
  );

  const scrollRef = useRef<HTMLElement>(null);

  const renderRow = (skill: LibrarySkill, agentRow: boolean, index: number, setSize: number | undefined) => {
    const open = skill.id === selectedSkillId;
    const canDrop = canDropOnSkill?.(skill) ?? false;
    return (
      <SkillRow
        key={skill.id}
        skill={skill}
        agentRow={agentRow}
        hint={agentRow ? agentRowHint(skill, agentNames) : null}
        catalog={catalog}
        active={open && editorActive && (props.selectedFilePath === "SKILL.md" || treeFolded)}
        dirty={open && props.dirty}
        canDrop={canDrop}
        dropActive={props.activeNativeDropKey === `skill:${skill.id}`}
        onClick={clickRow}
        onContextMenu={props.onContextMenuSkill}
        rowIndex={index}
        setSize={setSize}
      >
        {open && hasTree && !treeFolded && (
          <FileTree
            skill={skill}
            nodes={tree}
            label={skill.name}
            selectedFilePath={props.selectedFilePath}
            editorActive={editorActive}
            foldedFolders={foldedFolders}
            peersByFile={props.livePeersByFile ?? noPeers}
            canDrop={canDrop}
            activeNativeDropKey={props.activeNativeDropKey ?? null}
            onToggleFolder={toggleFolder}
            onSelectFile={props.onSelectFile}
            onContextMenuFile={props.onContextMenuFile}
            onContextMenuFolder={props.onContextMenuFolder}
          />
        )}
      </SkillRow>
    );
  };

  const skillList = (skills: readonly LibrarySkill[], agentRows: boolean, className = "ws-nav-list") => (
    <NavList
      items={skills}
      keyOf={skillKey}
      className={className}
      scroller={scrollRef}
      renderRow={(skill, index, setSize) => renderRow(skill, agentRows, index, setSize)}
    />
  );

  const renderBody = (head: SectionHead) => {
    switch (head.kind) {
      case "synced":
        return skillList(sections.synced, false);
      case "local":
        return sections.local.length > 0 ? skillList(sections.local, false) : <p className="ws-nav-empty">No personal skills yet.</p>;
      case "account":
        return (
          <NavList
            items={sections.account}
            keyOf={accountKey}
            className="ws-nav-list"
            scroller={scrollRef}
            renderRow={(entry, index, setSize) => {
              const name = entry.displayName || entry.skillId;
              return (
                <li key={entry.skillId} className="ws-nav-item ws-account-row" {...rowPlace(index, setSize)}>
                  <span className="ws-nav-name">{name}</span>
                  <button
                    type="button"
                    className="ws-account-include"
                    title={`Add ${name} to this computer`}
                    onClick={() => props.onIncludeCloudSkill?.(entry)}
                  >
                    Sync here
                  </button>
                </li>
              );
            }}
          />
        );
      case "group":
        return skillList(head.group!.skills, false);
      case "built-in":
        return (
          <>
            {builtInActive.length > 0 && skillList(builtInActive, true)}
            {builtInInactive.length > 0 && builtInActive.length > 0 && (
              <button
                type="button"
                className="ws-nav-subtoggle"
                aria-expanded={inactiveShown}
                onClick={() => setInactiveOpen((open) => !open)}
              >
                <ChevronIcon open={inactiveShown} />
                {builtInInactive.length} cached &amp; inactive
              </button>
            )}
            {builtInInactive.length > 0 && inactiveShown && skillList(builtInInactive, true, "ws-nav-list ws-nav-list--muted")}
          </>
        );
    }
  };

  const renderHead = (head: SectionHead) => {
    const isCollapsed = collapsed.has(head.id);
    const toggle = () => toggleSection(head.id);
    const group = head.group;
    if (group) {
      const dropHover = props.activeDropGroupId === group.groupId;
      const canPublish = group.role === "owner" || group.role === "publisher";
      return (
        <button
          type="button"
          className={classes(
            "ws-nav-section-head ws-nav-section-btn",
            props.activeGroupId === group.groupId && "ws-nav-section-head--active",
            dropHover && "ws-drop-target",
          )}
          aria-expanded={!isCollapsed}
          title={groupHeaderTitle(group, isCollapsed)}
          onClick={toggle}
          onContextMenu={
            props.onContextMenuGroup &&
            ((event) =>
              props.onContextMenuGroup!({ groupId: group.groupId, name: group.name, expanded: !isCollapsed, toggleCollapse: toggle }, event))
          }
          {...(canPublish ? { "data-drop-group-id": group.groupId } : {})}
        >
          <SectionIcon group={group} />
          <span className="ws-nav-section-title">{head.title}</span>
          <ChevronIcon open={!isCollapsed} />
          <span className="ws-nav-count">{dropHover ? "Drop" : head.count}</span>
        </button>
      );
    }
    const bothKinds = head.kind === "built-in" && builtInActive.length > 0 && builtInInactive.length > 0;
    return (
      <button
        type="button"
        className="ws-nav-section-head ws-nav-section-btn"
        aria-expanded={!isCollapsed}
        title={bothKinds ? `${builtInActive.length} active · ${builtInInactive.length} cached or inactive` : undefined}
        onClick={toggle}
      >
        <span className="ws-nav-section-title">{head.title}</span>
        <ChevronIcon open={!isCollapsed} />
        <span className="ws-nav-count">{head.count}</span>
      </button>
    );
  };

  return (
    <aside className="ws-sidebar" aria-label="Skills library">
      <div className="ws-sidebar-top">
        {props.onOpenPalette && (
          <button type="button" className="ws-search-trigger" title={keyHint("Jump to skill or command (⌘K)")} onClick={props.onOpenPalette}>
            <SearchIcon />
            <span className="ws-search-label">Jump to skill…</span>
            <span className="ws-kbd">{keyHint("⌘K")}</span>
          </button>
        )}
      </div>
      <nav ref={scrollRef} className="ws-sidebar-scroll">
        {props.loading && (
          <div className="ws-skeleton ws-sidebar-skeleton" role="status" aria-label="Loading skills">
            {[72, 58, 84, 64, 76].map((width, index) => (
              <span key={index} className="ws-skeleton-bar" style={{ width: `${width}%` }} />
            ))}
          </div>
        )}
        {snapshot?.hostAvailable &&
          heads.map((head) => (
            <section key={head.id} className="ws-nav-section">
              {renderHead(head)}
              {!collapsed.has(head.id) && renderBody(head)}
            </section>
          ))}
      </nav>
      <div className="ws-sidebar-footer">
        <button type="button" className="ws-new-skill" onClick={props.onNewSkill}>
          <PlusIcon />
          <span>New skill</span>
          <span className="ws-kbd">{keyHint("⌘N")}</span>
        </button>
        <button
          type="button"
          className="ws-icon-btn ws-settings-btn"
          title={keyHint("Settings (⌘,)")}
          aria-label="Open Settings"
          aria-pressed={props.settingsActive}
          onClick={props.onOpenSettings}
        >
          <GearIcon />
        </button>
      </div>
    </aside>
  );
}
