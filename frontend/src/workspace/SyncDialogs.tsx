// The workspace's two sync dialogs, mounted once: the conflict review, open
// while a conflict skill id is set, and the enrolment review, open while the
// sync actions hold a review.
import { useCallback, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { ConflictReviewDialog, EnrollReviewDialog } from "./lazyViews";
import type { SyncActions } from "./commands/useSyncActions";

const skillMdPath = "SKILL.md";

export interface ConflictReviewOptions {
  librarySkills: readonly LibrarySkill[];
  /** Opens a skill's file in the editor, asking first when that would leave unsaved edits. */
  requestDocument: (skillId: string, path: string) => void;
}

/** The conflict skill id and the two ways to set it. */
export function useConflictReview({ librarySkills, requestDocument }: ConflictReviewOptions) {
  const [conflictSkillId, setConflictSkillId] = useState<string | null>(null);
  /** The notice bar's "Resolve": the dialog alone. */
  const openConflict = useCallback((cloudSkillId: string) => setConflictSkillId(cloudSkillId), []);
  /** A conflict's "Resolve" on the Sync & Account page: the skill's SKILL.md first, when the library holds it. */
  const reviewConflict = useCallback(
    (cloudSkillId: string) => {
      const skill = librarySkills.find((entry) => entry.cloudSkillId === cloudSkillId);
      if (skill) requestDocument(skill.id, skillMdPath);
      setConflictSkillId(cloudSkillId);
    },
    [librarySkills, requestDocument],
  );
  const closeConflict = useCallback(() => setConflictSkillId(null), []);
  return { conflictSkillId, openConflict, reviewConflict, closeConflict };
}

export interface SyncDialogsProps {
  bridge: Bridge;
  conflictSkillId: string | null;
  librarySkills: readonly LibrarySkill[];
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  /** The editor's text of the open document, edits included. */
  draftText: string;
  /** The document that text belongs to ("skill:path"); none while the selected one has not arrived. */
  loadedKey: string | null;
  sync: Pick<SyncActions, "enrollReview" | "enrollSkillName" | "enrolling" | "enrollError" | "confirmEnroll" | "closeEnrollReview">;
  onConflictResolved: (message: string) => void;
  onCloseConflict: () => void;
}

export function SyncDialogs(props: SyncDialogsProps) {
  const { conflictSkillId, librarySkills, selectedSkill, sync } = props;
  const conflictSkill = conflictSkillId !== null ? (librarySkills.find((skill) => skill.cloudSkillId === conflictSkillId) ?? null) : null;
  // This computer's side is the conflicting skill's SKILL.md: the editor's text only while it holds
  // that very file, loaded; until then (and when its load failed) the dialog reads the file itself.
  const editorHoldsIt =
    conflictSkill !== null &&
    selectedSkill?.id === conflictSkill.id &&
    props.selectedFilePath === skillMdPath &&
    props.loadedKey === `${conflictSkill.id}:${skillMdPath}`;
  return (
    <>
      <ConflictReviewDialog
        open={conflictSkillId !== null}
        cloudSkillId={conflictSkillId}
        skillName={conflictSkill?.name ?? selectedSkill?.name ?? "skill"}
        localText={editorHoldsIt ? props.draftText : null}
        localSkillId={conflictSkill?.id ?? null}
        bridge={props.bridge}
        onResolved={props.onConflictResolved}
        onClose={props.onCloseConflict}
      />
      <EnrollReviewDialog
        review={sync.enrollReview}
        skillName={sync.enrollSkillName ?? selectedSkill?.name ?? "skill"}
        applying={sync.enrolling}
        error={sync.enrollError}
        onConfirm={() => void sync.confirmEnroll()}
        onClose={sync.closeEnrollReview}
      />
    </>
  );
}
