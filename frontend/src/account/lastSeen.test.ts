import { describe, expect, it } from "vitest";
import { lastSeenText } from "./lastSeen";

const now = Date.parse("2026-03-10T12:00:00Z");
const ago = (seconds: number) => now - seconds * 1000;

describe("lastSeenText", () => {
  it.each([
    ["59 seconds ago", ago(59), "Active now"],
    ["60 seconds ago", ago(60), "1m ago"],
    ["59 minutes 59 seconds ago", ago(3599), "59m ago"],
    ["60 minutes ago", ago(3600), "1h ago"],
    ["23 h 59 min ago", ago(24 * 3600 - 1), "23h ago"],
    ["24 hours ago", ago(24 * 3600), "1d ago"],
    ["400 days ago", ago(400 * 86400), "400d ago"],
    ["a time in the future", now + 3_600_000, "Active now"],
    ["0", 0, "Recently"],
    ["absent", undefined, "Recently"],
    ["null", null, "Recently"],
    ["an empty text", "", "Recently"],
    ["a date text 2 h back", "2026-03-10T10:00:00Z", "2h ago"],
    ["a date text without a zone, parsed as given", "2026-03-08T12:00:00.000Z", "2d ago"],
    ["garbage", "yesterday-ish", "Recently"],
    ["NaN", Number.NaN, "Recently"],
    ["an object", { at: 1 }, "Recently"],
  ] as const)("%s: %s", (_name, value, expected) => {
    expect(lastSeenText(value, now)).toBe(expected);
  });
});
