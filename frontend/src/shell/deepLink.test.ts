import { describe, expect, it } from "vitest";
import { parseDeepLink } from "./deepLink";

describe("parseDeepLink", () => {
  it.each<[string, unknown]>([
    ["corvane://signed-in", { kind: "signed-in" }],
    ["  CORVANE://SIGNED-IN  ", { kind: "signed-in" }],
    ["Corvane://Signed-In?x=1", { kind: "signed-in" }],
    [
      " corvane://skill?repository=https%3A%2F%2Fgithub.com%2Fa%2Fb&ref=main ",
      { kind: "github-skill", link: "corvane://skill?repository=https%3A%2F%2Fgithub.com%2Fa%2Fb&ref=main" },
    ],
    ["corvane://skill?repository=", undefined],
    ["corvane://skill", undefined],
    ["corvane://hosted-skill?v=1&publicationId=%20p1%20&releaseId=r1", { kind: "hosted-skill", publicationId: "p1", releaseId: "r1" }],
    ["corvane://hosted-skill?v=2&publicationId=p1&releaseId=r1", undefined],
    ["corvane://hosted-skill?publicationId=p1&releaseId=r1", undefined],
    ["corvane://hosted-skill?v=1&publicationId=%20%20&releaseId=r1", undefined],
    ["corvane://hosted-skill?v=1&publicationId=p1&releaseId=+", undefined],
    ["corvane://open-everything", undefined],
    ["corvane:/signed-in", undefined],
    ["https://signed-in", undefined],
    ["", undefined],
    ["   ", undefined],
  ])("%j", (text, expected) => {
    expect(parseDeepLink(text)).toEqual(expected);
  });
});
