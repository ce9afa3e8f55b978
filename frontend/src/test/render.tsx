// Rendering React views into jsdom for the component tests, with
// the few interactions they need, and the sample snapshot records they share.
import { act } from "react";
import type { ReactElement } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import type { AgentCatalogEntry, LibrarySkill, Snapshot } from "../shell/snapshot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(element: ReactElement): void;
  unmount(): void;
}

const mounted = new Set<Rendered>();

export function render(element: ReactElement): Rendered {
  const container = document.createElement("div");
  document.body.append(container);
  let root: Root | null = null;
  act(() => {
    root = createRoot(container);
    root.render(element);
  });
  const rendered: Rendered = {
    container,
    rerender(next) {
      act(() => root?.render(next));
    },
    unmount() {
      act(() => root?.unmount());
      container.remove();
      mounted.delete(rendered);
    },
  };
  mounted.add(rendered);
  return rendered;
}

/** Unmounts everything `render` mounted; call from afterEach. */
export function cleanup() {
  for (const rendered of [...mounted]) rendered.unmount();
}

/** The button whose text (or accessible label) is `name`. */
export function button(container: ParentNode, name: string): HTMLButtonElement {
  const found = [...container.querySelectorAll("button")].find(
    (element) => element.textContent?.trim() === name || element.getAttribute("aria-label") === name,
  );
  if (!found) throw new Error(`no button "${name}" in: ${(container as Element).innerHTML ?? ""}`);
  return found;
}

export function click(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

export function mouseDown(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  });
}

/** Types a new value into an input or text area the way React notices it. */
export function typeValue(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Lets pending promise callbacks run inside act. */
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

export const agent = (id: string, name: string, configured = true): AgentCatalogEntry => ({
  id,
  name,
  configured,
  reloadHint: "",
  supportsGroupToggle: true,
  skillsDir: `.${id}/skills`,
});

export const catalogue: AgentCatalogEntry[] = [agent("claude", "Claude"), agent("codex", "Codex"), agent("pi", "Pi", false)];

export const personalSkill = (overrides: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: "skill-a",
  name: "alpha",
  summary: "Alpha summary",
  folder: "/skills/alpha",
  managed: "none",
  statusDetail: "Available",
  agents: ["claude"],
  agentAvailability: {
    claude: { state: "on", detail: "Linked in Claude", canChange: true },
    codex: { state: "off", detail: "", canChange: true },
  },
  active: true,
  canToggleActive: true,
  fingerprint: "fp-alpha",
  source: null,
  ...overrides,
});

/** A reachable engine's snapshot, signed in as Ada or signed out, with these skills and the sample agents. */
export const accountSnapshot = (signedIn: boolean, skills: LibrarySkill[]): Snapshot => ({
  hostAvailable: true,
  hostError: null,
  issuer: "https://hub.example",
  status: { account: { signedIn, account: signedIn ? { displayName: "Ada" } : null }, sync: { paused: false } },
  library: { agentCatalog: catalogue, skills },
  follows: null,
  service: null,
});

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
