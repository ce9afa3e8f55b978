import { describe, expect, it } from "vitest";
import { liveTicketMeta, roleChangeNotice, scopesAllowGroupEditing, shouldShowLiveConnecting } from "./liveSession";
import type { SeenRole } from "./liveSession";
import type { LiveConnectingInput } from "./liveSession";
import { isStaleBaseFailure, liveSaveContent } from "./liveGroupWrites";

describe("scopesAllowGroupEditing", () => {
  it.each([
    [undefined, false],
    [[], false],
    [["groups:publish"], false],
    [["skills:write"], false],
    [["groups:publish", "skills:write"], true],
    [["skills:edit", "groups:publish"], true],
    [["groups:manage", "skills:write"], false],
  ])("%j gives %s", (scopes, allowed) => {
    expect(scopesAllowGroupEditing(scopes)).toBe(allowed);
  });
});

describe("shouldShowLiveConnecting", () => {
  const base: LiveConnectingInput = {
    isGroupSkill: true,
    eligible: true,
    checking: false,
    liveSharedPresent: false,
    ticketCanEdit: true,
    ticketLive: true,
    cachedGroupRole: "publisher",
    accountScopes: ["groups:publish", "skills:write"],
    connectionState: "connecting",
  };
  it.each<[string, Partial<LiveConnectingInput>, boolean]>([
    ["not a group skill", { isGroupSkill: false }, false],
    ["not eligible", { eligible: false }, false],
    ["a usable shared text", { liveSharedPresent: true }, false],
    ["checking as publisher with the scopes", { checking: true }, true],
    ["checking as owner with the scopes", { checking: true, cachedGroupRole: "owner" }, true],
    ["checking as member", { checking: true, cachedGroupRole: "member" }, false],
    ["checking without a cached role", { checking: true, cachedGroupRole: null }, false],
    ["checking without the scopes", { checking: true, accountScopes: ["groups:publish"] }, false],
    ["checking ignores the ticket", { checking: true, ticketCanEdit: false, ticketLive: false }, true],
    ["a ticket that may not edit", { ticketCanEdit: false }, false],
    ["a ticket that is not live", { ticketLive: false }, false],
    ["connecting", {}, true],
    ["reconnecting", { connectionState: "reconnecting" }, true],
    ["idle before the room starts", { connectionState: "idle" }, true],
    ["connected but not synced", { connectionState: "connected" }, true],
    ["offline", { connectionState: "offline" }, false],
    ["after the ticket a member still sees it", { cachedGroupRole: "member", accountScopes: [] }, true],
  ])("%s gives %s", (_label, change, shown) => {
    expect(shouldShowLiveConnecting({ ...base, ...change })).toBe(shown);
  });
});

describe("the save encoding", () => {
  const stored = (text: string, eol: "\n" | "\r\n" | null) => Buffer.from(liveSaveContent(text, eol), "base64").toString("utf8");
  it.each<[string, "\n" | "\r\n" | null, string]>([
    ["", "\r\n", ""],
    ["", null, ""],
    ["one\ntwo", "\r\n", "one\r\ntwo\r\n"],
    ["one\ntwo\n", "\n", "one\ntwo\n"],
    // Line breaks are unified before the file's ending is applied: no doubled carriage returns.
    ["one\r\ntwo", "\r\n", "one\r\ntwo\r\n"],
    ["one\r\ntwo\n", "\r\n", "one\r\ntwo\r\n"],
    ["one\r\ntwo", "\n", "one\ntwo\n"],
    ["one\r\ntwo", null, "one\r\ntwo\r\n"],
    ["one\ntwo", null, "one\ntwo\n"],
    ["😀 é", "\r\n", "😀 é\r\n"],
  ])("%j with %j stores %j", (text, eol, bytes) => {
    expect(stored(text, eol)).toBe(bytes);
  });

  it.each([
    ["base_mismatch", true],
    ["Expected Version 3", true],
    ["Edit CONFLICT", true],
    ["Network unreachable", false],
  ])("%j is a stale base: %s", (message, stale) => {
    expect(isStaleBaseFailure(message)).toBe(stale);
  });
});

describe("liveTicketMeta", () => {
  it("keeps the ticket's fields without its socket path, absent ones as null", () => {
    const meta = liveTicketMeta(
      {
        canEdit: true,
        live: true,
        wsPath: "/secret?ticket=t",
        reason: null,
        accountId: "a1",
        role: "owner",
        membershipVersion: 2,
        visibility: "public",
        version: 0,
        revisionId: "r0",
        installName: "notes",
        displayName: "Notes",
      },
      "g",
      "s",
      "SKILL.md",
    );
    expect(meta).toEqual({
      groupId: "g",
      skillId: "s",
      file: "SKILL.md",
      accountId: "a1",
      personName: null,
      role: "owner",
      membershipVersion: 2,
      visibility: "public",
      version: 0,
      revisionId: "r0",
      installName: "notes",
      canEdit: true,
      live: true,
      reason: null,
    });
  });
});

describe("roleChangeNotice", () => {
  const seen = (role: string | null, groupId: string | null = "g", groupName: string | null = "Platform"): SeenRole => ({
    groupId,
    groupName,
    role,
  });
  it.each<[string, SeenRole | null, SeenRole | null, string | null]>([
    [
      "a publisher made a member",
      seen("publisher"),
      seen("member"),
      "Your role in Platform changed to member. You can still read this file, but no longer edit it.",
    ],
    [
      "an owner made a member of an unnamed group",
      seen("owner", "g", " "),
      seen("member", "g", null),
      "Your role in this group changed to member. You can still read this file, but no longer edit it.",
    ],
    ["a member made a publisher", seen("member"), seen("publisher"), null],
    ["a publisher who stays one", seen("publisher"), seen("publisher"), null],
    ["a publisher made an owner", seen("publisher"), seen("owner"), null],
    ["another group's file opened", seen("publisher", "g"), seen("member", "h"), null],
    ["the group no longer followed", seen("publisher"), seen(null), null],
    ["nothing seen before", null, seen("member"), null],
  ])("%s", (_name, before, now, notice) => {
    expect(roleChangeNotice(before, now)).toBe(notice);
  });
});
