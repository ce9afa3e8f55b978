// @vitest-environment jsdom
// The GitHub list against the preview backend's GitHub samples.
import { afterEach, describe, expect, it } from "vitest";
import { useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { GitHubDiscovery } from "../shell/syncTypes";
import { createPreviewBridge } from "../shell/preview/backend";
import { createPreviewWorld } from "../shell/preview/world";
import { cleanup, click, render, settle, typeValue } from "../test/render";
import { installLayoutShims } from "../library/editor/testSupport";
import { GitHubDiscoveryList } from "./GitHubDiscoveryList";

installLayoutShims();
afterEach(cleanup);

async function mount(bridge: Bridge) {
  const found = (await bridge.discoverGitHubSkills({ repository: "acme/skills" })) as GitHubDiscovery;
  const seen = { checked: [] as string[], reports: [] as [string, number][], agentSteps: [] as string[] };
  function Harness() {
    const [filter, setFilter] = useState("");
    const [checked, setChecked] = useState<string[]>([]);
    seen.checked = checked;
    return (
      <GitHubDiscoveryList
        discovery={found}
        filter={filter}
        onFilterChange={setFilter}
        checkedFolders={checked}
        onCheckedFoldersChange={setChecked}
        agents={[]}
        selectedAgents={[]}
        readingWidth="balanced"
        fontSize={15}
        bridge={bridge}
        onToggleAgent={() => {}}
        onApplyAgents={async (id) => {
          seen.agentSteps.push(id);
        }}
        onOpenExternal={() => {}}
        onBack={() => {}}
        onImported={(id, count) => seen.reports.push([id, count])}
      />
    );
  }
  const view = render(<Harness />);
  await settle();
  return { ...view, seen };
}

const confirm = (container: HTMLElement) => container.querySelector<HTMLButtonElement>(".il-footer-buttons .ws-button--primary")!;
const checkbox = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[aria-label="Select ${name}"]`)!;
async function settleAll() {
  for (let i = 0; i < 6; i += 1) await settle();
}

describe("GitHubDiscoveryList", () => {
  it("filters twelve skills, names the confirm button by what is checked, and imports the open skill when nothing is", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const { container, seen } = await mount(bridge);
    expect(container.querySelector(".il-rail-title")?.textContent).toBe("12 skills");
    expect(confirm(container).textContent).toBe("Add architect");
    const filter = container.querySelector<HTMLInputElement>('input[aria-label="Filter discovered skills"]')!;
    expect(filter.placeholder).toBe("Filter 12 skills…");
    typeValue(filter, "  TRI");
    expect([...container.querySelectorAll(".il-skill-name")].map((row) => row.textContent)).toEqual(["triage-bug"]);
    typeValue(filter, "zzz");
    expect(container.textContent).toContain("No matching skills.");
    typeValue(filter, "");
    click(checkbox(container, "arena"));
    click(checkbox(container, "bro"));
    expect(confirm(container).textContent).toBe("Add 2 skills");
    expect(container.querySelector(".il-status")?.textContent).toBe("2 skills selected Clear · Nothing written to disk yet");
    click(checkbox(container, "bro"));
    expect(confirm(container).textContent).toBe("Add arena");
    expect(seen.checked).toEqual(["skills/arena"]);
  });

  it("goes on past a failing skill, counts it and opens it", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const applyOperation = bridge.applyOperation.bind(bridge);
    const reviewImportGitHub = bridge.reviewImportGitHub.bind(bridge);
    const failing = new Set<string>();
    bridge.reviewImportGitHub = async (request) => {
      const review = await reviewImportGitHub(request);
      if (request.folder === "skills/arena") failing.add(review.reviewToken);
      return review;
    };
    bridge.applyOperation = async (request) => {
      if (failing.has(request.reviewToken)) throw new Error("Corvane couldn't reach the sync engine.");
      return applyOperation(request);
    };
    const { container, seen } = await mount(bridge);
    for (const name of ["architect", "arena", "bro"]) click(checkbox(container, name));
    click(confirm(container));
    await settleAll();
    expect(container.querySelector(".il-status")?.textContent).toBe("1 skill could not be added. Select a highlighted skill to see why.");
    expect(container.querySelector(".il-skill--current")?.textContent).toContain("arena");
    expect(container.querySelector(".il-alert")?.textContent).toBe("Corvane couldn't reach the sync engine.");
    expect(container.querySelectorAll(".il-tag--added")).toHaveLength(2);
    expect(checkbox(container, "architect").disabled).toBe(true);
    expect(seen.checked).toEqual(["skills/arena"]);
    expect(seen.agentSteps).toHaveLength(2);
    expect(seen.reports).toEqual([]);
  });
});
