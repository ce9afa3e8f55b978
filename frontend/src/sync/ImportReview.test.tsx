// @vitest-environment jsdom
// The review screen with a scripted file reader: partial reads, binary and
// image files, and untrusted content that must stay text.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { FileReadResult } from "../shell/libraryTypes";
import type { ReviewFile } from "../shell/syncTypes";
import { button, cleanup, click, render, settle } from "../test/render";
import { installLayoutShims } from "../library/editor/testSupport";
import { ImportReview } from "./ImportReview";
import type { ImportReviewProps } from "./ImportReview";

installLayoutShims();
afterEach(cleanup);

const read = (path: string, change: Partial<FileReadResult>): FileReadResult => ({
  path,
  size: 10,
  offset: 0,
  length: 10,
  complete: true,
  executable: false,
  sha256: "s",
  ...change,
});

function mount(files: ReviewFile[], contents: Record<string, Partial<FileReadResult>>, change: Partial<ImportReviewProps> = {}) {
  const asked: string[] = [];
  const opened: string[] = [];
  const props: ImportReviewProps = {
    reviewKey: "token-1",
    fallbackName: "fallback",
    sourceKind: "folder",
    sourceLabel: "/home/me/skill",
    files,
    agents: [],
    selectedAgents: [],
    readingWidth: "balanced",
    fontSize: 15,
    busy: false,
    confirmLabel: "Add to library",
    confirmBusyLabel: "Adding…",
    readFile: async (path) => {
      asked.push(path);
      const content = contents[path];
      if (!content) throw new Error("No such file.");
      return read(path, content);
    },
    onToggleAgent: () => {},
    onOpenExternal: (url) => opened.push(url),
    onBack: () => {},
    onConfirm: () => {},
    ...change,
  };
  const view = render(<ImportReview {...props} />);
  return { ...view, asked, opened };
}

const openFile = (container: HTMLElement, name: string) =>
  click([...container.querySelectorAll(".il-tree-row")].find((row) => row.textContent === name)!);

async function settleAll() {
  for (let i = 0; i < 4; i += 1) await settle();
}

/**
 * Lets promise callbacks and the editor's frames run until `condition` holds: reads and image
 * addresses settle in several steps, and the editor draws its widgets on a later frame.
 */
async function until(condition: () => boolean) {
  for (let i = 0; i < 500 && !condition(); i += 1) {
    await settle();
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  return condition();
}

describe("ImportReview", () => {
  it("starts at SKILL.md with its front matter as title, and shows the rail only for several files", async () => {
    const one = mount([{ path: "SKILL.md", size: 10 }], { "SKILL.md": { text: "---\nname: Reviewer\ndescription: Checks PRs\n---\n\n# Body\n" } });
    await settleAll();
    expect(one.container.querySelector(".il-doc-title")?.textContent).toBe("Reviewer");
    expect(one.container.querySelector(".il-doc-description")?.textContent).toBe("Checks PRs");
    expect(one.container.querySelector('[aria-label="Skill files"]')).toBeNull();
    expect(one.container.querySelector(".cm-content")?.textContent).not.toContain("name: Reviewer");
    expect(one.container.textContent).toContain("Nothing written yet");
    one.unmount();

    const many = mount(
      [
        { path: "scripts/run.sh", size: 10, executable: true },
        { path: "skill.md", size: 10 },
      ],
      { "skill.md": { text: "# Hi\n" }, "scripts/run.sh": { text: "echo hi\n" } },
    );
    await settleAll();
    expect(many.container.querySelector('[aria-label="Skill files"]')?.textContent).toContain("1 script");
    expect(many.asked).toEqual(["skill.md"]);
    openFile(many.container, "run.sh");
    await settleAll();
    expect(many.container.textContent).toContain("Includes a runnable script. Review it before adding.");
    expect(many.container.querySelector(".il-crumb")?.textContent).toBe("scripts/run.shShell");
  });

  it("a partial read says so, and part of an image is shown as a binary file, never as an image", async () => {
    const { container } = mount(
      [
        { path: "SKILL.md", size: 10 },
        { path: "big.md", size: 9_000_000 },
        { path: "shot.png", size: 9_000_000 },
        { path: "whole.png", size: 10 },
      ],
      {
        "SKILL.md": { text: "# Skill\n" },
        "big.md": { text: "# Start of a long file\n", complete: false },
        "shot.png": { base64: "iVBORw0KGgo", complete: false },
        "whole.png": { base64: "iVBORw0KGgo" },
      },
    );
    await settleAll();
    openFile(container, "big.md");
    await settleAll();
    expect(container.textContent).toContain("Only the first part of big.md is shown.");
    openFile(container, "shot.png");
    await settleAll();
    expect(container.textContent).toContain("shot.png is a binary file and cannot be previewed as text.");
    expect(container.textContent).toContain("Only the first part of shot.png is shown.");
    expect(container.querySelector("img")).toBeNull();
    openFile(container, "whole.png");
    expect(await until(() => container.querySelector("img") !== null)).toBe(true);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo");
  });

  it("shows a failed read's error and does not ask again", async () => {
    const { container, asked } = mount(
      [
        { path: "SKILL.md", size: 1 },
        { path: "gone.md", size: 1 },
      ],
      { "SKILL.md": { text: "# S\n" } },
    );
    await settleAll();
    openFile(container, "gone.md");
    await settleAll();
    expect(container.textContent).toContain("Could not preview gone.md: No such file.");
    openFile(container, "SKILL.md");
    openFile(container, "gone.md");
    await settleAll();
    expect(asked.filter((path) => path === "gone.md")).toHaveLength(1);
  });

  it("keeps untrusted markup as text and draws images only from the review's own files", async () => {
    const hostile = [
      "# Title",
      "",
      '<img src="https://tracker.example/pixel.gif" onerror="alert(1)">',
      "",
      "<script>window.pwned = true</script>",
      "",
      "![remote](https://tracker.example/remote.png)",
      "",
      "![local](img/logo.png)",
      "",
      "![outside](../../../etc/logo.png)",
      "",
    ].join("\n");
    const { container } = mount(
      [
        { path: "SKILL.md", size: 10 },
        { path: "img/logo.png", size: 10 },
      ],
      { "SKILL.md": { text: hostile }, "img/logo.png": { base64: "iVBORw0KGgo" } },
    );
    expect(await until(() => container.querySelector("img") !== null)).toBe(true);
    expect(container.querySelector("script")).toBeNull();
    expect((window as { pwned?: boolean }).pwned).toBeUndefined();
    const sources = [...container.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(sources).toEqual(["data:image/png;base64,iVBORw0KGgo"]);
    expect(container.querySelector("[onerror]")).toBeNull();
    expect(container.querySelector(".cm-content")?.textContent).toContain("<script>window.pwned = true</script>");
  });

  it("sends web links out through the caller, opens links to its own files, and follows no other link", async () => {
    const table = [
      "# Links",
      "",
      "| where | link |",
      "| --- | --- |",
      "| web | [docs](https://example.com/docs) |",
      "| own | [guide](docs/guide.md) |",
      "| script | [run](javascript:alert(1)) |",
      "| disk | [key](file:///home/me/.ssh/id_rsa) |",
      "",
    ].join("\n");
    const { container, opened } = mount(
      [
        { path: "SKILL.md", size: 10 },
        { path: "docs/guide.md", size: 10 },
      ],
      { "SKILL.md": { text: table }, "docs/guide.md": { text: "# Guide\n" } },
    );
    const anchor = (label: string) => [...container.querySelectorAll("a")].find((a) => a.textContent === label)!;
    expect(await until(() => anchor("docs") !== undefined)).toBe(true);
    expect(anchor("run").hasAttribute("href")).toBe(false);
    click(anchor("run"));
    click(anchor("key"));
    click(anchor("docs"));
    expect(opened).toEqual(["https://example.com/docs"]);
    click(anchor("guide"));
    await settleAll();
    expect(container.querySelector(".il-crumb")?.textContent).toBe("docs/guide.mdMarkdown");
    expect(opened).toEqual(["https://example.com/docs"]);
  });

  it("opens the source only through the caller, and the footer follows busy, error and back", async () => {
    const { container, opened, rerender } = mount([{ path: "SKILL.md", size: 1 }], { "SKILL.md": { text: "# S\n" } }, {
      sourceKind: "github",
      sourceLabel: "acme/skills · main",
      sourceUrl: "https://github.com/acme/skills/tree/main/review",
      backLabel: null,
    });
    await settleAll();
    click(button(container, "acme/skills · main"));
    expect(opened).toEqual(["https://github.com/acme/skills/tree/main/review"]);
    expect(container.textContent).not.toContain("Choose another");
    rerender(
      <ImportReview
        reviewKey="token-1"
        sourceKind="github"
        sourceLabel="acme/skills · main"
        files={[{ path: "SKILL.md", size: 1 }]}
        agents={[]}
        selectedAgents={[]}
        readingWidth="balanced"
        fontSize={15}
        busy
        confirmLabel="Add to library"
        confirmBusyLabel="Adding…"
        error="Corvane couldn't reach the sync engine."
        readFile={async (path) => read(path, { text: "# S\n" })}
        onToggleAgent={() => {}}
        onOpenExternal={() => {}}
        onBack={() => {}}
        onConfirm={() => {}}
      />,
    );
    expect(button(container, "Adding…").disabled).toBe(true);
    expect(button(container, "Choose another").disabled).toBe(true);
    expect(container.querySelector('.il-status[role="alert"]')?.textContent).toBe("Corvane couldn't reach the sync engine.");
  });
});
