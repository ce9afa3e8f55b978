// `corvane://` links: the signed-in return from the browser, and the two
// links that open a shared skill in the add-skill flow.

export type DeepLink =
  | { kind: "signed-in" }
  | { kind: "github-skill"; link: string }
  | { kind: "hosted-skill"; publicationId: string; releaseId: string };

const scheme = "corvane://";

export function parseDeepLink(text: string): DeepLink | undefined {
  const link = text.trim();
  if (link.slice(0, scheme.length).toLowerCase() !== scheme) return undefined;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return undefined;
  }
  const query = url.searchParams;
  switch (url.host.toLowerCase()) {
    case "signed-in":
      return { kind: "signed-in" };
    case "skill":
      return query.get("repository") ? { kind: "github-skill", link } : undefined;
    case "hosted-skill": {
      const publicationId = (query.get("publicationId") ?? "").trim();
      const releaseId = (query.get("releaseId") ?? "").trim();
      return query.get("v") === "1" && publicationId !== "" && releaseId !== ""
        ? { kind: "hosted-skill", publicationId, releaseId }
        : undefined;
    }
    default:
      return undefined;
  }
}
