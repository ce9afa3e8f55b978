// What each browser approval lets one do, as the add-skill footer and the
// workspace's group editing offer word it.
import type { ImportGrant } from "./importModel";

export const grantTexts: Record<ImportGrant, string> = {
  groupManagement: "Approve group creation in your browser once to create groups from the app.",
  groupEditing: "Approve group editing in your browser once to add skills directly to a group.",
};
