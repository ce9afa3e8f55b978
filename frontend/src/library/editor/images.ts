// Image paragraphs in the live mode: a paragraph that is exactly one Markdown
// image is drawn as the image, asking the host (`resolveImageSrc`) for a
// displayable address once per source and editor. While the selection
// touches the paragraph its source is shown instead, so it can be edited.
//
// Only data addresses of images and addresses of our own origin are ever put
// into the page; anything else the resolver hands back counts as unavailable.
import type { EditorState, Extension, Range } from "@codemirror/state";
import { Decoration, WidgetType } from "@codemirror/view";
import type { EditorView } from "@codemirror/view";
import type { DecorationSet } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { viewportDecorationField } from "./viewportField";
import type { Span } from "./viewportField";

export interface ImageParagraph {
  alt: string;
  src: string;
  title?: string;
}

export type ImageAddress = string | null;
export type ResolveImageSrc = (src: string) => ImageAddress | Promise<ImageAddress>;

const imageParagraph =
  /^!\[((?:[^\]\\]|\\[^])*)\]\([ \t]*(?:<([^>\n]*)>|([^\s)]+))(?:[ \t]+(?:"([^"\n]*)"|'([^'\n]*)'))?[ \t]*\)$/;

/** The image a paragraph consists of, or null when it holds anything else. */
export function parseImageParagraph(text: string): ImageParagraph | null {
  const match = imageParagraph.exec(text.trim());
  if (!match) return null;
  const src = (match[2] ?? match[3]).trim();
  if (src === "") return null;
  const alt = match[1].replace(/\\([\\[\]()])/g, "$1");
  const title = match[4] ?? match[5];
  return title === undefined ? { alt, src } : { alt, src, title };
}

/** True for the addresses the page may load: image data, or our own origin. */
export function isAllowedImageAddress(address: string, baseUrl: string): boolean {
  if (/^data:image\/[\w.+-]+[;,]/i.test(address)) return true;
  try {
    // Compared by scheme and host: the application's own scheme has no web origin.
    const base = new URL(baseUrl);
    const url = new URL(address, base);
    return url.protocol === base.protocol && url.host === base.host && url.host !== "";
  } catch {
    return false;
  }
}

/** The per-editor memory of resolved sources and resolutions still running. */
export class ImageCache {
  readonly resolved = new Map<string, ImageAddress>();
  readonly pending = new Map<string, Promise<ImageAddress>>();

  constructor(
    readonly resolve: ResolveImageSrc,
    private readonly baseUrl: () => string,
  ) {}

  private accept(address: ImageAddress): ImageAddress {
    return typeof address === "string" && isAllowedImageAddress(address, this.baseUrl()) ? address : null;
  }

  /** Asks the resolver for `src` unless it is known or on its way. */
  request(src: string): void {
    if (this.resolved.has(src) || this.pending.has(src)) return;
    let answer: ImageAddress | Promise<ImageAddress>;
    try {
      answer = this.resolve(src);
    } catch {
      answer = null;
    }
    if (answer instanceof Promise) {
      const settled = answer.then(
        (address) => this.accept(address),
        () => null,
      );
      this.pending.set(src, settled);
      void settled.then((address) => {
        this.resolved.set(src, address);
        this.pending.delete(src);
      });
    } else {
      this.resolved.set(src, this.accept(answer ?? null));
    }
  }
}

function missingBox(className: string, text: string): HTMLElement {
  const box = document.createElement("div");
  box.className = className;
  box.textContent = text;
  return box;
}

/** The figure's content for a known address (or null). */
function fillFigure(figure: HTMLElement, image: ImageParagraph, address: ImageAddress) {
  figure.replaceChildren();
  if (address === null) {
    const text = image.alt ? `Image unavailable: ${image.alt} (${image.src})` : `Image unavailable: ${image.src}`;
    figure.append(missingBox("ws-md-image-missing", text));
    return;
  }
  const img = document.createElement("img");
  img.className = "ws-md-image-img";
  img.alt = image.alt;
  if (image.title !== undefined) img.title = image.title;
  img.setAttribute("loading", "lazy");
  img.setAttribute("decoding", "async");
  img.addEventListener("error", () => {
    figure.replaceChildren(missingBox("ws-md-image-missing", `Could not load image: ${image.src}`));
  });
  img.src = address;
  figure.append(img);
  if (image.alt.trim() !== "") {
    const caption = document.createElement("figcaption");
    caption.className = "ws-md-image-caption";
    caption.textContent = image.alt;
    figure.append(caption);
  }
}

/** Where a drawn widget's paragraph starts now (kept up to date when only its position moved). */
const widgetStart = new WeakMap<HTMLElement, { from: number }>();

export class MarkdownImageWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly from: number,
    readonly readOnly: boolean,
    readonly cache: ImageCache,
    readonly image: ImageParagraph,
  ) {
    super();
  }

  override eq(other: WidgetType): boolean {
    return (
      other instanceof MarkdownImageWidget &&
      other.text === this.text && other.from === this.from && other.readOnly === this.readOnly && other.cache.resolve === this.cache.resolve
    );
  }

  /** A widget that only moved keeps its drawn figure. */
  override updateDOM(dom: HTMLElement, _view: EditorView, from?: WidgetType): boolean {
    const previous = from;
    if (!(previous instanceof MarkdownImageWidget) || previous.text !== this.text || previous.readOnly !== this.readOnly || previous.cache.resolve !== this.cache.resolve) {
      return false;
    }
    const start = widgetStart.get(dom);
    if (start) start.from = this.from;
    return true;
  }

  toDOM(view: EditorView): HTMLElement {
    const figure = document.createElement("figure");
    figure.className = "ws-md-image";
    const start = { from: this.from };
    widgetStart.set(figure, start);
    if (!this.readOnly) {
      figure.title = "Click to edit image Markdown";
      figure.addEventListener("mousedown", (event) => {
        event.preventDefault();
        view.dispatch({ selection: { anchor: Math.min(start.from, view.state.doc.length) } });
        view.focus();
      });
    }
    const { cache, image } = this;
    if (cache.resolved.has(image.src)) {
      fillFigure(figure, image, cache.resolved.get(image.src)!);
      return figure;
    }
    cache.request(image.src);
    const pending = cache.pending.get(image.src);
    if (!pending) {
      fillFigure(figure, image, cache.resolved.get(image.src) ?? null);
      return figure;
    }
    figure.append(missingBox("ws-md-image-loading", image.alt ? `Loading ${image.alt}…` : "Loading image…"));
    void pending.then((address) => {
      if (!figure.isConnected) return;
      fillFigure(figure, image, address);
      view.requestMeasure();
    });
    return figure;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** Blocks that hold no paragraph: the walk does not enter them. */
const noParagraphs = new Set(["FencedCode", "CodeBlock", "Table", "HTMLBlock", "Frontmatter", "MathBlock", "ATXHeading1", "ATXHeading2", "ATXHeading3", "ATXHeading4", "ATXHeading5", "ATXHeading6", "SetextHeading1", "SetextHeading2"]);

function touchesSelection(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((range) => range.from <= to && range.to >= from);
}

function imageDecorations(state: EditorState, span: Span, readOnly: boolean, cache: ImageCache): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  const editable = !readOnly && !state.readOnly;
  syntaxTree(state).iterate({
    from: span.from,
    to: span.to,
    enter: (node) => {
      if (noParagraphs.has(node.name)) return false;
      if (node.name !== "Paragraph") return undefined;
      // Cheap checks first: one line, starting with "![".
      if (state.doc.sliceString(node.from, node.from + 2) !== "![") return false;
      const text = state.doc.sliceString(node.from, node.to);
      if (text.includes("\n")) return false;
      const image = parseImageParagraph(text);
      if (!image) return false;
      if (editable && touchesSelection(state, node.from, node.to)) return false;
      cache.request(image.src);
      if (cache.resolved.has(image.src) && cache.resolved.get(image.src) === null) return false;
      ranges.push(
        Decoration.replace({ widget: new MarkdownImageWidget(text, node.from, !editable, cache, image), block: true }).range(
          node.from,
          node.to,
        ),
      );
      return false;
    },
  });
  return Decoration.set(ranges, true);
}

export interface MarkdownImagesOptions {
  readOnly: boolean;
  resolveImageSrc: ResolveImageSrc;
}

/**
 * The image paragraphs of a live editor, with a cache of its own; computed
 * over the viewport whenever the document, the selection, the viewport or the
 * syntax tree changes.
 */
export function markdownImages({ readOnly, resolveImageSrc }: MarkdownImagesOptions): Extension {
  const cache = new ImageCache(resolveImageSrc, () => document.baseURI);
  return viewportDecorationField((state, span) => imageDecorations(state, span, readOnly, cache)).extension;
}
