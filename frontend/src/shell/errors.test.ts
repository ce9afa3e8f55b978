import { describe, expect, it } from "vitest";
import { engineUnreachable, errorText, refreshFailed } from "./errors";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["the backend's sentence", "Corvane couldn't find that skill.", "Corvane couldn't find that skill."],
    ["an error's message", new Error("Preview failure."), "Preview failure."],
    ["a record with a message", { message: "From a record." }, "From a record."],
    ["a rejection without a value", undefined, engineUnreachable],
    ["null", null, engineUnreachable],
    ["an empty sentence", "", engineUnreachable],
    ["blanks", "  ", engineUnreachable],
    ["an error without a message", new Error(), engineUnreachable],
    ["the word undefined", "undefined", engineUnreachable],
    ["a record without a message", {}, engineUnreachable],
  ])("%s", (_name, rejection, text) => {
    expect(errorText(rejection)).toBe(text);
  });

  it("uses the action's own sentence when it has one", () => {
    expect(errorText(undefined, refreshFailed)).toBe("Corvane couldn't refresh right now.");
    expect(errorText("The engine said no.", refreshFailed)).toBe("The engine said no.");
  });
});
