// The workspace's commands, one registry for every way of asking for them.
// Each command has an id, what it runs, when it applies and its key. The
// palette's rows, the top bar's and the right-click menus' entries, the key
// map, the mouse buttons and the host's requests name a command id and its
// arguments; none of them holds a handler of its own. Pure: the root supplies
// the handlers of the plain commands and the state `when` reads.
import type { PendingDeleteEntry } from "../../library/DeleteConfirmations";
import type { LibrarySkill } from "../../shell/snapshot";
import type { KeyCommand } from "./keyMap";
import type { NavigationDirection, NavigationHistory } from "../navigationHistory";
import { canGoBack, canGoForward } from "../navigationHistory";
import type { WorkspaceView } from "../workspaceView";

/** Each command's arguments. A `null` skill means the selected one. */
export interface CommandArgs {
  "editor.focusLine": [line: number];
  "editor.save": [];
  /** The rendered preview of HTML and SVG, else the Markdown mode of the open file. */
  "editor.toggleMode": [];
  /** Shows the editor and switches the Markdown mode between live and raw. */
  "markdown.toggleMode": [];
  "editor.copyFile": [];
  "text.size": [step: 1 | -1 | "reset"];
  "text.larger": [];
  "text.smaller": [];
  "text.reset": [];
  "nav.go": [direction: NavigationDirection];
  "nav.back": [];
  "nav.forward": [];
  /** Back through the history when it can go back, else the editor. */
  "view.back": [];
  "view.open": [view: WorkspaceView];
  "settings.toggle": [];
  "syncView.toggle": [];
  "sidebar.toggle": [];
  "palette.toggle": [];
  "focus.toggle": [];
  "theme.cycle": [];
  "welcome.open": [];
  "sync.now": [];
  "skill.new": [];
  "skill.history": [skillId: string];
  "skill.toggleActive": [skill?: LibrarySkill];
  "skill.enroll": [skill?: LibrarySkill];
  "skill.stopSync": [skill?: LibrarySkill];
  "skill.share": [skill: LibrarySkill | null, tab: "group" | "publish"];
  "skill.rename": [skill: LibrarySkill | null];
  "skill.duplicate": [skill: LibrarySkill | null];
  "skill.remove": [skill: LibrarySkill | null];
  /** The new-file prompt, its field starting with `prefix`. */
  "file.add": [skill: LibrarySkill | null, prefix: string];
  "file.open": [path: string];
  "file.rename": [skill: LibrarySkill, path: string];
  "entry.delete": [entry: PendingDeleteEntry];
  "folder.reveal": [folder: string];
  "path.copy": [path: string];
  "group.setActive": [groupId: string, active: boolean];
}

export type CommandId = keyof CommandArgs;

export type RunCommand = <Id extends CommandId>(id: Id, ...args: CommandArgs[Id]) => void;

/** What `when` and the composed commands read of the workspace. */
export interface CommandState {
  selectedSkill: LibrarySkill | null;
  readOnly: boolean;
  activeView: WorkspaceView;
  navHistory: NavigationHistory;
}

/** The commands made of other commands, with no handler of their own. */
type ComposedId = "text.larger" | "text.smaller" | "text.reset" | "nav.back" | "nav.forward" | "settings.toggle" | "syncView.toggle";

/** The ids the root runs itself. */
export type HandledCommandId = Exclude<CommandId, ComposedId>;

interface CommandDefinition<Id extends CommandId> {
  /** Whether the command applies now; a palette row or menu entry that names it is left out when not. */
  when?: (state: CommandState, ...args: CommandArgs[Id]) => boolean;
  /** The key map's name for the key that runs it. */
  key?: KeyCommand;
  /** Its key as the interface hints it (macOS form; `keyHint` turns it into the other platforms'). */
  shortcut?: string;
  /** A command made of other commands; the others come from the root's handlers. */
  perform?: (state: CommandState, run: RunCommand, ...args: CommandArgs[Id]) => void;
}

const settingsView: WorkspaceView = { kind: "settings" };
const syncView: WorkspaceView = { kind: "sync" };

type Perform<Id extends CommandId> = NonNullable<CommandDefinition<Id>["perform"]>;
type Definitions = {
  [Id in CommandId]: CommandDefinition<Id> & (Id extends ComposedId ? { perform: Perform<Id> } : { perform?: never });
};

const definitions: Definitions = {
  "editor.focusLine": {},
  "editor.save": { key: "save", shortcut: "⌘S" },
  "editor.toggleMode": { key: "toggle-mode" },
  "markdown.toggleMode": { shortcut: "⌘E" },
  "editor.copyFile": {},
  "text.size": {},
  "text.larger": { key: "text-larger", perform: (_state, run) => run("text.size", 1) },
  "text.smaller": { key: "text-smaller", perform: (_state, run) => run("text.size", -1) },
  "text.reset": { key: "text-reset", perform: (_state, run) => run("text.size", "reset") },
  "nav.go": {},
  "nav.back": {
    key: "back",
    shortcut: "⌘[",
    when: (state) => canGoBack(state.navHistory),
    perform: (_state, run) => run("nav.go", "back"),
  },
  "nav.forward": {
    key: "forward",
    shortcut: "⌘]",
    when: (state) => canGoForward(state.navHistory),
    perform: (_state, run) => run("nav.go", "forward"),
  },
  "view.back": {},
  "view.open": {},
  "settings.toggle": {
    key: "settings",
    shortcut: "⌘,",
    perform: (state, run) => (state.activeView.kind === "settings" ? run("view.back") : run("view.open", settingsView)),
  },
  "syncView.toggle": {
    perform: (state, run) => (state.activeView.kind === "sync" ? run("view.back") : run("view.open", syncView)),
  },
  "sidebar.toggle": { key: "sidebar", shortcut: "⌘\\" },
  "palette.toggle": { key: "palette", shortcut: "⌘K" },
  "focus.toggle": {},
  "theme.cycle": {},
  "welcome.open": {},
  "sync.now": {},
  "skill.new": { key: "new-skill", shortcut: "⌘N" },
  "skill.history": {},
  "skill.toggleActive": {},
  "skill.enroll": {},
  "skill.stopSync": {},
  "skill.share": { when: (state, skill) => skill !== null || Boolean(state.selectedSkill?.cloudSkillId) },
  "skill.rename": {},
  "skill.duplicate": {},
  "skill.remove": {},
  "file.add": { when: (state, skill) => skill !== null || (state.selectedSkill !== null && !state.readOnly) },
  "file.open": {},
  "file.rename": {},
  "entry.delete": {},
  "folder.reveal": {},
  "path.copy": {},
  "group.setActive": {},
};

/** What the root runs for each plain command. */
export type CommandHandlers = { [Id in HandledCommandId]: (...args: CommandArgs[Id]) => void };

export interface CommandRegistry {
  run: RunCommand;
  applies: <Id extends CommandId>(id: Id, ...args: CommandArgs[Id]) => boolean;
  /** The key hint of a command, none for one without a key. */
  shortcut: (id: CommandId) => string | undefined;
  /** The command a key of the key map stands for. */
  commandForKey: (key: KeyCommand) => CommandId | null;
}

const byKey = new Map<KeyCommand, CommandId>(
  (Object.keys(definitions) as CommandId[]).flatMap((id) => {
    const key = definitions[id].key;
    return key ? [[key, id] as const] : [];
  }),
);

export function createCommandRegistry(handlers: CommandHandlers, state: CommandState): CommandRegistry {
  const run: RunCommand = (id, ...args) => {
    const definition = definitions[id] as CommandDefinition<typeof id>;
    if (definition.perform) definition.perform(state, run, ...args);
    else (handlers[id as HandledCommandId] as (...all: typeof args) => void)(...args);
  };
  return {
    run,
    applies: (id, ...args) => {
      const when = (definitions[id] as CommandDefinition<typeof id>).when;
      return when ? when(state, ...args) : true;
    },
    shortcut: (id) => definitions[id].shortcut,
    commandForKey: (key) => byKey.get(key) ?? null,
  };
}
