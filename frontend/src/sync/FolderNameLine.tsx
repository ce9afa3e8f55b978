// The line under a skill-name field that says which folder the name makes
// (when that is not the name as typed) or why it makes none: the name is
// lower-cased, its other characters become "-" and a long one is cut, and a
// person should see that before pressing the button rather than after.
import { folderNameNote, maxFolderNameCharacters } from "./importModel";

export function FolderNameLine({ name, className }: { name: string; className: string }) {
  const note = folderNameNote(name);
  if (note.kind === "blank" || note.kind === "same") return null;
  if (note.kind === "unusable")
    return (
      <p className={className} role="status">
        {note.text}
      </p>
    );
  return (
    <p className={className} role="status">
      The folder will be named <code>{note.slug}</code>
      {note.cut ? ` (names are cut to ${maxFolderNameCharacters} characters).` : "."}
    </p>
  );
}
