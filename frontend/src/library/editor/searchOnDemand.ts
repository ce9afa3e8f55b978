// Find and replace, go to line and the selection-matching commands, whose
// package loads the first time one of their keys is pressed: nothing of it is
// needed to show or edit a document. The keys are those of the package's own
// keymap, in its order and scopes; each runs the package's command once it is
// there (at once after the first load), and the search state, highlighting
// and panel join the editor with the first command.
import { Compartment } from "@codemirror/state";
import type { Extension } from "@codemirror/state";
import type { EditorView, KeyBinding } from "@codemirror/view";

type SearchModule = typeof import("@codemirror/search");
type SearchConfig = Parameters<SearchModule["search"]>[0];
type SearchCommand =
  | "openSearchPanel"
  | "findNext"
  | "findPrevious"
  | "closeSearchPanel"
  | "selectSelectionMatches"
  | "gotoLine"
  | "selectNextOccurrence";

let loaded: SearchModule | null = null;
let loading: Promise<SearchModule> | null = null;

/** The package, loaded once; a failed load is tried again at the next key. */
function loadSearch(): Promise<SearchModule> {
  loading ??= import("@codemirror/search").then(
    (module) => (loaded = module),
    (failure: unknown) => {
      loading = null;
      throw failure;
    },
  );
  return loading;
}

/** Waits for the package once a key has started its load (for tests). */
export const searchArrival = (): Promise<unknown> => loading ?? Promise.resolve();

/** @codemirror/search's `searchKeymap`, by command name. */
const searchKeys: readonly { key: string; run: SearchCommand; shift?: SearchCommand; scope?: string; preventDefault?: boolean }[] = [
  { key: "Mod-f", run: "openSearchPanel", scope: "editor search-panel" },
  { key: "F3", run: "findNext", shift: "findPrevious", scope: "editor search-panel", preventDefault: true },
  { key: "Mod-g", run: "findNext", shift: "findPrevious", scope: "editor search-panel", preventDefault: true },
  { key: "Escape", run: "closeSearchPanel", scope: "editor search-panel" },
  { key: "Mod-Shift-l", run: "selectSelectionMatches" },
  { key: "Mod-Alt-g", run: "gotoLine" },
  { key: "Mod-d", run: "selectNextOccurrence", preventDefault: true },
];

export interface SearchOnDemand {
  /** The search state, highlighting and panel once loaded; nothing before. */
  extension: Extension;
  /** The package's search keys. */
  keymap: readonly KeyBinding[];
}

export function searchOnDemand(config: SearchConfig): SearchOnDemand {
  const slot = new Compartment();
  const none: Extension = [];
  const joined = (view: EditorView) => slot.get(view.state) !== none;

  const run = (command: SearchCommand) => (view: EditorView) => {
    if (loaded && joined(view)) return loaded[command](view);
    // Without the package no search panel is open: nothing to close.
    if (command === "closeSearchPanel") return false;
    if (loaded) {
      view.dispatch({ effects: slot.reconfigure(loaded.search(config)) });
      return loaded[command](view);
    }
    void loadSearch().then(
      (module) => {
        // An editor taken down meanwhile has nothing to search.
        if (!view.dom.isConnected) return;
        if (!joined(view)) view.dispatch({ effects: slot.reconfigure(module.search(config)) });
        module[command](view);
      },
      () => {
        // The key does nothing this time; the next press loads again.
      },
    );
    return true;
  };

  return {
    extension: slot.of(loaded ? loaded.search(config) : none),
    keymap: searchKeys.map(({ key, run: command, shift, scope, preventDefault }) => ({
      key,
      run: run(command),
      ...(shift ? { shift: run(shift) } : {}),
      ...(scope ? { scope } : {}),
      ...(preventDefault ? { preventDefault } : {}),
    })),
  };
}
