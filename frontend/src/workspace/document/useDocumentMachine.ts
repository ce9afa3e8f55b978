// The one hook that runs the document machine: it holds the machine's state, feeds it the events,
// and performs its effects through the bridge, feeding each answer back as an event that names the
// document and the load it answers. Nothing here decides what the document shows or saves.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { SkillFileEntry } from "../../shell/libraryTypes";
import { errorText } from "../../shell/errors";
import { isTextInAnotherEncoding, mimeForPath } from "../../shell/files";
import { useLatest } from "../../shell/useBridge";
import { skillMdPath } from "../../library/documentView";
import { documentKey, initialDocumentState, step } from "./documentMachine";
import type { DocumentEffect, DocumentEvent, DocumentMachineState, ReadDocument } from "./documentMachine";
import type { HistoryMove, PendingSwitch } from "./switches";

type Nav = { kind: "nav" } & HistoryMove;
export type DocumentState = DocumentMachineState<Nav>;
export type DocumentInput = DocumentEvent<Nav>;

/** Runs the machine: its state, the events fed in, and its effects through the bridge. */
export function useDocumentMachine(bridge: Bridge, flashSaveFeedback: (text: string) => void) {
  const machine = useRef<DocumentState>(initialDocumentState<Nav>());
  const [state, setState] = useState<DocumentState>(machine.current);
  /** A move through the navigation history the person allowed, for the navigation to make. */
  const [move, setMove] = useState<{ move: HistoryMove } | null>(null);
  const latest = useLatest({ bridge, flashSaveFeedback });
  const live = useRef(true);
  const answers = useRef(new Map<number, (saved: boolean) => void>());
  const tickets = useRef(0);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const dispatch = useMemo(() => {
    const send = (event: DocumentInput) => {
      // After the window closed, answers still on their way change nothing.
      if (!live.current) return;
      const next = step(machine.current, event);
      if (next.state !== machine.current) {
        machine.current = next.state;
        setState(next.state);
      }
      for (const effect of next.effects) perform(effect);
    };
    const listing = (skillId: string, skill: { files?: SkillFileEntry[]; managed?: string }) =>
      send({ type: "listing", listing: { skillId, files: skill.files ?? [], managed: skill.managed ?? "none" } });
    const perform = (effect: DocumentEffect<Nav>) => {
      const { bridge: b } = latest.current;
      switch (effect.type) {
        case "read": {
          const key = documentKey(effect.skillId, effect.path);
          const arrived = (document: ReadDocument) => send({ type: "read", seq: effect.seq, key, document });
          void (async () => {
            try {
              const skill = await b.readSkill(effect.skillId);
              if (effect.seq !== machine.current.seq) return;
              listing(effect.skillId, skill);
              if (effect.path === skillMdPath) {
                arrived({ text: skill.text ?? "", revision: skill.revision ?? "", partial: false, binary: null });
                return;
              }
              const file = await b.readSkillFile(effect.skillId, effect.path);
              if (typeof file.text !== "string") {
                const mime = mimeForPath(effect.path);
                const image = mime && file.base64 && file.complete ? { dataUrl: `data:${mime};base64,${file.base64}`, size: file.size } : null;
                arrived({ text: "", revision: file.sha256 ?? "", partial: false, binary: { image, notUtf8: isTextInAnotherEncoding(file.base64) } });
                return;
              }
              // The engine answers a file larger than one reply with its first part and the whole file's digest.
              arrived({ text: file.text, revision: file.sha256 ?? "", partial: file.complete === false, binary: null });
            } catch (failure) {
              send({ type: "read-failed", seq: effect.seq, key, message: errorText(failure) });
            }
          })();
          return;
        }
        case "save": {
          const request =
            effect.path === skillMdPath
              ? b.saveSkill({ id: effect.skillId, text: effect.text, expectedRevision: effect.expectedRevision ?? "" })
              : b.saveSkillFile({ id: effect.skillId, path: effect.path, text: effect.text, expectedRevision: effect.expectedRevision });
          request.then(
            (reply) => send({ type: "saved", seq: effect.seq, key: effect.key, text: effect.text, revision: reply.revision }),
            (failure) => send({ type: "save-failed", seq: effect.seq, key: effect.key, message: errorText(failure) }),
          );
          return;
        }
        case "reread":
          b.readSkill(effect.skillId).then(
            (skill) => {
              listing(effect.skillId, skill);
              if (effect.path !== skillMdPath) return;
              send({ type: "on-disk", seq: effect.seq, key: effect.key, since: effect.since, revision: skill.revision ?? "", text: skill.text ?? "" });
            },
            () => {
              // The next change event tries again.
            },
          );
          return;
        case "check-removed":
          b.readSkill(effect.skillId).then(
            (skill) => {
              listing(effect.skillId, skill);
              if (!(skill.files ?? []).some((file) => file.path === effect.path)) send({ type: "gone", seq: effect.seq, key: effect.key });
            },
            () => {
              // Unknown whether it is gone: the save's own sentence stays.
            },
          );
          return;
        case "listing":
          b.readSkill(effect.skillId).then(
            (skill) => listing(effect.skillId, skill),
            () => {
              // The next change event reads it again.
            },
          );
          return;
        case "notice":
          latest.current.flashSaveFeedback(effect.text);
          return;
        case "navigate":
          setMove({ move: effect.move });
          return;
        case "answer":
          for (const ticket of effect.tickets) {
            answers.current.get(ticket)?.(effect.saved);
            answers.current.delete(ticket);
          }
          return;
      }
    };
    return send;
  }, [latest]);

  /** Asks for a save; the promise says whether it happened. */
  const save = useCallback(
    (target: PendingSwitch | null, anew = false) =>
      new Promise<boolean>((answer) => {
        const ticket = (tickets.current += 1);
        answers.current.set(ticket, answer);
        dispatch({ type: "save", ticket, target, anew });
      }),
    [dispatch],
  );

  return { machine, state, dispatch, save, move };
}
