// The words of live presence: a person's initials and a list of names.

/**
 * Two letters for an avatar: the first two of one word, else the first of the first and last word.
 * Only letters and digits count: a name that holds markup or punctuation ("Bo <b>", "(Ann)") still
 * gives letters, never a bracket.
 */
export function personInitials(name: string): string {
  // By code points, so a letter outside the basic plane is never cut in half.
  const letters = (word: string) => Array.from(word).filter((c) => /[\p{L}\p{N}]/u.test(c));
  const words = name
    .normalize("NFC")
    .trim()
    .split(/\s+/u)
    .map(letters)
    .filter((word) => word.length > 0);
  if (words.length === 0) return "?";
  if (words.length === 1) return words[0].slice(0, 2).join("").toUpperCase();
  return (words[0][0] + words[words.length - 1][0]).toUpperCase();
}

/** "A", "A and B", "A, B and C". */
export function joinNames(names: readonly string[]): string {
  if (names.length === 0) return "";
  if (names.length === 1) return names[0];
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}
