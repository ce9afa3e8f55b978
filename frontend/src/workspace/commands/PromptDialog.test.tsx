// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, render, typeValue } from "../../test/render";
import { PromptDialog } from "./PromptDialog";
import { promptDialogConfig } from "./prompts";

afterEach(cleanup);

describe("the skill-name prompts", () => {
  it.each<[string, string, string | null, boolean]>([
    ["code-review", "Code Review!", "The folder will be named code-review.", false],
    ["Code Review", "foo/bar", "The folder will be named foo-bar.", false],
    ["Code Review", "🚀", "Enter a name containing letters or numbers.", true],
    ["code-review", "code-review-2", null, false],
  ])("renaming %j to %j shows %j", (skill, typed, line, disabled) => {
    const config = promptDialogConfig("rename", skill, "");
    const onSubmit = vi.fn();
    const view = render(<PromptDialog open {...config} busy={false} error={null} onSubmit={onSubmit} onClose={() => {}} />);
    typeValue(view.container.querySelector("input")!, typed);
    expect(view.container.querySelector(".ws-dialog-folder")?.textContent ?? null).toBe(line);
    expect(button(view.container, "Rename").disabled).toBe(disabled);
  });

  it("says nothing of folders for a file's path", () => {
    const view = render(<PromptDialog open {...promptDialogConfig("add-file", "x", "")} busy={false} error={null} onSubmit={() => {}} onClose={() => {}} />);
    typeValue(view.container.querySelector("input")!, "notes/🚀.md");
    expect(view.container.querySelector(".ws-dialog-folder")).toBeNull();
    expect(button(view.container, "Create file").disabled).toBe(false);
  });
});
