// The workspace's history view: finds the skill, hands the version history
// page its ids, its group context and the editor's SKILL.md text, and carries
// out what the page asks for (a text into the editor, the follow-up of a
// restore).
import { useRef } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { VersionHistoryPage } from "../sync/VersionHistoryPage";
import type { GroupHistoryContext } from "../sync/VersionHistoryPage";
import type { CarriedDraft } from "./document/switches";

const skillMdPath = "SKILL.md";

export interface HistoryViewProps {
  bridge: Bridge;
  /** The skill the view was opened for. */
  skillId: string;
  librarySkills: readonly LibrarySkill[];
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  /** The editor's text of the open document, edits included. */
  draftText: string;
  /** The document that text belongs to ("skill:path"); none while the selected one has not arrived. */
  loadedKey: string | null;
  isMac: boolean;
  /**
   * Opens a document, asking first when that would leave unsaved edits; with a carried draft, the
   * document opens with it as its unsaved draft and its notice shows once it is in the editor.
   */
  requestDocument: (skillId: string, path: string, carry?: CarriedDraft) => void;
  showToast: (message: string) => void;
  refreshSnapshot: () => Promise<void>;
  /** Reads the open document again after a change (its draft is kept). */
  reloadAfterChange: (skillId: string, path: string) => void;
  goBack: () => void;
  /** A group skill's context from its live session, when live editing runs. */
  groupContextFor?: (skill: LibrarySkill) => GroupHistoryContext | null;
  /** Brings the open live room to a restored group version. */
  refreshRoom?: () => void;
}

/** A group skill's context without a live session: its versions can be read, not changed. */
export function groupContext(skill: LibrarySkill, filePath: string): GroupHistoryContext | null {
  if (skill.source?.kind !== "group" || !skill.source.groupId) return null;
  const groupSkillId = skill.source.skillId ?? skill.cloudSkillId;
  if (!groupSkillId) return null;
  return {
    groupId: skill.source.groupId,
    skillId: groupSkillId,
    filePath,
    canEdit: false,
    expectedRevisionId: null,
    expectedVisibility: null,
  };
}

export function HistoryView(props: HistoryViewProps) {
  const { skillId, librarySkills, selectedSkill, selectedFilePath } = props;
  // A load into the editor has already left the page; the page's go-back after it must not move again.
  const leftForEditor = useRef(false);
  const skill = librarySkills.find((entry) => entry.id === skillId) ?? selectedSkill;
  if (!skill) {
    return (
      <div className="ws-page">
        <div className="ws-page-head">
          <h1 className="ws-page-title">Skill not found</h1>
        </div>
        <button type="button" className="ws-btn-ghost" onClick={props.goBack}>
          Back to library
        </button>
      </div>
    );
  }
  const group = props.groupContextFor ? props.groupContextFor(skill) : groupContext(skill, selectedFilePath);
  const isOpen = selectedSkill?.id === skill.id;
  const readOnly = skill.managed === "plugin" || (skill.source?.kind === "group" && !(group?.canEdit ?? false));

  return (
    <VersionHistoryPage
      key={skill.id}
      skillId={skill.id}
      cloudSkillId={skill.cloudSkillId ?? null}
      group={group}
      skillName={skill.name}
      // The editor's text only once it holds this skill's SKILL.md; until then the page reads the file itself.
      currentSkillMdText={isOpen && selectedFilePath === skillMdPath && props.loadedKey === `${skill.id}:${skillMdPath}` ? props.draftText : ""}
      readOnly={readOnly}
      bridge={props.bridge}
      onLoadIntoEditor={(text, path) => {
        leftForEditor.current = true;
        // The version is the document's draft only once it is loaded: over unsaved edits (of this
        // file or another) that waits for the person's answer, and "Stay" drops it.
        props.requestDocument(skill.id, path, { text, notice: `Loaded ${path}. Press ${props.isMac ? "⌘S" : "Ctrl+S"} to save` });
      }}
      onRestored={(source) => {
        props.showToast(source === "group" ? "Restored group version" : "Restoring synced version…");
        if (source === "group") props.refreshRoom?.();
        const reread = () => {
          if (isOpen) props.reloadAfterChange(skill.id, selectedFilePath);
        };
        void props.refreshSnapshot().then(reread);
        // The restore reaches this computer with the next sync run.
        props.bridge
          .syncNow()
          .then(() => props.refreshSnapshot().then(reread))
          .catch(() => {
            // A background run's failure is not the restore's.
          });
      }}
      onFileRestored={(path) => {
        leftForEditor.current = true;
        props.showToast(`Restored ${path}`);
        void props.refreshSnapshot().then(() => props.requestDocument(skill.id, path));
      }}
      onBack={() => {
        if (leftForEditor.current) leftForEditor.current = false;
        else props.goBack();
      }}
    />
  );
}
