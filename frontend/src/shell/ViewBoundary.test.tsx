// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, click, render } from "../test/render";
import { ViewBoundary } from "./ViewBoundary";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const fault = { on: true };

/** A view that fails while drawing for as long as `fault.on` holds (a reply without its list, say). */
function Fragile({ label }: { label: string }) {
  if (fault.on) {
    const reply = {} as { items: string[] };
    return <p>{reply.items.join(", ")}</p>;
  }
  return <p>{label} drawn</p>;
}

function Window({ page }: { page: string }) {
  return (
    <div>
      <nav>Sidebar still here</nav>
      <ViewBoundary name="settings page" resetKey={page}>
        <Fragile label={page} />
      </ViewBoundary>
      <ViewBoundary name="command palette" overlay>
        <p>Palette still here</p>
      </ViewBoundary>
    </div>
  );
}

describe("ViewBoundary", () => {
  it("keeps a fault in its view, says so, logs it and draws the view again on Reload", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    fault.on = true;
    const { container } = render(<Window page="settings" />);
    expect(container.textContent).toContain("Sidebar still here");
    expect(container.textContent).toContain("Palette still here");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("This part of the window stopped working.");
    const ours = logged.mock.calls.map((call) => String(call[0])).find((text) => text.startsWith('Corvane view "settings page"'));
    expect(ours).toMatch(/TypeError/);

    fault.on = false;
    click(button(container, "Reload"));
    expect(container.textContent).toContain("settings drawn");
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });

  it("draws afresh when the view it holds changes", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fault.on = true;
    const rendered = render(<Window page="settings" />);
    fault.on = false;
    rendered.rerender(<Window page="devices" />);
    expect(rendered.container.textContent).toContain("devices drawn");
  });
});
