// The parts the three import views share: a skill's file tree, the read-only
// document of the current file, the agent row and the source pill.
import { useCallback, useMemo } from "react";
import type { ReactNode } from "react";
import type { AgentCatalogEntry } from "../shell/snapshot";
import type { FileReadResult } from "../shell/libraryTypes";
import type { ReadingWidth } from "../shell/preferences";
import type { ReviewFile } from "../shell/syncTypes";
import { buildFileTree } from "../shell/fileTree";
import type { FileTreeNode } from "../shell/fileTree";
import { fileKind, languageLabel } from "../shell/files";
import { AgentMark } from "../status/AgentMark";
import { SkillEditor } from "../library/editor/SkillEditor";
import { isRunnableScript } from "./importModel";
import { Chevron, FileGlyph, FolderGlyph, GitHubMark } from "../status/icons";
import { isSkillMdPath, partialNotice, previewMode, reviewFilePath, reviewLinkTarget } from "./reviewPreview";
import type { PreviewBody } from "./reviewPreview";
import "./importLists.css";

export const runnableScriptNote = "Includes a runnable script. Review it before adding.";

export interface TreeIndent {
  base: number;
  step: number;
}

export const listIndent: TreeIndent = { base: 22, step: 13 };
export const reviewIndent: TreeIndent = { base: 10, step: 14 };

interface FileTreeProps {
  files: readonly ReviewFile[];
  currentPath: string;
  collapsed: ReadonlySet<string>;
  indent: TreeIndent;
  onToggleFolder(path: string): void;
  onOpenFile(path: string): void;
  label?: string;
}

/** A skill's files as a tree: folders fold, files open; the current file is marked. */
export function ReviewFileTree({ files, currentPath, collapsed, indent, onToggleFolder, onOpenFile, label }: FileTreeProps) {
  const tree = useMemo(() => buildFileTree(files), [files]);
  const rows: ReactNode[] = [];
  const walk = (nodes: FileTreeNode<ReviewFile>[], level: number) => {
    for (const node of nodes) {
      const left = indent.base + indent.step * level;
      if (node.kind === "folder") {
        const open = !collapsed.has(node.path);
        rows.push(
          <li key={`d:${node.path}`}>
            <button
              type="button"
              className="il-tree-row il-tree-row--folder"
              style={{ paddingLeft: left }}
              title={node.path}
              aria-expanded={open}
              onClick={() => onToggleFolder(node.path)}
            >
              <Chevron open={open} />
              <FolderGlyph open={open} />
              <span className="il-tree-name">{node.name}</span>
            </button>
          </li>,
        );
        if (open) walk(node.children, level + 1);
      } else {
        const runnable = isRunnableScript(node.path, node.entry.executable === true);
        const kind = fileKind(node.path);
        const current = node.path === currentPath;
        rows.push(
          <li key={`f:${node.path}`}>
            <button
              type="button"
              className={current ? "il-tree-row il-tree-row--current" : "il-tree-row"}
              style={{ paddingLeft: left + indent.step }}
              title={runnable ? `${node.path} (runnable script)` : node.path}
              aria-current={current ? "true" : undefined}
              onClick={() => onOpenFile(node.path)}
            >
              <FileGlyph kind={kind === "skill" ? "doc" : kind} />
              <span className="il-tree-name">{node.name}</span>
              {runnable && <span className="il-dot il-dot--script" title="Runnable script" />}
            </button>
          </li>,
        );
      }
    }
  };
  walk(tree, 0);
  return (
    <ul className="il-tree" aria-label={label}>
      {rows}
    </ul>
  );
}

interface DocumentProps {
  /** Identity of the shown document, for the editor. */
  docKey: string;
  path: string;
  files: readonly ReviewFile[];
  body: PreviewBody;
  /** The SKILL.md body without its front matter, shown in place of the read text for SKILL.md. */
  skillBody: string | null;
  title: string;
  description: string;
  runnable: boolean;
  alert: string | null;
  readingWidth: ReadingWidth;
  fontSize: number;
  loadingLabel: string;
  onOpenFile(path: string): void;
  onOpenExternal(url: string): void;
  /** Reads one of the review's files for an image; only its data address is ever shown. */
  imageAddress(path: string): Promise<string | null>;
  children?: ReactNode;
}

/** The current file, read-only: its title, crumb, notes and body. */
export function ReviewDocument(props: DocumentProps) {
  const { path, files, body, onOpenFile, onOpenExternal, imageAddress } = props;
  const skillMd = isSkillMdPath(path);
  const mode = previewMode(path);
  const openLink = useCallback(
    (url: string) => {
      const target = reviewLinkTarget(url, path, files);
      if (target.kind === "external") onOpenExternal(target.url);
      else if (target.kind === "file") onOpenFile(target.path);
    },
    [path, files, onOpenExternal, onOpenFile],
  );
  const resolveImage = useCallback(
    (src: string) => {
      const found = reviewFilePath(src, path, files);
      return found === null ? null : imageAddress(found);
    },
    [path, files, imageAddress],
  );
  const wide = mode !== "live";
  let content: ReactNode;
  switch (body.kind) {
    case "none":
      content = null;
      break;
    case "loading":
      content = <div className="il-loading" role="status" aria-label={props.loadingLabel} />;
      break;
    case "error":
      content = (
        <p className="il-notice" role="alert">
          {body.text}
        </p>
      );
      break;
    case "image":
      content = <img className="il-image" src={body.src} alt={path} />;
      break;
    case "binary":
      content = <p className="il-notice">{body.text}</p>;
      break;
    case "text":
      content = (
        <SkillEditor
          docKey={props.docKey}
          filePath={path}
          value={skillMd && props.skillBody !== null ? props.skillBody : body.text}
          mode={mode}
          readOnly
          fontSize={props.fontSize}
          placeholder=""
          onOpenLink={openLink}
          resolveImageSrc={mode === "live" ? resolveImage : null}
        />
      );
      break;
  }
  return (
    <article className={wide ? "il-document il-document--wide" : `il-document ws-document ws-document--${props.readingWidth}`}>
      {props.alert && (
        <p className="il-alert" role="alert">
          {props.alert}
        </p>
      )}
      {props.children}
      <header className="il-doc-head">
        <h1 className="il-doc-title">{props.title}</h1>
        {props.description && <p className="il-doc-description">{props.description}</p>}
      </header>
      {!skillMd && (
        <div className="il-crumb">
          <span className="il-crumb-path">{path}</span>
          <span className="il-crumb-format">{languageLabel(path)}</span>
        </div>
      )}
      {props.runnable && <p className="il-script-note">{runnableScriptNote}</p>}
      {(body.kind === "text" || body.kind === "binary") && body.partial && <p className="il-partial">{partialNotice(path)}</p>}
      {content}
    </article>
  );
}

interface AgentRowProps {
  agents: readonly AgentCatalogEntry[];
  selected: readonly string[];
  disabled: boolean;
  label: string;
  ariaLabel: string;
  withTitles: boolean;
  onToggle(agentId: string): void;
}

export function AgentRow({ agents, selected, disabled, label, ariaLabel, withTitles, onToggle }: AgentRowProps) {
  if (agents.length === 0) return null;
  return (
    <div className="il-agents" role="group" aria-label={ariaLabel}>
      <span className="il-agents-label">{label}</span>
      {agents.map((agent) => {
        const on = selected.includes(agent.id);
        return (
          <button
            key={agent.id}
            type="button"
            className={on ? "il-agent il-agent--on" : "il-agent"}
            aria-pressed={on}
            disabled={disabled}
            title={withTitles ? (on ? `Will be enabled in ${agent.name}` : `Turn on for ${agent.name}`) : undefined}
            onClick={() => onToggle(agent.id)}
          >
            <AgentMark agentId={agent.id} size={13} />
            {agent.name}
          </button>
        );
      })}
    </div>
  );
}

interface SourcePillProps {
  kind: "folder" | "github" | "community";
  label: string;
  tooltip?: string | null;
  address?: string | null;
  onOpenExternal(url: string): void;
}

/** The source of a review; nothing without a label (a single local folder has none). */
export function SourcePill({ kind, label, tooltip, address, onOpenExternal }: SourcePillProps) {
  if (label.trim() === "") return null;
  const title = tooltip || label;
  if (address) {
    return (
      <button type="button" className="il-source" title={title} onClick={() => onOpenExternal(address)}>
        {kind === "github" && <GitHubMark />}
        <span>{label}</span>
      </button>
    );
  }
  return (
    <span className="il-source il-source--plain" title={title}>
      {kind === "folder" && <FolderGlyph open={false} />}
      <span>{label}</span>
    </span>
  );
}

/** The first file whose lower-cased path is "skill.md". */
export const skillMdOf = (files: readonly ReviewFile[]): string | null => files.find((file) => isSkillMdPath(file.path))?.path ?? null;

export type { FileReadResult };
