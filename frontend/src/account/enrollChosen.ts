// Putting the skills ticked in the walkthrough into the account, one after the
// other: each is reviewed first, and a review with possible secrets stops the
// run there and goes to the enrolment review dialog instead. Skills put in
// before a stop or a failure stay in.
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import type { OperationReview } from "../shell/syncTypes";
import { errorText } from "../shell/errors";
import { sensitiveFindings } from "./welcomeModel";

export type EnrolmentOutcome =
  | { kind: "synced"; count: number }
  | { kind: "findings"; skill: LibrarySkill; review: OperationReview }
  | { kind: "failed"; message: string };

export async function enrollChosen(
  bridge: Pick<Bridge, "reviewEnrollSkill" | "applyOperation">,
  skills: readonly LibrarySkill[],
  onProgress: (text: string) => void,
): Promise<EnrolmentOutcome> {
  const total = skills.length;
  try {
    for (const [index, skill] of skills.entries()) {
      onProgress(`Checking ${skill.name} (${index + 1} of ${total})…`);
      const review = await bridge.reviewEnrollSkill(skill.localId || skill.id);
      if (sensitiveFindings(review).length > 0) return { kind: "findings", skill, review };
      await bridge.applyOperation({ reviewToken: review.reviewToken });
    }
  } catch (failure) {
    return { kind: "failed", message: errorText(failure) };
  }
  return { kind: "synced", count: total };
}
