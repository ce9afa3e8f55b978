// What @codemirror/lang-markdown's own import of @codemirror/lang-html gets in
// the build (see vite.config.ts): Markdown's HTML on demand (markdownHtml.ts),
// so that the HTML, CSS and JavaScript languages are not part of the
// editor's first script. The editor passes `markdownHtml()` itself as well.
import type { LanguageSupport } from "@codemirror/language";
import { markdownHtml } from "./markdownHtml";

export { markdownHtmlCompletions as htmlCompletionSource } from "./markdownHtml";

export const html = (): LanguageSupport => markdownHtml();
