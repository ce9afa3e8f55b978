// The share sheet's request: the skill a menu chose (else the open skill) and
// its first tab. The chosen skill is the skill actions' target while it shows.
import { useCallback, useState } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import type { ShareSheetRequest } from "./useGroupViews";

export function useShareSheet(setActionSkillId: (skillId: string | null) => void) {
  const [shareSheet, setShareSheet] = useState<ShareSheetRequest | null>(null);
  const openShareSheet = useCallback(
    (skill: LibrarySkill | null, tab: "group" | "publish") => {
      setActionSkillId(skill?.id ?? null);
      setShareSheet({ skillId: skill?.id ?? null, tab });
    },
    [setActionSkillId],
  );
  const closeShareSheet = useCallback(() => {
    setShareSheet(null);
    setActionSkillId(null);
  }, [setActionSkillId]);
  return { shareSheet, openShareSheet, closeShareSheet };
}
