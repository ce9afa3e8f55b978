// Bytes and texts on their way to a save: Base64 of raw bytes, the line
// ending a text uses, a text written with a line ending, a text turned into
// the bytes to store, and the common prefix and suffix of two versions of a text.

const base64Step = 32_768;

/** Standard Base64 with padding; the byte-to-character step runs in bounded slices. */
export function bytesToBase64(bytes: ArrayLike<number>): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += base64Step) {
    const end = Math.min(start + base64Step, bytes.length);
    const slice = Array.from({ length: end - start }, (_, index) => bytes[start + index] & 0xff);
    binary += String.fromCharCode(...slice);
  }
  return btoa(binary);
}

export type LineEnding = "\n" | "\r\n";

export const detectLineEnding = (text: string): LineEnding => (text.includes("\r\n") ? "\r\n" : "\n");

/**
 * The text with every line break written with `ending`. The editor hands its
 * text over with "\n" alone, whatever the file had: a file saved back keeps its
 * own line endings throughout, not those of the parts the editor left alone.
 */
export const withLineEnding = (text: string, ending: LineEnding): string => {
  const normalised = text.replace(/\r\n/g, "\n");
  return ending === "\n" ? normalised : normalised.replace(/\n/g, ending);
};

/**
 * The UTF-8 bytes to store for a text: a final line break is added to a
 * non-empty text and every line break is written with `ending`. A "\r\n"
 * already in the text counts as one line break, so it never becomes "\r\r\n".
 */
export function encodeForSave(text: string, ending: LineEnding): Uint8Array {
  let normalised = text.replace(/\r\n/g, "\n");
  if (normalised !== "" && !normalised.endsWith("\n")) normalised += "\n";
  return new TextEncoder().encode(ending === "\n" ? normalised : normalised.replace(/\n/g, ending));
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/**
 * The lengths, in UTF-16 units, of the common prefix (`start`) and of the
 * common suffix of what follows it (`end`), both shortened so that replacing
 * the middle never cuts a surrogate pair in two.
 */
export function commonAffixes(before: string, after: string): { start: number; end: number } {
  const shorter = Math.min(before.length, after.length);
  let start = 0;
  while (start < shorter && before.charCodeAt(start) === after.charCodeAt(start)) start += 1;
  if (start > 0 && isHighSurrogate(before.charCodeAt(start - 1))) start -= 1;
  const room = shorter - start;
  let end = 0;
  while (end < room && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end += 1;
  if (end > 0 && isLowSurrogate(before.charCodeAt(before.length - end))) end -= 1;
  return { start, end };
}
