// "Recently removed": the skills removed from this computer, each with a
// Restore button. The one library view that calls the bridge itself.
import { useEffect, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { RemovedSkill } from "../shell/libraryTypes";
import { errorText } from "../shell/errors";
import "./library.css";

export interface RemovedSkillsPageProps {
  bridge: Pick<Bridge, "listRemovedSkills" | "restoreRemovedSkill">;
  onRestored: (skillId: string | null) => void;
}

/** "Removed {date}", and the reason unless it is the ordinary manual removal. */
export function removedLine(item: RemovedSkill, formatDate: (date: Date) => string = (date) => date.toLocaleDateString()): string {
  const date = formatDate(new Date((item.removedAt ?? 0) * 1000));
  const reason = item.reason && item.reason !== "manual" ? ` · ${item.reason.replaceAll("_", " ")}` : "";
  return `Removed ${date}${reason}`;
}

export function RemovedSkillsPage({ bridge, onRestored }: RemovedSkillsPageProps) {
  const [items, setItems] = useState<RemovedSkill[]>([]);
  const [loading, setLoading] = useState(true);
  const [restoringId, setRestoringId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(false);
  const restoring = useRef<string | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    bridge.listRemovedSkills().then(
      (reply) => {
        if (current) setItems(reply?.items ?? []);
      },
      (failure) => {
        if (current) setError(errorText(failure));
      },
    ).finally(() => {
      if (current) setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [bridge]);

  const restore = async (removedId: string) => {
    if (restoring.current !== null) return;
    restoring.current = removedId;
    setRestoringId(removedId);
    setError(null);
    try {
      const reply = await bridge.restoreRemovedSkill(removedId);
      if (!mounted.current) return;
      setItems((list) => list.filter((item) => item.removedId !== removedId));
      onRestored(reply?.id ?? null);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      restoring.current = null;
      if (mounted.current) setRestoringId(null);
    }
  };

  let rows;
  if (loading) {
    rows = (
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>Loading…</strong>
          <span>Checking recently removed skills on this computer.</span>
        </div>
      </div>
    );
  } else if (items.length === 0) {
    rows = (
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>Nothing in Recently removed</strong>
          <span>Skills you remove from this computer appear here so you can restore them.</span>
        </div>
      </div>
    );
  } else {
    rows = items.map((item) => (
      <div key={item.removedId} className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>{item.name}</strong>
          <span>{removedLine(item)}</span>
        </div>
        <button
          type="button"
          className="ws-btn-primary ws-btn-sm"
          disabled={restoringId === item.removedId}
          onClick={() => void restore(item.removedId)}
        >
          {restoringId === item.removedId ? "Restoring…" : "Restore"}
        </button>
      </div>
    ));
  }

  return (
    <div className="ws-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title">Recently removed</h1>
        <p className="ws-page-sub">Restore a removed skill back to your library.</p>
      </div>
      {error && (
        <p className="ws-dialog-error" role="alert">
          {error}
        </p>
      )}
      <section className="ws-pref-section">
        <div className="ws-pref-card">{rows}</div>
      </section>
    </div>
  );
}
