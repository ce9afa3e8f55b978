// The style sheets' tokens: one list of names with a value per theme.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const tokens = readFileSync(fileURLToPath(new URL("./tokens.css", import.meta.url)), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

const declared = (text: string) => [...text.matchAll(/(--[\w-]+)\s*:/g)].map((match) => match[1]);
/** What the theme switch sets on each theme's selector; everything else is a token. */
const themeSwitch = new Set(["--if-dark"]);

describe("tokens.css", () => {
  it("declares each token once, a colour with its light and dark value", () => {
    const names = declared(tokens).filter((name) => !themeSwitch.has(name));
    const repeated = names.filter((name, index) => names.indexOf(name) !== index);
    expect(repeated).toEqual([]);
    for (const [, name, value] of tokens.matchAll(/(--[\w-]+)\s*:\s*([^;]*);/g)) {
      if (/#[0-9a-f]{3,8}\b|rgba?\(/i.test(value) && !value.includes("light-dark(")) {
        throw new Error(`${name} holds a colour outside light-dark(): ${value}`);
      }
    }
  });

  it("sets the theme only through color-scheme and the dark switch", () => {
    const themed = [...tokens.matchAll(/([^{}]*data-theme[^{}]*)\{([^}]*)\}/g)].map(([, , body]) => declared(body));
    expect(themed.length).toBeGreaterThan(0);
    for (const names of themed) expect(names.filter((name) => !themeSwitch.has(name))).toEqual([]);
  });
});
