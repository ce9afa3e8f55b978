// The preview backend: answers every bridge method from the in-memory sample
// world, with replies shaped like the real commands', so both windows run in a
// plain browser. Changes last for the life of the page; methods that change
// something tell the update listeners, as `corvane://updated` would. One file
// per family of commands, over the shared context.
import type { PreviewState } from "../mode";
import type { Bridge } from "../bridgeTypes";
import { PreviewContext, systemClock } from "./context";
import type { PreviewOptions } from "./context";
import { pagePreviewWorld } from "./world";
import { accountCommands } from "./account";
import { groupsCommands } from "./groups";
import { libraryCommands } from "./library";
import { shellCommands } from "./shell";
import { syncCommands } from "./sync";
import { previewEvents } from "./events";
import { syncSampleCommands } from "./syncSamples";
import { applyImportSamples } from "./importSamples";

/** The preview bridge of one page, answering for the given sample state. */
export function createPreviewBridge(state: PreviewState, options: PreviewOptions = {}): Bridge {
  const preview = new PreviewContext(
    state,
    options.world ?? pagePreviewWorld(),
    options.clock ?? systemClock,
    options.openUrl ?? (() => {}),
    options.updateOffer ?? null,
  );
  if (options.importSamples) {
    preview.importSamples = options.importSamples;
    applyImportSamples(preview.snapshot);
  }
  return {
    isPreview: true,
    ...libraryCommands(preview),
    ...syncCommands(preview),
    ...groupsCommands(preview),
    ...accountCommands(preview),
    ...shellCommands(preview),
    ...(options.syncSamples ? syncSampleCommands(preview) : {}),
    ...previewEvents(preview),
  };
}
