// What an import leaves out of a skill's folder, with the engine's reason for
// each entry. The files list shows only what comes in; without this a link or
// a .git folder that stays behind would go without a word.
import type { LeftOutEntry } from "./importModel";

export function LeftOutNote({ entries }: { entries: readonly LeftOutEntry[] | undefined }) {
  if (!entries || entries.length === 0) return null;
  return (
    <div className="il-left-out" role="note">
      <p>Not imported from this folder:</p>
      <ul>
        {entries.map((entry) => (
          <li key={entry.path}>
            <code>{entry.path}</code>
            {entry.reason ? ` — ${entry.reason}` : ""}
          </li>
        ))}
      </ul>
    </div>
  );
}
