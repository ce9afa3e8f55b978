// The words of the settings page's "Library setup" row, and whether its fix
// applies: pure, read from the engine's setup check.
import type { SetupFinding, SetupHealth } from "../shell/accountTypes";

function findingsOf(health: SetupHealth): SetupFinding[] {
  return (Array.isArray(health.findings) ? health.findings : []).filter(
    (finding): finding is SetupFinding => typeof finding === "object" && finding !== null,
  );
}

/** The links that lead nowhere at one place, by name, as the check found them. */
function brokenLinksAt(health: SetupHealth, location: string): string[] {
  return findingsOf(health)
    .filter((finding) => finding.kind === "brokenLinks" && finding.location === location)
    .flatMap((finding) => (Array.isArray(finding.links) ? finding.links.filter((link) => typeof link === "string") : []));
}

/**
 * "Healthy" or "Needs attention", then the places: every place checked, but when
 * some are known to be at fault only those, each with what is wrong there and the
 * skills whose links lead nowhere, rather than every folder as if each had a fault.
 */
export function setupHealthDetail(health: SetupHealth): string {
  const locations = health.locations ?? [];
  const faulty = health.healthy ? [] : locations.filter((location) => location.healthy === false);
  const names = (faulty.length > 0 ? faulty : locations)
    .map((location) => {
      if (faulty.length === 0 || !location.detail) return location.name;
      const links = brokenLinksAt(health, location.name);
      return `${location.name}: ${location.detail}${links.length > 0 ? ` (${links.join(", ")})` : ""}`;
    })
    .join(", ");
  return `${health.healthy ? "Healthy" : "Needs attention"}${names ? ` · ${names}` : ""}`;
}

/** Whether the check found links that lead nowhere, which the repair mends. */
export function linksNeedRepair(health: SetupHealth | null): boolean {
  return !!health && !health.healthy && findingsOf(health).some((finding) => finding.kind === "brokenLinks");
}
