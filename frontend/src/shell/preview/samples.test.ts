import { describe, expect, it } from "vitest";
import { previewSnapshot, unavailableHostError } from "./samples";

const now = 1_736_150_400_000;

describe("sample snapshots", () => {
  it("has no library and no account in the empty state", () => {
    const snapshot = previewSnapshot("empty", now);
    expect(snapshot.library!.skills).toEqual([]);
    expect(snapshot.status!.account).toMatchObject({ signedIn: false, account: null, scopes: [] });
  });

  it("keeps the seven skills but no account, cloud links or groups when signed out", () => {
    const snapshot = previewSnapshot("signed-out", now);
    expect(snapshot.library!.skills).toHaveLength(7);
    expect(snapshot.library!.skills!.every((skill) => skill.cloudSkillId === null)).toBe(true);
    expect(snapshot.status!.sync!.skills).toEqual([]);
    expect(snapshot.status!.sync!.lastCompletedAt).toBeNull();
    expect(snapshot.follows!.groups).toEqual([]);
  });

  it("adds the colliding personal copy and the conflicts in the attention state", () => {
    const snapshot = previewSnapshot("attention", now);
    const names = snapshot.library!.skills!.map((skill) => skill.name);
    expect(names).toEqual([
      "review-pr",
      "sql-safety",
      "deploy-check",
      "team-style",
      "incident-notes",
      "Team Style",
      "local-scratch",
      "claude-notes",
    ]);
    expect(snapshot.status!.sync!.skills![0]).toMatchObject({ skillId: "cloud-review-pr", status: "conflict" });
    const style = snapshot.follows!.groups![0].skills![0];
    expect(style).toMatchObject({ status: "needsAttention", upToDate: false, conflictId: "conflict-1" });
    expect(snapshot.follows!.groups![0].connection!.notConnected).toHaveLength(1);
  });

  it("reports nothing at all when the engine is unavailable", () => {
    const snapshot = previewSnapshot("unavailable", now);
    expect(snapshot).toMatchObject({
      hostAvailable: false,
      hostError: unavailableHostError,
      status: null,
      library: null,
      follows: null,
      capabilities: [],
      service: { available: false, installed: false, running: false, otherOwner: null },
    });
  });

  it("differs between two moments only in the last completed sync", () => {
    const earlier = previewSnapshot("default", now);
    const later = previewSnapshot("default", now + 5000);
    expect(later.status!.sync!.lastCompletedAt! - earlier.status!.sync!.lastCompletedAt!).toBe(5000);
    later.status!.sync!.lastCompletedAt = earlier.status!.sync!.lastCompletedAt;
    expect(later).toEqual(earlier);
  });

  it("links the synced samples to their cloud ids when signed in", () => {
    const skills = previewSnapshot("default", now).library!.skills!;
    expect(skills.filter((skill) => skill.cloudSkillId).map((skill) => skill.cloudSkillId)).toEqual([
      "cloud-review-pr",
      "cloud-sql-safety",
      "cloud-deploy-check",
    ]);
  });
});
