import type { ServiceStatus } from "../shell/snapshot";
import { ExternalLinkIcon, PopoverFolderIcon, PopoverGlobeIcon, WindowIcon } from "../status/icons";

export interface PopoverFooterProps {
  libraryUrl: string;
  service: ServiceStatus | null;
  updatingLaunch: boolean;
  onOpenWorkspace(): void;
  onOpenWeb(url: string): void;
  onOpenSkillsFolder(): void;
  onToggleLaunchAtSignin(enabled: boolean): void;
  onQuit(): void;
}

export function PopoverFooter(props: PopoverFooterProps) {
  const service = props.service;
  const owner = service?.otherOwner ?? null;
  const installed = service?.installed === true;
  const disabled = service?.available === false || owner !== null || props.updatingLaunch;
  return (
    <footer className="popover-footer">
      <button type="button" className="menu-row" onClick={props.onOpenWorkspace}>
        <WindowIcon />
        <span>Open App</span>
      </button>
      <button type="button" className="menu-row" onClick={() => props.onOpenWeb(props.libraryUrl)}>
        <PopoverGlobeIcon />
        <span>Open Corvane website</span>
        <ExternalLinkIcon />
      </button>
      <button type="button" className="menu-row" onClick={props.onOpenSkillsFolder}>
        <PopoverFolderIcon />
        <span>Show Skills Folder</span>
      </button>
      <div className="divider" />
      <div className="footer-bar">
        <label
          className="launch-toggle"
          title={owner !== null ? `Background sync is managed by ${owner}.` : "Keep syncing when Corvane is closed"}
        >
          <button
            type="button"
            role="switch"
            aria-checked={installed}
            aria-label="Keep syncing when Corvane is closed"
            className={installed ? "switch switch-on" : "switch"}
            disabled={disabled}
            onClick={() => props.onToggleLaunchAtSignin(!installed)}
          />
          <span>{owner !== null ? `Managed by ${owner}` : "Background sync"}</span>
        </label>
        <button type="button" className="quit-button" onClick={props.onQuit}>
          Quit Corvane
        </button>
      </div>
    </footer>
  );
}
