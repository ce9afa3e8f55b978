// The add-skill page's destination: the personal library or a group the user
// may add to, a group this page just created counted among those until the
// snapshot shows it, the fall back to the personal library, the summary of
// where the skills go and the names already taken there.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { FollowedGroup } from "../shell/snapshot";
import { useLatest } from "../shell/useBridge";
import { describeDestination, groupsUserCanEdit, takenNames } from "./importModel";
import type { ImportDestination } from "./importModel";
import type { AddSkillWizardProps } from "./addSkillFlow";

export function useImportDestination(props: AddSkillWizardProps) {
  const latest = useLatest(props);
  const form = props.session.state;
  const { update } = props.session;
  // A group this page just created counts as one the user may add to until a
  // snapshot loaded after its creation is in, so that a retry adds to it rather
  // than falling back to the personal library while the snapshot lacks it.
  const [createdGroup, setCreatedGroup] = useState<{ group: FollowedGroup; groups: readonly FollowedGroup[] } | null>(null);
  const createdGroupShown = createdGroup !== null && createdGroup.groups === props.groups ? createdGroup.group : null;
  const editableGroups = useMemo(() => {
    const groups = groupsUserCanEdit(props.groups);
    return createdGroupShown && !groups.some((group) => group.groupId === createdGroupShown.groupId) ? [...groups, createdGroupShown] : groups;
  }, [props.groups, createdGroupShown]);
  const editable = useLatest(editableGroups);

  const setDestination = useCallback((destination: ImportDestination) => update({ destination }), [update]);
  /** Takes a destination change, noting a new group that was just created for it. */
  const setDestinationFromResolve = useCallback(
    (destination: ImportDestination) => {
      const previous = latest.current.session.state.destination;
      if (previous.kind === "new-group" && destination.kind === "group") {
        const group: FollowedGroup = {
          groupId: destination.groupId,
          name: previous.name.trim(),
          visibility: previous.visibility,
          role: "owner",
          skills: [],
        };
        setCreatedGroup({ group, groups: latest.current.groups });
      }
      update({ destination });
    },
    [update, latest],
  );
  // The destination guard: signed out, only the personal library; a group only while the user may add to it.
  useEffect(() => {
    const destination = form.destination;
    if (destination.kind === "personal") return;
    const fallsBack =
      !props.signedIn ||
      (destination.kind === "group" && !editableGroups.some((group) => group.groupId === destination.groupId));
    if (fallsBack) update({ destination: { kind: "personal" } });
  }, [form.destination, props.signedIn, editableGroups, update]);

  const summaryFor = useCallback(
    (count: number, mode: "create" | "import", singleName?: string | null) =>
      describeDestination({
        destination: latest.current.session.state.destination,
        editableGroups: editable.current,
        signedIn: latest.current.signedIn,
        hasGroupEditGrant: latest.current.hasGroupEditGrant,
        hasGroupManageGrant: latest.current.hasGroupManageGrant,
        count,
        mode,
        singleName,
      }),
    [latest, editable],
  );
  const taken = useMemo(
    () => takenNames(form.destination, props.personalSkills, editableGroups),
    [form.destination, props.personalSkills, editableGroups],
  );
  const takenRef = useLatest(taken);
  const collides = useCallback((slug: string) => slug !== "" && takenRef.current.has(slug), [takenRef]);
  return { editableGroups, setDestination, setDestinationFromResolve, summaryFor, taken, collides };
}
