// The two ways out of a folder-name collision: turn the personal skill off in
// favour of the group version, or rename the personal copy.
import { useEffect, useRef, useState } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import type { FolderNameCollision } from "./folderCollisions";

export interface FolderCollisionActionsProps {
  collision: FolderNameCollision;
  disabled?: boolean;
  onSwitchToGroupVersion: (personalSkill: LibrarySkill, groupId: string, groupSkillId: string) => Promise<void> | void;
  onRenamePersonalSkill: (personalSkill: LibrarySkill) => void;
  onBusyChange?: (busy: boolean) => void;
  onError?: (message: string | null) => void;
  showInlineError?: boolean;
}

export function FolderCollisionActions({
  collision,
  disabled = false,
  onSwitchToGroupVersion,
  onRenamePersonalSkill,
  onBusyChange,
  onError,
  showInlineError = false,
}: FolderCollisionActionsProps) {
  const [switching, setSwitching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const personal = collision.blockingPersonalSkill;
  if (!personal) return null;

  const switchToGroup = async () => {
    if (switching) return;
    setError(null);
    onError?.(null);
    setSwitching(true);
    onBusyChange?.(true);
    try {
      await onSwitchToGroupVersion(personal, collision.group.groupId, collision.groupSkillId);
    } catch (failure) {
      const message = errorText(failure);
      if (mounted.current) setError(message);
      onError?.(message);
    } finally {
      if (mounted.current) setSwitching(false);
      onBusyChange?.(false);
    }
  };

  const off = disabled || switching;
  return (
    <div className="ws-collision-actions">
      <div className="ws-collision-buttons">
        <button type="button" className="ws-btn-primary ws-btn-sm" disabled={off} onClick={() => void switchToGroup()}>
          {switching ? "Switching…" : "Switch to group version"}
        </button>
        <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={off} onClick={() => onRenamePersonalSkill(personal)}>
          Rename personal copy…
        </button>
      </div>
      {showInlineError && error && (
        <p className="ws-collision-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
