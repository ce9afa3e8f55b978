// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, personalSkill, render, settle } from "../test/render";
import type { Bridge } from "../shell/bridgeTypes";
import { SyncDialogs } from "./SyncDialogs";
import { ConflictReviewDialog } from "./lazyViews";

// The dialog's script is loaded ahead, so opening it waits for no module to be read.
beforeAll(() => ConflictReviewDialog.preload());
afterEach(cleanup);

const alpha = personalSkill({ id: "skill-a", name: "alpha", cloudSkillId: "cloud-a" });
const beta = personalSkill({ id: "skill-b", name: "beta", cloudSkillId: "cloud-b" });

function bridge(read: string[]) {
  return {
    listSyncConflicts: async () => ({ conflicts: [{ conflictId: "c", createdAt: 1, deviceName: "", summary: "" }] }),
    reviewConflict: async (skillId: string) => ({ reviewToken: "t", kind: "conflict", skillId, conflictId: "c", canUseAccount: true, link: null }),
    readReviewFile: async () => ({ path: "SKILL.md", size: 1, offset: 0, length: 1, complete: true, executable: false, sha256: "", text: "account\n" }),
    readSkill: async (id: string) => {
      read.push(id);
      return { id, text: `disk of ${id}\n`, revision: "r", contentHash: "", files: [], folder: "", managed: "none" };
    },
  } as unknown as Bridge;
}

const sync = { enrollReview: null, enrollSkillName: null, enrolling: false, enrollError: null, confirmEnroll: async () => {}, closeEnrollReview: () => {} };
const added = (container: HTMLElement) => [...container.querySelectorAll(".sv-diff-row--added .sv-diff-text")].map((node) => node.textContent);

describe("SyncDialogs", () => {
  it.each([
    ["the editor holds the conflicting skill's SKILL.md", alpha, "SKILL.md", "skill-a:SKILL.md", ["editor text"]],
    ["the editor holds another skill", beta, "SKILL.md", "skill-b:SKILL.md", ["disk of skill-a"]],
    ["the editor holds another file of the same skill", alpha, "notes.md", "skill-a:notes.md", ["disk of skill-a"]],
    // Selected, but its SKILL.md has not arrived: the editor still holds the skill open before.
    ["the skill is selected and its SKILL.md still loading", alpha, "SKILL.md", "skill-b:SKILL.md", ["disk of skill-a"]],
    ["the skill is selected and its SKILL.md failed to load", alpha, "SKILL.md", null, ["disk of skill-a"]],
  ])("takes this computer's side when %s", async (_name, selected, path, loadedKey, expected) => {
    const read: string[] = [];
    const { container } = render(
      <SyncDialogs
        bridge={bridge(read)}
        conflictSkillId="cloud-a"
        librarySkills={[alpha, beta]}
        selectedSkill={selected}
        selectedFilePath={path}
        draftText={"editor text\n"}
        loadedKey={loadedKey}
        sync={sync}
        onConflictResolved={() => {}}
        onCloseConflict={() => {}}
      />,
    );
    await settle();
    await settle();
    expect(container.querySelector("[role=dialog]")?.getAttribute("aria-label")).toBe("Review conflict for alpha");
    expect(added(container)).toEqual(expected);
    expect(read).toEqual(["skill-a"]);
  });
});
