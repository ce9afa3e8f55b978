import { describe, expect, it } from "vitest";
import { isPreviewMode, previewState } from "./mode";

describe("preview mode and state", () => {
  const page = (search: string, host = false) =>
    ({ location: { search }, __CORVANE__: host ? { invoke: () => null, listen: () => () => {} } : undefined }) as unknown as Window;

  it.each<[string, boolean, boolean, string]>([
    ["?view=popover", true, false, "default"],
    ["?preview", true, true, "default"],
    ["?preview=", true, true, "default"],
    ["?preview=attention", true, true, "attention"],
    ["?preview=loading", false, true, "loading"],
    ["?preview=bogus", false, true, "default"],
    ["?preview=EMPTY", false, true, "default"],
    ["", false, true, "default"],
  ])("%j with host %s: preview %s, state %s", (search, host, preview, state) => {
    expect(isPreviewMode(page(search, host))).toBe(preview);
    expect(previewState(page(search, host))).toBe(state);
  });

  it("runs as the default preview outside a browser window", () => {
    expect(isPreviewMode(undefined)).toBe(true);
    expect(previewState(undefined)).toBe("default");
  });
});
