// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { isAllowedImageAddress, parseImageParagraph } from "./images";
import type { ImageAddress } from "./images";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

describe("parseImageParagraph", () => {
  it.each([
    ["![Diagram](img/flow.png)", { alt: "Diagram", src: "img/flow.png" }],
    ["  ![](a.png)  ", { alt: "", src: "a.png" }],
    ['![a](a.png "The title")', { alt: "a", src: "a.png", title: "The title" }],
    ["![a](a.png 'single')", { alt: "a", src: "a.png", title: "single" }],
    ["![a]( <my image.png> )", { alt: "a", src: "my image.png" }],
    ["![a \\[b\\] \\(c\\) \\\\](x.png)", { alt: "a [b] (c) \\", src: "x.png" }],
    ["![a\\*b](x.png)", { alt: "a\\*b", src: "x.png" }],
    ["![a](my image.png)", null],
    ["![a]()", null],
    ["![a](<>)", null],
    ["![a](<  >)", null],
    ["text ![a](a.png)", null],
    ["![a](a.png) text", null],
    ["![a](a.png)![b](b.png)", null],
    ['![a](a.png"t")', { alt: "a", src: 'a.png"t"' }],
    ["[a](a.png)", null],
    ["![a](a.png \"open)", null],
  ])("%j", (text, expected) => {
    expect(parseImageParagraph(text)).toEqual(expected);
  });
});

describe("isAllowedImageAddress", () => {
  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/svg+xml;charset=utf-8,%3Csvg%3E", true],
    ["DATA:IMAGE/JPEG;base64,AA", true],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["assets/a.png", true],
    ["/assets/a.png", true],
    ["corvane-app://localhost/assets/a.png", true],
    ["corvane-app://elsewhere/a.png", false],
    ["https://tracker.example/pixel.png", false],
    ["//tracker.example/pixel.png", false],
    ["javascript:alert(1)", false],
    ["blob:corvane-app://localhost/1", false],
  ])("%s", (address, expected) => {
    expect(isAllowedImageAddress(address, "corvane-app://localhost/index.html?view=workspace")).toBe(expected);
  });
});

const png = "data:image/png;base64,iVBORw0KGgo=";

function imageEditor(marked: string, resolve: (src: string) => ImageAddress | Promise<ImageAddress>, readOnly = false) {
  editor = testEditor(marked, { resolveImageSrc: resolve, readOnly });
  ensureSyntaxTree(editor.view.state, editor.view.state.doc.length, 5000);
  editor.view.dispatch({}); // let the widgets see the finished tree
  return editor;
}

const figures = () => [...editor!.view.contentDOM.querySelectorAll("figure.ws-md-image")] as HTMLElement[];

describe("markdownImages", () => {
  it("draws an image paragraph away from the caret, with caption and title", () => {
    const resolve = vi.fn(() => png);
    imageEditor('‸Intro\n\n![Flow chart](img/flow.png "Steps")\n', resolve);
    const [figure] = figures();
    const img = figure.querySelector("img.ws-md-image-img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(png);
    expect(img.alt).toBe("Flow chart");
    expect(img.title).toBe("Steps");
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(figure.querySelector(".ws-md-image-caption")?.textContent).toBe("Flow chart");
    expect(figure.title).toBe("Click to edit image Markdown");
    expect(resolve).toHaveBeenCalledWith("img/flow.png");
  });

  it("shows the source while the selection touches the paragraph", () => {
    imageEditor("Intro\n\n![a](a.png)‸\n", () => png);
    expect(figures()).toHaveLength(0);
    editor!.view.dispatch({ selection: { anchor: 0 } });
    expect(figures()).toHaveLength(1);
  });

  it("draws images in a read-only editor even under the caret, without the edit tooltip", () => {
    imageEditor("![a](a.png)‸", () => png, true);
    expect(figures()).toHaveLength(1);
    expect(figures()[0].title).toBe("");
  });

  it.each([
    ["text beside the image", "![a](a.png) and more"],
    ["two images", "![a](a.png)![b](b.png)"],
    ["a line break", "![a](a.png)\n![b](b.png)"],
    ["a code block", "```\n![a](a.png)\n```"],
  ])("leaves %s as source", (_name, text) => {
    imageEditor(`‸Intro\n\n${text}\n`, () => png);
    expect(figures()).toHaveLength(0);
  });

  it("asks the resolver once per source while it is cached", () => {
    const resolve = vi.fn(() => png);
    imageEditor("‸Intro\n\n![a](a.png)\n\n![b](a.png)\n", resolve);
    for (let i = 0; i < 5; i += 1) editor!.type("x");
    expect(figures()).toHaveLength(2);
    expect(resolve).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["null", () => null],
    ["a throw", () => {
      throw new Error("no");
    }],
    ["an address of another origin", () => "https://tracker.example/p.png"],
  ])("keeps the source for %s", (_name, resolve) => {
    imageEditor("‸Intro\n\n![a](a.png)\n", resolve as () => ImageAddress);
    expect(figures()).toHaveLength(0);
    expect(editor!.view.contentDOM.textContent).toContain("![a](a.png)");
  });

  it("shows a loading box, then the image when the promise settles", async () => {
    let settle!: (address: ImageAddress) => void;
    const resolve = vi.fn(() => new Promise<ImageAddress>((done) => (settle = done)));
    imageEditor("‸Intro\n\n![Chart](c.png)\n", resolve);
    expect(figures()[0].querySelector(".ws-md-image-loading")?.textContent).toBe("Loading Chart…");
    settle(png);
    await vi.waitFor(() => expect(figures()[0].querySelector("img")?.getAttribute("src")).toBe(png));
    expect(resolve).toHaveBeenCalledTimes(1);
  });

  it("turns a rejected promise into an unavailable box, then into source", async () => {
    let fail!: (error: Error) => void;
    imageEditor("‸Intro\n\n![](c.png)\n", () => new Promise<ImageAddress>((_done, reject) => (fail = reject)));
    expect(figures()[0].textContent).toBe("Loading image…");
    fail(new Error("gone"));
    await vi.waitFor(() => expect(figures()[0].textContent).toBe("Image unavailable: c.png"));
    editor!.type("x");
    expect(figures()).toHaveLength(0);
  });

  it("says when an image does not load", () => {
    imageEditor("‸Intro\n\n![a](broken.png)\n", () => png);
    figures()[0].querySelector("img")!.dispatchEvent(new Event("error"));
    expect(figures()[0].textContent).toBe("Could not load image: broken.png");
  });

  it("puts the caret at the paragraph when the figure is pressed", () => {
    imageEditor("‸Intro\n\n![a](a.png)\n", () => png);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    figures()[0].dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(editor!.view.state.selection.main.head).toBe(7);
  });

  it("keeps the drawn figure when only its position moves", () => {
    imageEditor("‸Intro\n\n![a](a.png)\n", () => png);
    const before = figures()[0];
    editor!.type("more ");
    expect(figures()[0]).toBe(before);
    before.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(editor!.view.state.selection.main.head).toBe(12);
  });

  it("never reads a document's HTML", () => {
    imageEditor('‸Intro\n\n![<img src=x onerror=alert(1)>](a.png "<b>t</b>")\n', () => png);
    const figure = figures()[0];
    expect(figure.querySelectorAll("img")).toHaveLength(1);
    expect(figure.querySelector("b")).toBeNull();
    expect(figure.querySelector(".ws-md-image-caption")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });
});
