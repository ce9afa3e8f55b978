// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act } from "react";
import type { FollowedGroup } from "../shell/snapshot";
import { button, cleanup, click, mouseDown, render, typeValue } from "../test/render";
import { DestinationPicker } from "./DestinationPicker";
import { GrantPrompt } from "./GrantPrompt";
import { SensitiveConsent } from "./SensitiveConsent";
import type { ImportDestination, SensitiveFinding } from "./importModel";

afterEach(cleanup);

const groups: FollowedGroup[] = [
  { groupId: "g-eng", name: "Engineering", visibility: "private", role: "owner" },
  { groupId: "g-pub", name: "Commons", visibility: "public", role: "publisher" },
];

function Picker(props: { start: ImportDestination; signedIn?: boolean; canManage?: boolean; seen: ImportDestination[] }) {
  const [destination, setDestination] = useState(props.start);
  return (
    <DestinationPicker
      destination={destination}
      onChange={(next) => {
        props.seen.push(next);
        setDestination(next);
      }}
      editableGroups={groups}
      suggestedGroupName="Found skills"
      signedIn={props.signedIn ?? true}
      canManageGroups={props.canManage ?? true}
    />
  );
}

const trigger = (container: HTMLElement) => container.querySelector<HTMLButtonElement>(".ws-destination-trigger")!;
const menuTexts = (container: HTMLElement) =>
  [...container.querySelectorAll(".ws-destination-menu .ws-destination-item-name, .ws-destination-note, .ws-destination-heading")].map(
    (node) => node.textContent,
  );
const nameField = (container: HTMLElement) => container.querySelector<HTMLInputElement>('input[aria-label="New group name"]')!;

describe("DestinationPicker", () => {
  it("offers the library, the editable groups and a new group when signed in", () => {
    const seen: ImportDestination[] = [];
    const { container } = render(<Picker start={{ kind: "personal" }} seen={seen} />);
    expect(trigger(container).textContent).toBe("Add toPersonal library");
    click(trigger(container));
    expect(trigger(container).getAttribute("aria-expanded")).toBe("true");
    expect(menuTexts(container)).toEqual(["Personal library", "Groups", "Engineering", "Commons", "New group…"]);
    click(button(container, "CommonsPublic"));
    expect(seen).toEqual([{ kind: "group", groupId: "g-pub" }]);
    expect(container.querySelector(".ws-destination-menu")).toBeNull();
    expect(trigger(container).dataset.public).toBe("true");
    expect(trigger(container).textContent).toBe("Add toCommons");
  });

  it("signed out offers only the library and the sign-in note", () => {
    const { container } = render(<Picker start={{ kind: "personal" }} signedIn={false} seen={[]} />);
    click(trigger(container));
    expect(menuTexts(container)).toEqual(["Personal library", "Sign in to add skills to a group."]);
  });

  it("reads Choose group for a group that is no longer editable", () => {
    const { container } = render(<Picker start={{ kind: "group", groupId: "g-gone" }} seen={[]} />);
    expect(trigger(container).textContent).toBe("Add toChoose group");
  });

  it("selects a new group as it is typed, keeps the last non-blank name, and trims on Done", () => {
    const seen: ImportDestination[] = [];
    const { container } = render(<Picker start={{ kind: "personal" }} seen={seen} />);
    click(trigger(container));
    click(button(container, "New group…"));
    expect(nameField(container).value).toBe("Found skills");
    expect(document.activeElement).toBe(nameField(container));
    typeValue(nameField(container), " Platform");
    typeValue(nameField(container), "   ");
    expect(seen).toEqual([{ kind: "new-group", name: " Platform", visibility: "private" }]);
    expect(button(container, "Done").disabled).toBe(true);
    expect(trigger(container).textContent).toBe("Add toPlatform (New)");
    typeValue(nameField(container), " Platform  ");
    click(container.querySelector('[role="radio"][aria-checked="false"]')!);
    expect(seen.at(-1)).toEqual({ kind: "new-group", name: " Platform  ", visibility: "public" });
    click(button(container, "Done"));
    expect(seen.at(-1)).toEqual({ kind: "new-group", name: "Platform", visibility: "public" });
    expect(container.querySelector(".ws-destination-menu")).toBeNull();
    // Opening again on a new group shows the form with its name and visibility.
    click(trigger(container));
    expect(nameField(container).value).toBe("Platform");
    expect(container.querySelector('[role="radio"][aria-checked="true"]')!.textContent).toBe("Public");
  });

  it("closes on Escape and on a press outside; does nothing while disabled", () => {
    const { container } = render(<Picker start={{ kind: "personal" }} seen={[]} />);
    click(trigger(container));
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(container.querySelector(".ws-destination-menu")).toBeNull();
    click(trigger(container));
    mouseDown(document.body);
    expect(container.querySelector(".ws-destination-menu")).toBeNull();

    const disabled = render(
      <DestinationPicker destination={{ kind: "personal" }} onChange={() => {}} editableGroups={groups} signedIn canManageGroups disabled />,
    );
    click(trigger(disabled.container));
    expect(disabled.container.querySelector(".ws-destination-menu")).toBeNull();
  });
});

describe("GrantPrompt", () => {
  const base = {
    editableGroups: groups,
    signedIn: true,
    hasGroupEditGrant: false,
    hasGroupManageGrant: false,
    count: 1,
    mode: "import" as const,
  };

  it("asks for group creation first, waits, and cancels", () => {
    const onRequestGrant = vi.fn();
    const onCancel = vi.fn();
    const destination: ImportDestination = { kind: "new-group", name: "Platform", visibility: "public" };
    const view = render(<GrantPrompt {...base} destination={destination} onRequestGrant={onRequestGrant} onCancel={onCancel} />);
    expect(view.container.querySelector('[role="status"]')!.textContent).toContain(
      "Approve group creation in your browser once to create groups from the app.",
    );
    expect(view.container.querySelector('[role="note"]')!.textContent).toBe(
      "Platform will be created as a public group. Anyone on corvane.app can view and install this skill.",
    );
    click(button(view.container, "Allow in browser…"));
    expect(onRequestGrant).toHaveBeenCalledWith("groupManagement");
    view.rerender(<GrantPrompt {...base} destination={destination} waiting onRequestGrant={onRequestGrant} onCancel={onCancel} />);
    expect(button(view.container, "Waiting for approval…").disabled).toBe(true);
    click(button(view.container, "Cancel"));
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.rerender(<GrantPrompt {...base} hasGroupManageGrant destination={destination} onRequestGrant={onRequestGrant} />);
    expect(view.container.textContent).toContain("Approve group editing in your browser once to add skills directly to a group.");
  });

  it("shows nothing without a grant to ask for or a public warning", () => {
    const { container } = render(
      <GrantPrompt {...base} hasGroupEditGrant destination={{ kind: "group", groupId: "g-eng" }} onRequestGrant={() => {}} />,
    );
    expect(container.innerHTML).toBe("");
    const signedOut = render(<GrantPrompt {...base} signedIn={false} destination={{ kind: "group", groupId: "g-eng" }} onRequestGrant={() => {}} />);
    expect(signedOut.container.innerHTML).toBe("");
  });
});

describe("SensitiveConsent", () => {
  const finding = (path: string, extra: Partial<SensitiveFinding> = {}): SensitiveFinding => ({ path, ...extra });

  it("lists three findings and counts the rest", () => {
    const findings = [
      finding(".env", { line: 2, label: "AWS access key", redacted: "AKIA••••" }),
      finding("notes.md", { summary: "Private key" }),
      finding("config.json", { line: 9, skillName: "deploy" }),
      finding("more.txt"),
    ];
    const { container } = render(<SensitiveConsent findings={findings} consent={false} onConsentChange={() => {}} required={false} />);
    expect(container.querySelector("strong")!.textContent).toBe("Possible secret detected (4 findings)");
    expect([...container.querySelectorAll("li")].map((item) => item.textContent)).toEqual([
      ".env:2 looks like AWS access key (AKIA••••)",
      "notes.md looks like Private key",
      "deploy/config.json:9 looks like a key or secret",
      "and 1 more finding",
    ]);
    expect(container.querySelector("input")).toBeNull();
  });

  it("asks for consent when required and reports each change", () => {
    const onConsentChange = vi.fn();
    const view = render(<SensitiveConsent findings={[finding("a")]} consent={false} onConsentChange={onConsentChange} required />);
    expect(view.container.querySelector("strong")!.textContent).toBe("Possible secret detected (1 finding)");
    click(view.container.querySelector("input")!);
    expect(onConsentChange).toHaveBeenCalledWith(true);
    view.rerender(<SensitiveConsent findings={[]} consent onConsentChange={onConsentChange} required />);
    expect(view.container.innerHTML).toBe("");
  });
});
