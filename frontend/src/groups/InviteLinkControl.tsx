// The button that copies a group's invite link, or asks for the permission to
// make invite links first. Links are kept for the window (inviteLinkCache).
import { useEffect, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { errorText } from "../shell/errors";
import { inviteLink } from "./inviteLinkCache";

export interface InviteLinkControlProps {
  groupId: string;
  groupName?: string | null;
  visibility?: string | null;
  bridge: Pick<Bridge, "createGroupInvite">;
  canManageGroups: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant?: boolean;
  onRequestGroupManageGrant: () => void;
  onCancelGrantUpgrade?: () => void;
  prominent?: boolean;
  label?: string;
}

const copiedForMs = 2_500;
const creatingLabel = "Creating link…";

export function inviteTooltip(groupName: string | null | undefined, visibility: string | null | undefined): string {
  const kind = visibility === "public" ? "group" : "private";
  return groupName ? `Copies a ${kind} invite link for ${groupName}.` : `Copies a ${kind} invite link.`;
}

/**
 * Writes the link to the clipboard. The write starts during the click with
 * the link still to come, where the page can say so (a clipboard item whose
 * text is a promise): a web view lets only a click write the clipboard, and
 * making the invite may outlast the click. A failure to make the invite wins
 * over the clipboard's.
 */
async function copyInviteLink(clipboard: Clipboard, link: Promise<string>): Promise<void> {
  if (typeof ClipboardItem === "function" && typeof clipboard.write === "function") {
    const text = link.then((url) => new Blob([url], { type: "text/plain" }));
    const writing = clipboard.write([new ClipboardItem({ "text/plain": text })]);
    writing.catch(() => {
      // Reported below, once the link is known to exist.
    });
    await link;
    await writing;
    return;
  }
  await clipboard.writeText(await link);
}

export function InviteLinkControl({
  groupId,
  groupName,
  visibility,
  bridge,
  canManageGroups,
  hasGroupManageGrant,
  upgradingGrant = false,
  onRequestGroupManageGrant,
  onCancelGrantUpgrade,
  prominent = false,
  label = "Copy invite link",
}: InviteLinkControlProps) {
  const [copying, setCopying] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  if (!canManageGroups) return null;
  const buttonClass = `${prominent ? "ws-btn-primary" : "ws-btn-ghost"} ws-btn-sm`;

  if (!hasGroupManageGrant) {
    return (
      <div className="gr-invite">
        <button type="button" className={buttonClass} disabled={upgradingGrant} onClick={onRequestGroupManageGrant}>
          {upgradingGrant ? "Waiting for approval…" : "Allow invite links…"}
        </button>
        {upgradingGrant && onCancelGrantUpgrade && (
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={onCancelGrantUpgrade}>
            Cancel
          </button>
        )}
      </div>
    );
  }

  const copy = async () => {
    if (busy.current) return;
    busy.current = true;
    setCopying(true);
    setError(null);
    try {
      const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
      if (!clipboard || typeof clipboard.writeText !== "function") throw new Error("Clipboard isn't available here.");
      await copyInviteLink(clipboard, inviteLink(bridge, groupId));
      if (!mounted.current) return;
      setCopied(true);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        setCopied(false);
      }, copiedForMs);
    } catch (failure) {
      if (!mounted.current) return;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      setCopied(false);
      setError(errorText(failure));
    } finally {
      busy.current = false;
      if (mounted.current) setCopying(false);
    }
  };

  let content;
  if (copying) {
    content = (
      <>
        <span className="ws-spinner" aria-hidden="true" /> {creatingLabel}
      </>
    );
  } else if (copied) {
    content = (
      <>
        <span aria-hidden="true">✓</span> Copied
      </>
    );
  } else {
    content = label;
  }
  // The button is as wide as the widest of its labels whichever it shows (the other two are laid
  // out unseen beside it, from its data attributes), so that "Copied" moves nothing on the page.
  return (
    <div className="gr-invite">
      <button
        type="button"
        className={`${buttonClass} gr-invite-copy`}
        title={inviteTooltip(groupName, visibility)}
        aria-busy={copying}
        data-label={label}
        data-busy-label={creatingLabel}
        onClick={() => void copy()}
      >
        <span className="gr-invite-face">{content}</span>
      </button>
      {error && (
        <p className="gr-invite-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
