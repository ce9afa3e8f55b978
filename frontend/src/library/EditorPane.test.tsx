// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { EditorPane, imageMeta, svgDataUrl } from "./EditorPane";
import type { EditorPaneProps, EditorPaneView } from "./EditorPane";
import { installLayoutShims } from "./editor/testSupport";
import { button, catalogue, cleanup, click, personalSkill, render } from "../test/render";

beforeEach(installLayoutShims);
afterEach(cleanup);

/** The pane's props and its view's fields, as one record the cases override. */
type PaneFields = Omit<EditorPaneProps, "view"> & EditorPaneView;

const viewFields: readonly (keyof EditorPaneView)[] = [
  "selectedFilePath",
  "docEpoch",
  "editorMode",
  "isSkillMd",
  "frontmatterEntries",
  "readOnly",
  "binaryImagePreview",
  "binaryFileNotice",
  "imageCheckerboard",
  "imageDimensions",
  "awaitingDoc",
  "switchingFile",
  "draftText",
  "editorValue",
  "codePreviewOpen",
  "hideFrontmatter",
  "loadError",
  "partialNotice",
];

function props(overrides: Partial<PaneFields> = {}): EditorPaneProps {
  const fields: PaneFields = {
    isMac: false,
    selectedSkill: personalSkill(),
    selectedFilePath: "SKILL.md",
    docEpoch: 3,
    editorMode: "live",
    readingWidth: "balanced",
    isSkillMd: true,
    frontmatterEntries: [],
    readOnly: false,
    agents: catalogue,
    projection: null,
    savingAgent: false,
    groupCollision: null,
    binaryImagePreview: null,
    binaryFileNotice: false,
    notUtf8Text: false,
    imageCheckerboard: true,
    imageDimensions: null,
    awaitingDoc: false,
    switchingFile: false,
    draftText: "# Title\n",
    editorValue: "# Title\n",
    codePreviewOpen: false,
    hideFrontmatter: false,
    loadError: null,
    partialNotice: null,
    collaboration: null,
    fontSize: 15.5,
    focusMode: false,
    onUpdateFrontmatter: vi.fn(),
    onToggleActive: vi.fn(),
    onToggleAgent: vi.fn(),
    onImageDimensions: vi.fn(),
    onToggleCheckerboard: vi.fn(),
    onRevealFolder: vi.fn(),
    onCloseCodePreview: vi.fn(),
    onEditorChange: vi.fn(),
    onSave: vi.fn(),
    onOpenLink: vi.fn(),
    resolveImageSrc: null,
    ...overrides,
  };
  const rest: Record<string, unknown> = { ...fields };
  const view: Record<string, unknown> = {};
  for (const key of viewFields) {
    view[key] = fields[key];
    delete rest[key];
  }
  return { ...(rest as Omit<EditorPaneProps, "view">), view: view as unknown as EditorPaneView };
}

const image = { dataUrl: "data:image/png;base64,AAAA", size: 3000 };

/** Which of the document bodies is shown. */
function shownBody(container: HTMLElement): string {
  if (container.querySelector(".ws-html-preview")) return "html";
  if (container.querySelector(".ws-asset-preview")) return container.querySelector(".ws-asset-preview img")!.getAttribute("src")!.startsWith("data:image/svg") ? "svg" : "image";
  if (container.querySelector(".ws-binary-notice")) return "binary";
  if (container.querySelector(".ws-doc-body-skeleton")) return "skeleton";
  if (container.querySelector(".cm-editor")) return "editor";
  return "nothing";
}

describe("what the document area shows", () => {
  it.each<[string, Partial<PaneFields>, string]>([
    ["an image before everything", { binaryImagePreview: image, binaryFileNotice: true, switchingFile: true }, "image"],
    ["a binary file", { binaryFileNotice: true, switchingFile: true }, "binary"],
    ["a file being switched to", { switchingFile: true, draftText: "old" }, "skeleton"],
    ["a load with no text yet", { awaitingDoc: true, draftText: "" }, "skeleton"],
    ["a reload that keeps its text", { awaitingDoc: true, draftText: "kept" }, "editor"],
    ["an SVG in preview", { selectedFilePath: "logo.SVG", codePreviewOpen: true, editorMode: "code" }, "svg"],
    ["an HTML page in preview", { selectedFilePath: "page.htm", codePreviewOpen: true, editorMode: "code" }, "html"],
    ["an SVG without preview", { selectedFilePath: "logo.svg", editorMode: "code" }, "editor"],
    ["a Markdown file with the preview flag", { selectedFilePath: "notes.md", codePreviewOpen: true }, "editor"],
  ])("%s", (_name, overrides, expected) => {
    const { container } = render(<EditorPane {...props({ isSkillMd: false, ...overrides })} />);
    expect(shownBody(container)).toBe(expected);
  });

  it.each<[string, Partial<PaneFields>, boolean]>([
    ["SKILL.md in live mode", {}, true],
    ["SKILL.md without a block", { frontmatterEntries: [] }, true],
    ["SKILL.md in raw mode", { editorMode: "raw" }, false],
    ["no parsed entries", { frontmatterEntries: null }, false],
    ["another Markdown file", { isSkillMd: false, selectedFilePath: "notes.md" }, false],
  ])("the properties header for %s: %s", (_name, overrides, shown) => {
    const { container } = render(<EditorPane {...props(overrides)} />);
    expect(container.querySelector(".ws-doc-header") !== null).toBe(shown);
  });

  it("names the article after the mode and the reading width", () => {
    const live = render(<EditorPane {...props({ readingWidth: "wide" })} />);
    expect(live.container.querySelector("article")!.className).toBe("ws-document ws-document--wide");
    const code = render(<EditorPane {...props({ editorMode: "code", isSkillMd: false, selectedFilePath: "a.py" })} />);
    expect(code.container.querySelector("article")!.className).toBe("ws-document ws-document--code");
  });

  it("labels the skeleton with the path it opens", () => {
    const { container } = render(<EditorPane {...props({ switchingFile: true, selectedFilePath: "docs/a.md" })} />);
    const skeleton = container.querySelector(".ws-doc-body-skeleton")!;
    expect(skeleton.getAttribute("role")).toBe("status");
    expect(skeleton.getAttribute("aria-label")).toBe("Opening docs/a.md");
    expect(skeleton.querySelectorAll(".ws-skeleton-bar")).toHaveLength(4);
  });
});

describe("previews", () => {
  it("shows an image with its meta line and reports its natural size", () => {
    const onImageDimensions = vi.fn();
    const onToggleCheckerboard = vi.fn();
    const onRevealFolder = vi.fn();
    const p = props({ selectedFilePath: "img/logo.png", isSkillMd: false, binaryImagePreview: image, onImageDimensions, onToggleCheckerboard, onRevealFolder });
    const view = render(<EditorPane {...p} />);
    const img = view.container.querySelector(".ws-asset-stage--checker img") as HTMLImageElement;
    expect(img.alt).toBe("img/logo.png");
    Object.defineProperty(img, "naturalWidth", { value: 64 });
    Object.defineProperty(img, "naturalHeight", { value: 32 });
    act(() => {
      img.dispatchEvent(new Event("load"));
    });
    expect(onImageDimensions).toHaveBeenCalledWith({ w: 64, h: 32 });
    expect(view.container.querySelector(".ws-asset-meta")!.textContent).toBe("PNG · 3 KB");
    view.rerender(<EditorPane {...p} view={{ ...p.view, imageDimensions: { w: 64, h: 32 }, imageCheckerboard: false }} />);
    expect(view.container.querySelector(".ws-asset-meta")!.textContent).toBe("PNG · 64 × 32 · 3 KB");
    expect(view.container.querySelector(".ws-asset-stage--checker")).toBeNull();
    click(button(view.container, "Checkerboard"));
    click(button(view.container, "Reveal folder"));
    expect(onToggleCheckerboard).toHaveBeenCalledTimes(1);
    expect(onRevealFolder).toHaveBeenCalledWith("/skills/alpha");
  });

  it.each([
    [0, "PNG · 1 KB"],
    [100, "PNG · 1 KB"],
    [1536, "PNG · 2 KB"],
    [1024 * 1024, "PNG · 1024 KB"],
  ])("a %i-byte image is listed as %s", (size, meta) => {
    expect(imageMeta("a.png", null, size)).toBe(meta);
  });

  it("says so for a binary file, with the reveal button named for the platform", () => {
    const { container } = render(<EditorPane {...props({ isMac: true, isSkillMd: false, selectedFilePath: "data.bin", binaryFileNotice: true })} />);
    expect(container.querySelector(".ws-binary-notice p")!.textContent).toBe("data.bin is a binary file and cannot be edited as text.");
    button(container, "Reveal in Finder");
  });

  it("draws an SVG as an image from a data address, so its scripts never run", () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><circle r="4"/></svg>';
    const { container } = render(
      <EditorPane {...props({ isSkillMd: false, selectedFilePath: "a.svg", editorMode: "code", codePreviewOpen: true, draftText: svg })} />,
    );
    const img = container.querySelector(".ws-asset-stage img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(svgDataUrl(svg));
    expect(decodeURIComponent(img.getAttribute("src")!.slice("data:image/svg+xml;charset=utf-8,".length))).toBe(svg);
    expect(container.querySelector("svg")).toBeNull();
    expect(container.querySelector(".ws-asset-meta")!.textContent).toBe("SVG preview · scripts disabled");
  });

  it("runs an HTML page in a fully sandboxed frame and goes back to the code", () => {
    const onCloseCodePreview = vi.fn();
    const html = "<h1>Hi</h1><script>parent.alert(1)</script>";
    const { container } = render(
      <EditorPane
        {...props({ isSkillMd: false, selectedFilePath: "page.html", editorMode: "code", codePreviewOpen: true, draftText: html, onCloseCodePreview })}
      />,
    );
    const frame = container.querySelector("iframe.ws-html-iframe") as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toBe(html);
    expect(frame.title).toBe("Preview of page.html");
    expect(container.querySelector(".ws-html-preview .ws-asset-meta")!.textContent).toBe(
      "Sandboxed HTML preview (scripts & network disabled)",
    );
    click(button(container, "View code"));
    expect(onCloseCodePreview).toHaveBeenCalledTimes(1);
  });
});

describe("the editor", () => {
  const placeholder = (container: HTMLElement) => container.querySelector(".cm-placeholder")?.textContent;

  it("shows the editor value with the placeholder for the file", () => {
    const skillMd = render(<EditorPane {...props({ editorValue: "" })} />);
    expect(placeholder(skillMd.container)).toBe("Write instructions for your agents…");
    const other = render(
      <EditorPane {...props({ isSkillMd: false, selectedFilePath: "docs/notes.md", editorValue: "" })} />,
    );
    expect(placeholder(other.container)).toBe("Write docs/notes.md…");
  });

  it("is read-only when the pane is", () => {
    const { container } = render(<EditorPane {...props({ readOnly: true, frontmatterEntries: null })} />);
    expect(container.querySelector(".cm-content")!.getAttribute("contenteditable")).toBe("false");
  });
});
