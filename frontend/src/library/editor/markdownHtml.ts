// HTML inside Markdown (HTML blocks, inline tags, comments). Markdown reads it
// with the HTML language, which brings CSS and JavaScript along for <style>
// and <script>: together larger than the Markdown support itself. So, like
// the languages of fenced code blocks, it is a chunk of its own that loads the
// first time a document has HTML in it. Until then that HTML shows unhighlighted
// (the parse skips it and comes back to it when the language arrives), and
// the HTML language's own support (its completions) joins the editor on
// arrival. Typed HTML stays as typed: no closing tag is added after a `>` or
// a `</`, which in Markdown, where the closing tag is often typed by hand or
// lies in another block, left a second one behind.
import { Parser } from "@lezer/common";
import type { Input, PartialParse, TreeFragment } from "@lezer/common";
import { Language, LanguageSupport, ParseContext, defineLanguageFacet } from "@codemirror/language";
import { Compartment } from "@codemirror/state";
import { ViewPlugin } from "@codemirror/view";
import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";

type HtmlModule = typeof import("@codemirror/lang-html");

let loaded: { module: HtmlModule; support: LanguageSupport } | null = null;
let loading: Promise<void> | null = null;
const arrivals = new Set<() => void>();

/** Loads the HTML language once; a failed load is tried again when HTML is next met. */
function loadHtml(): Promise<void> {
  loading ??= import("@codemirror/lang-html").then(
    (module) => {
      // As Markdown has it: a closing tag in another block is not an error, and none is added.
      loaded = { module, support: module.html({ matchClosingTags: false, autoCloseTags: false }) };
      for (const arrived of [...arrivals]) arrived();
    },
    () => {
      loading = null;
    },
  );
  return loading;
}

/** Whether the HTML language has loaded (for tests). */
export const markdownHtmlLoaded = () => loaded !== null;

/** Waits for the HTML language once its load has started (for tests). */
export const markdownHtmlArrival = (): Promise<void> => loading ?? Promise.resolve();

/** The HTML parser once loaded; before that one that skips the range and has the parse come back. */
class HtmlWhenLoaded extends Parser {
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    if (loaded) return loaded.support.language.parser.startParse(input, fragments, ranges);
    return ParseContext.getSkippingParser(loadHtml()).startParse(input, fragments, ranges);
  }
}

const htmlWhenLoaded = new HtmlWhenLoaded();

/**
 * The `htmlTagLanguage` for `markdown()`: its parser is the HTML parser once
 * loaded, and its support the HTML language's own, added when it arrives.
 */
export function markdownHtml(): LanguageSupport {
  const slot = new Compartment();
  const arrival = ViewPlugin.define((view) => {
    if (loaded) return {};
    const arrived = () => {
      arrivals.delete(arrived);
      view.dispatch({ effects: slot.reconfigure(loaded!.support.support) });
    };
    arrivals.add(arrived);
    return {
      destroy() {
        arrivals.delete(arrived);
      },
    };
  });
  const language = new Language(defineLanguageFacet(), htmlWhenLoaded, [], "html");
  return new LanguageSupport(language, [slot.of(loaded ? loaded.support.support : []), arrival]);
}

/** The HTML tags Markdown offers as completions: known once the language has loaded. */
export function markdownHtmlCompletions(context: CompletionContext): CompletionResult | null | Promise<CompletionResult | null> {
  return loaded ? loaded.module.htmlCompletionSource(context) : null;
}
