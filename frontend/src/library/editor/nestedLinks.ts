// Addresses written inside a link's text ("[see https://x.dev](https://y)")
// are read as text. Otherwise GFM autolinking makes them URL nodes inside the
// link, which the live preview then hides as if they were the link's target,
// and a click would open the wrong address.
import type { InlineContext, MarkdownConfig } from "@lezer/markdown";

const bareStart = /(?:www\.|https?:\/\/|mailto:|xmpp:|[\w.+-]+@)/y;
const angleAutolink = /<[a-z][-\w+.]+:[^\s>]+>|<[\w.!#$%&'*+/=?^`{|}~-]+@[^\s>]+>/iy;
const bareRun = /[^\s[\]<]*/y;
const trailingPunctuation = /[?!.,:*_~`'")]+$/;

const isWordChar = (code: number) =>
  (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;

function parseAddressInLinkText(cx: InlineContext, next: number, pos: number): number {
  const at = pos - cx.offset;
  if (next === 60 /* "<" */) {
    if (!cx.hasOpenLink) return -1;
    angleAutolink.lastIndex = at;
    const match = angleAutolink.exec(cx.text);
    return match ? pos + match[0].length : -1;
  }
  // Bare addresses start a word.
  if (!isWordChar(next) || (at > 0 && isWordChar(cx.text.charCodeAt(at - 1)))) return -1;
  bareStart.lastIndex = at;
  if (!bareStart.test(cx.text) || !cx.hasOpenLink) return -1;
  bareRun.lastIndex = at;
  const run = bareRun.exec(cx.text)![0].replace(trailingPunctuation, "");
  // Consumed without an element: the characters stay plain text.
  return run.length > 0 ? pos + run.length : -1;
}

export const nestedLinksAsText: MarkdownConfig = {
  parseInline: [{ name: "AddressInLinkText", parse: parseAddressInLinkText, before: "HTMLTag" }],
};
