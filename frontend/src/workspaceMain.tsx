// The workspace window's root: the shell and the editor; the views a person
// opens later (workspace/lazyViews.tsx) load when first shown.
import "@fontsource-variable/inter/index.css";
import "./styles/tokens.css";
import "./styles/popover.css";
import "./styles/workspace.css";
import { mountRoot } from "./shell/mountRoot";
import { WorkspaceRoot } from "./workspace/WorkspaceRoot";

mountRoot("workspace", WorkspaceRoot);
