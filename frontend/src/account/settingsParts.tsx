// The settings page's building blocks: a titled section with its card, a row
// of a title, a detail and its controls, and the small spinner.
import type { ReactNode, Ref } from "react";

export const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

export function Spinner() {
  return <span className="spinner acct-spinner" aria-hidden="true" />;
}

export function PrefRow({ title, detail, children, rowRef }: { title: ReactNode; detail?: ReactNode; children?: ReactNode; rowRef?: Ref<HTMLDivElement> }) {
  return (
    <div className="ws-pref-row" ref={rowRef}>
      <div className="ws-pref-info">
        <strong>{title}</strong>
        {detail !== undefined && <span>{detail}</span>}
      </div>
      {children !== undefined && <div className="acct-row-actions">{children}</div>}
    </div>
  );
}

export function Section({ title, caption, children }: { title: string; caption?: string; children: ReactNode }) {
  return (
    <section className="ws-pref-section" aria-label={title}>
      <h2 className="acct-section-title">{title}</h2>
      {caption && <p className="acct-section-caption">{caption}</p>}
      <div className="ws-pref-card">{children}</div>
    </section>
  );
}
