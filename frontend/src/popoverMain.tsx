// The popover window's root: the popover alone, none of the workspace.
import "@fontsource-variable/inter/index.css";
import "./styles/tokens.css";
import "./styles/popover.css";
import { mountRoot } from "./shell/mountRoot";
import { PopoverRoot } from "./popover/PopoverRoot";

mountRoot("popover", PopoverRoot);
