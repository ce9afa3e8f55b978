// "Add to": the menu that chooses where new or imported skills go: the
// personal library, a group the user may add to, or a new group typed in place.
import { useEffect, useId, useRef, useState } from "react";
import type { FollowedGroup } from "../shell/snapshot";
import { destinationIsPublic, destinationTriggerLabel } from "./importModel";
import type { GroupVisibility, ImportDestination } from "./importModel";
import { CheckIcon, ChevronDownIcon, GlobeIcon, PersonIcon, PickerLockIcon, PlusIcon } from "../status/icons";
import "./addSkill.css";

export interface DestinationPickerProps {
  destination: ImportDestination;
  onChange(next: ImportDestination): void;
  editableGroups: readonly FollowedGroup[];
  suggestedGroupName?: string;
  signedIn: boolean;
  canManageGroups: boolean;
  disabled?: boolean;
  align?: "left" | "right";
  direction?: "up" | "down";
}

const newGroupNameLimit = 100;
const isBlank = (text: string) => text.trim() === "";

export function DestinationPicker({
  destination,
  onChange,
  editableGroups,
  suggestedGroupName = "",
  signedIn,
  canManageGroups,
  disabled = false,
  align = "right",
  direction = "up",
}: DestinationPickerProps) {
  const [open, setOpen] = useState(false);
  const [formShown, setFormShown] = useState(false);
  const [formName, setFormName] = useState(suggestedGroupName);
  const [formVisibility, setFormVisibility] = useState<GroupVisibility>("private");
  const rootRef = useRef<HTMLDivElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const focusName = useRef(false);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        setOpen(false);
      }
    };
    window.addEventListener("mousedown", onMouseDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("mousedown", onMouseDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open]);

  useEffect(() => {
    if (formShown && focusName.current) {
      focusName.current = false;
      nameRef.current?.focus();
    }
  }, [formShown]);

  const fillForm = () => {
    if (destination.kind === "new-group") {
      setFormName(destination.name);
      setFormVisibility(destination.visibility);
    } else {
      setFormName(suggestedGroupName);
      setFormVisibility("private");
    }
  };

  const toggle = () => {
    if (disabled) return;
    if (open) {
      setOpen(false);
      return;
    }
    fillForm();
    setFormShown(destination.kind === "new-group");
    setOpen(true);
  };

  const choose = (next: ImportDestination) => {
    onChange(next);
    setOpen(false);
  };

  const showForm = () => {
    fillForm();
    focusName.current = true;
    setFormShown(true);
  };

  const editName = (name: string) => {
    setFormName(name);
    if (!isBlank(name)) onChange({ kind: "new-group", name, visibility: formVisibility });
  };
  const switchVisibility = (visibility: GroupVisibility) => {
    setFormVisibility(visibility);
    if (!isBlank(formName)) onChange({ kind: "new-group", name: formName, visibility });
  };
  const done = () => {
    const name = formName.trim();
    if (name === "") {
      nameRef.current?.focus();
      return;
    }
    choose({ kind: "new-group", name, visibility: formVisibility });
  };

  const isPublic = destinationIsPublic(destination, editableGroups);
  const icon = destination.kind === "personal" ? <PersonIcon /> : isPublic ? <GlobeIcon size={13} /> : <PickerLockIcon />;
  const selectedGroupId = destination.kind === "group" ? destination.groupId : null;

  return (
    <div
      ref={rootRef}
      className={`ws-destination ws-destination--${align} ws-destination--${direction}`}
    >
      <button
        type="button"
        className={isPublic ? "ws-destination-trigger ws-destination-trigger--public" : "ws-destination-trigger"}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        data-public={isPublic ? "true" : undefined}
        disabled={disabled}
        onClick={toggle}
      >
        <span className="ws-destination-caption">Add to</span>
        <span className="ws-destination-icon">{icon}</span>
        <span className="ws-destination-label">{destinationTriggerLabel(destination, editableGroups)}</span>
        <ChevronDownIcon />
      </button>
      {open && (
        <div id={menuId} className="ws-destination-menu" role="menu" aria-label="Choose destination">
          <button
            type="button"
            role="menuitemradio"
            aria-checked={destination.kind === "personal"}
            className="ws-destination-item"
            onClick={() => choose({ kind: "personal" })}
          >
            <PersonIcon />
            <span className="ws-destination-item-name">Personal library</span>
            <span className="ws-destination-item-note">Yours alone</span>
            {destination.kind === "personal" && <CheckIcon />}
          </button>
          {signedIn && editableGroups.length > 0 && (
            <>
              <div className="ws-destination-separator" role="separator" />
              <div className="ws-destination-heading">Groups</div>
              <div className="ws-destination-groups">
                {editableGroups.map((group) => {
                  const selected = selectedGroupId === group.groupId;
                  const groupPublic = group.visibility === "public";
                  return (
                    <button
                      key={group.groupId}
                      type="button"
                      role="menuitemradio"
                      aria-checked={selected}
                      className="ws-destination-item"
                      onClick={() => choose({ kind: "group", groupId: group.groupId })}
                    >
                      {groupPublic ? <GlobeIcon size={13} /> : <PickerLockIcon />}
                      <span className="ws-destination-item-name">{group.name || group.groupId}</span>
                      <span className="ws-destination-item-note">{groupPublic ? "Public" : "Private"}</span>
                      {selected && <CheckIcon />}
                    </button>
                  );
                })}
              </div>
            </>
          )}
          {signedIn && canManageGroups && (
            <>
              <div className="ws-destination-separator" role="separator" />
              {formShown ? (
                <div className="ws-destination-form">
                  <input
                    ref={nameRef}
                    className="ws-field-input"
                    type="text"
                    maxLength={newGroupNameLimit}
                    placeholder="Group name"
                    aria-label="New group name"
                    value={formName}
                    onChange={(event) => editName(event.target.value)}
                    onKeyDown={(event) => {
                      if (event.key === "Enter") {
                        event.preventDefault();
                        done();
                      }
                    }}
                  />
                  <div className="ws-destination-form-row">
                    <div className="ws-segmented" role="radiogroup" aria-label="New group visibility">
                      {(["private", "public"] as const).map((visibility) => (
                        <button
                          key={visibility}
                          type="button"
                          role="radio"
                          aria-checked={formVisibility === visibility}
                          className={formVisibility === visibility ? "ws-segment ws-segment--active" : "ws-segment"}
                          onClick={() => switchVisibility(visibility)}
                        >
                          {visibility === "private" ? "Private" : "Public"}
                        </button>
                      ))}
                    </div>
                    <button type="button" className="ws-button ws-button--primary" disabled={isBlank(formName)} onClick={done}>
                      Done
                    </button>
                  </div>
                </div>
              ) : (
                <button type="button" role="menuitem" className="ws-destination-item" onClick={showForm}>
                  <PlusIcon />
                  <span className="ws-destination-item-name">New group…</span>
                </button>
              )}
            </>
          )}
          {!signedIn && (
            <>
              <div className="ws-destination-separator" role="separator" />
              <p className="ws-destination-note">Sign in to add skills to a group.</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}
