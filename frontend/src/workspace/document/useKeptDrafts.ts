// Unsaved drafts kept in the profile. The open document's draft goes to the
// backend as it changes, so that quitting the application (or its crash) does
// not lose it; a draft an earlier run kept is offered back when its document
// next opens. A draft this run kept ends once the person saves it, discards it
// or leaves it: only a run that ends with it unsaved leaves it behind.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Bridge, KeptDraft } from "../../shell/bridgeTypes";
import { useLatest } from "../../shell/useBridge";

export interface KeptDraftsOptions {
  bridge: Bridge;
  /** The open document once its text is in ("skill:path"), else none. */
  openKey: string | null;
  skillId: string | null;
  path: string;
  draftText: string;
  savedText: string;
  dirty: boolean;
  /** False while the draft is not this window's to keep (a live room's shared text). */
  keeps: boolean;
  setDraftText: (text: string) => void;
}

/** A draft kept by an earlier run for the open document, waiting for the person's answer. */
export interface KeptDraftOffer {
  path: string;
}

/** A draft to keep, or with no text one to remove. */
type Keep = { skillId: string; path: string; text: string | null };

const keyOf = (draft: { skillId: string; path: string }) => `${draft.skillId}:${draft.path}`;

export function useKeptDrafts({ bridge, openKey, skillId, path, draftText, savedText, dirty, keeps, setDraftText }: KeptDraftsOptions) {
  /** Drafts of earlier runs by document, until offered and answered; none until read. */
  const [earlier, setEarlier] = useState<ReadonlyMap<string, KeptDraft> | null>(null);
  /** The documents whose drafts this run has kept. */
  const keptHere = useRef(new Set<string>());
  /** The document the last render held, to notice leaving it. */
  const lastOpen = useRef<KeptDraft | null>(null);
  /** Writes go one at a time, in order; a document's later text replaces its waiting one. */
  const writer = useRef({ busy: false, waiting: new Map<string, Keep>() });
  const latestBridge = useLatest(bridge);

  useEffect(() => {
    let mounted = true;
    bridge.keptDrafts().then(
      (drafts) => mounted && setEarlier(new Map((Array.isArray(drafts) ? drafts : []).map((draft) => [keyOf(draft), draft]))),
      // Nothing to offer back when the profile's drafts cannot be read.
      () => mounted && setEarlier(new Map()),
    );
    return () => {
      mounted = false;
    };
  }, [bridge]);

  const write = useCallback(
    (skill: string, file: string, text: string | null) => {
      const queue = writer.current;
      const key = keyOf({ skillId: skill, path: file });
      queue.waiting.delete(key);
      queue.waiting.set(key, { skillId: skill, path: file, text });
      if (queue.busy) return;
      const next = () => {
        const [first] = queue.waiting;
        if (first === undefined) {
          queue.busy = false;
          return;
        }
        queue.waiting.delete(first[0]);
        queue.busy = true;
        const { skillId: s, path: p, text: t } = first[1];
        // A write that fails is tried again with the draft's next change.
        latestBridge.current.keepDraft(s, p, t).catch(() => {}).finally(next);
      };
      next();
    },
    [latestBridge],
  );

  useEffect(() => {
    const before = lastOpen.current;
    const open = openKey !== null && skillId !== null ? { skillId, path, text: draftText } : null;
    // Leaving a document whose draft was kept: it was saved or given up on the way.
    if (before !== null && keyOf(before) !== openKey && keptHere.current.delete(keyOf(before))) {
      write(before.skillId, before.path, null);
    }
    lastOpen.current = open;
    if (open === null || !keeps) return;
    if (dirty) {
      keptHere.current.add(keyOf(open));
      write(open.skillId, open.path, open.text);
    } else if (keptHere.current.delete(keyOf(open))) {
      write(open.skillId, open.path, null);
    }
  }, [openKey, skillId, path, draftText, dirty, keeps, write]);

  const offered = openKey !== null && earlier !== null ? earlier.get(openKey) ?? null : null;

  const forget = useCallback(
    (draft: KeptDraft) => {
      setEarlier((drafts) => {
        if (drafts === null || !drafts.has(keyOf(draft))) return drafts;
        const rest = new Map(drafts);
        rest.delete(keyOf(draft));
        return rest;
      });
      // Unless this run keeps a draft of its own there now.
      if (!keptHere.current.has(keyOf(draft))) write(draft.skillId, draft.path, null);
    },
    [write],
  );

  // A kept draft that says what the file says now has nothing to offer.
  useEffect(() => {
    if (offered !== null && !dirty && offered.text === savedText) forget(offered);
  }, [offered, dirty, savedText, forget]);

  const latestOffer = useLatest(offered);
  const restoreKeptDraft = useCallback(() => {
    const draft = latestOffer.current;
    if (draft === null) return;
    setDraftText(draft.text);
    setEarlier((drafts) => {
      if (drafts === null) return drafts;
      const rest = new Map(drafts);
      rest.delete(keyOf(draft));
      return rest;
    });
  }, [latestOffer, setDraftText]);
  const discardKeptDraft = useCallback(() => {
    if (latestOffer.current !== null) forget(latestOffer.current);
  }, [latestOffer, forget]);

  const keptDraftOffer: KeptDraftOffer | null =
    offered !== null && offered.text !== draftText && !(offered.text === savedText && !dirty) ? { path: offered.path } : null;
  return { keptDraftOffer, restoreKeptDraft, discardKeptDraft };
}
