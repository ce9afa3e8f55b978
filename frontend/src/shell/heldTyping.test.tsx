// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "../test/render";
import { holdTyping, takeHeldTyping, typeHeldInto } from "./heldTyping";

const press = (key: string, target: EventTarget = document.body, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
};

afterEach(() => {
  cleanup();
  takeHeldTyping();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("held typing", () => {
  it.each([
    { what: "letters and digits typed to the page", keys: ["h", "t", "m", "l", "-", "1"], kept: "html-1" },
    { what: "Backspace takes back the last character, emoji whole", keys: ["a", "😀", "Backspace"], kept: "a" },
    { what: "keys that are no text pass by", keys: ["Enter", "Shift", "ArrowLeft", "b"], kept: "b" },
  ])("keeps $what", ({ keys, kept }) => {
    holdTyping();
    for (const key of keys) press(key);
    expect(takeHeldTyping()).toBe(kept);
  });

  it("leaves alone what goes to a field, a shortcut or a focused button's space", () => {
    const input = document.createElement("input");
    const button = document.createElement("button");
    document.body.append(input, button);
    holdTyping();
    expect(press("x", input)).toBe(false);
    expect(press("k", document.body, { ctrlKey: true })).toBe(false);
    expect(press(" ", button)).toBe(false);
    expect(press("y")).toBe(true);
    expect(takeHeldTyping()).toBe("y");
    // Taken, the hold is over: the page's keys are its own again.
    expect(press("z")).toBe(false);
    expect(takeHeldTyping()).toBe("");
  });

  it("ends by itself when no field comes to take it", () => {
    vi.useFakeTimers();
    holdTyping(5000);
    press("a");
    vi.advanceTimersByTime(5000);
    expect(press("b")).toBe(false);
    expect(takeHeldTyping()).toBe("");
  });

  it("hands the text to a controlled field as typing would", () => {
    const changes: string[] = [];
    function Field() {
      const [value, setValue] = useState("my-");
      return (
        <input
          aria-label="Name"
          value={value}
          onChange={(event) => {
            changes.push(event.target.value);
            setValue(event.target.value);
          }}
        />
      );
    }
    const view = render(<Field />);
    holdTyping();
    for (const key of "notes") press(key);
    const input = view.container.querySelector("input") as HTMLInputElement;
    act(() => typeHeldInto(input));
    expect(input.value).toBe("my-notes");
    expect(changes).toEqual(["my-notes"]);
  });
});
