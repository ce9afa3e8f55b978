// The application's line icons: 16-unit drawings in the current text colour,
// hidden from assistive technology, shared by both windows and the features.
import type { ReactNode } from "react";
import type { FileKind } from "../shell/files";
import type { SyncIcon } from "./projection";

interface IconProps {
  size?: number;
  className?: string;
}

function Icon({ size = 14, className, strokeWidth = 1.4, children }: IconProps & { strokeWidth?: number; children: ReactNode }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

// ---- the workspace chrome ----

export const ChevronIcon = ({ open, size = 10 }: IconProps & { open: boolean }) => (
  <Icon size={size} className={open ? "ws-chevron ws-chevron--open" : "ws-chevron"}>
    <path d="M6 4l4 4-4 4" />
  </Icon>
);

export const FolderIcon = ({ open, size = 14 }: IconProps & { open: boolean }) => (
  <Icon size={size}>
    {open ? (
      <path d="M2 5V3.8c0-.4.3-.8.8-.8h3.1l1.4 1.5h5.1c.4 0 .8.3.8.8V6M1.8 6.5h12.4l-1.3 6a.8.8 0 0 1-.8.5H3.1a.8.8 0 0 1-.8-.6z" />
    ) : (
      <path d="M2 3.8c0-.4.3-.8.8-.8h3.1l1.4 1.5h5.9c.4 0 .8.3.8.8v7c0 .4-.4.7-.8.7H2.8a.8.8 0 0 1-.8-.7z" />
    )}
  </Icon>
);

const fileKindDrawings: Record<FileKind, ReactNode> = {
  skill: (
    <>
      <path d="M4 1.8h5l3 3v9.4H4z" />
      <path d="M6.2 8.6l1.3 1.3 2.4-2.6" />
    </>
  ),
  doc: (
    <>
      <path d="M4 1.8h5l3 3v9.4H4z" />
      <path d="M6 8h4M6 10.5h4M6 5.5h1.5" />
    </>
  ),
  image: (
    <>
      <rect x="2.2" y="3" width="11.6" height="10" rx="1.2" />
      <circle cx="5.8" cy="6.3" r="1.1" />
      <path d="M2.6 12l3.6-3.4 2.4 2.2 1.9-1.7 3.1 2.7" />
    </>
  ),
  script: (
    <>
      <rect x="2" y="2.8" width="12" height="10.4" rx="1.4" />
      <path d="M4.8 6.4l2 1.7-2 1.7M8.4 10.2h2.8" />
    </>
  ),
  code: <path d="M5.6 4.6L2.4 8l3.2 3.4M10.4 4.6L13.6 8l-3.2 3.4M9 3.4L7 12.6" />,
};

export const FileKindIcon = ({ kind, size = 13 }: IconProps & { kind: FileKind }) => (
  <Icon size={size} className={`ws-file-icon ws-file-icon--${kind}`}>
    {fileKindDrawings[kind]}
  </Icon>
);

export const GlobeIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6" />
    <path d="M2 8h12M8 2c1.7 1.7 2.5 3.7 2.5 6S9.7 12.3 8 14c-1.7-1.7-2.5-3.7-2.5-6S6.3 3.7 8 2z" />
  </Icon>
);

export const LockIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <rect x="3.2" y="7" width="9.6" height="6.8" rx="1.4" />
    <path d="M5.4 7V5.2a2.6 2.6 0 0 1 5.2 0V7" />
  </Icon>
);

export const PeopleIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <circle cx="6" cy="5.6" r="2.2" />
    <path d="M2.2 13c.4-2.2 1.9-3.4 3.8-3.4s3.4 1.2 3.8 3.4" />
    <path d="M10.6 3.6a2.1 2.1 0 0 1 0 4.1M11.6 9.8c1.2.4 2 1.5 2.2 3.2" />
  </Icon>
);

export const PlusIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <path d="M8 3v10M3 8h10" />
  </Icon>
);

export const GearIcon = ({ size = 15 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="2.1" />
    <path d="M8 1.8v1.6M8 12.6v1.6M14.2 8h-1.6M3.4 8H1.8M12.4 3.6l-1.1 1.1M4.7 11.3l-1.1 1.1M12.4 12.4l-1.1-1.1M4.7 4.7L3.6 3.6" />
    <circle cx="8" cy="8" r="4.6" />
  </Icon>
);

export const SearchIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <circle cx="7" cy="7" r="4.3" />
    <path d="M10.2 10.2L13.6 13.6" />
  </Icon>
);

export const SidebarIcon = ({ size = 16 }: IconProps) => (
  <Icon size={size}>
    <rect x="1.8" y="2.8" width="12.4" height="10.4" rx="1.8" />
    <path d="M6 2.8v10.4" />
  </Icon>
);

export const CommandIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <path d="M6 6h4v4H6zM6 6V4.5A1.5 1.5 0 1 0 4.5 6zM10 6V4.5A1.5 1.5 0 1 1 11.5 6zM6 10v1.5A1.5 1.5 0 1 1 4.5 10zM10 10v1.5a1.5 1.5 0 1 0 1.5-1.5z" />
  </Icon>
);

/** The toast's check mark, drawn stroke by stroke as the capsule enters. */
export const ToastCheckIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size} className="ws-toast-check">
    <circle cx="8" cy="8" r="6.3" />
    <path className="ws-toast-check-mark" d="M5.3 8.2l1.8 1.8 3.6-3.8" />
  </Icon>
);

export const SpinnerIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size} className="ws-spinner">
    <path d="M8 2a6 6 0 1 1-6 6" />
  </Icon>
);

export const CloseIcon = ({ size = 10 }: IconProps) => (
  <Icon size={size}>
    <path d="M4 4l8 8M12 4l-8 8" />
  </Icon>
);

// ---- the add-skill page and its destination controls ----

export const PersonIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="5.5" r="2.6" />
    <path d="M3 13.5c.6-2.6 2.6-4 5-4s4.4 1.4 5 4" />
  </Icon>
);

/** The destination picker's lock, drawn a touch narrower for its larger size. */
export const PickerLockIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <rect x="3.5" y="7" width="9" height="6.5" rx="1.2" />
    <path d="M5.5 7V5.2a2.5 2.5 0 0 1 5 0V7" />
  </Icon>
);

export const ChevronDownIcon = ({ size = 10 }: IconProps) => (
  <Icon size={size}>
    <path d="M4 6l4 4 4-4" />
  </Icon>
);

export const CheckIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <path d="M3.5 8.5l3 3 6-7" />
  </Icon>
);

export const WarningIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <path d="M8 2.2l6.2 11H1.8z" />
    <path d="M8 6.5v3M8 11.4v.1" />
  </Icon>
);

// ---- the import views' review reader ----

export const Chevron = ({ open }: { open: boolean }) => (
  <span className={open ? "il-chevron il-chevron--open" : "il-chevron"}>
    <Icon size={10}>
      <path d="M6 4l4 4-4 4" />
    </Icon>
  </span>
);

export const FolderGlyph = ({ open }: { open: boolean }) => (
  <Icon>
    {open ? (
      <path d="M2 5V3.8c0-.4.3-.8.8-.8h3.1l1.4 1.5h5.1c.4 0 .8.3.8.8V6M1.8 6.5h12.4l-1.3 6a.8.8 0 0 1-.8.5H3.1a.8.8 0 0 1-.8-.6z" />
    ) : (
      <path d="M1.8 4c0-.5.4-1 1-1h3.1l1.5 1.6h5.8c.5 0 1 .4 1 1v6.6c0 .5-.5 1-1 1H2.8c-.6 0-1-.5-1-1z" />
    )}
  </Icon>
);

export function FileGlyph({ kind }: { kind: FileKind }) {
  switch (kind) {
    case "code":
      return (
        <Icon>
          <path d="M5.5 4.5L2 8l3.5 3.5M10.5 4.5L14 8l-3.5 3.5" />
        </Icon>
      );
    case "script":
      return (
        <Icon>
          <path d="M2.5 3h11v10h-11zM4.5 6.5L6.5 8l-2 1.5M8 10h3" />
        </Icon>
      );
    case "image":
      return (
        <Icon>
          <path d="M2.5 3h11v10h-11zM2.5 11l3.5-3.5 3 3 2-2 2.5 2.5" />
          <circle cx="10.5" cy="5.8" r="1" />
        </Icon>
      );
    default:
      return (
        <Icon>
          <path d="M4 1.8h5.2L12.5 5v9.2H4zM9 2v3.2h3.3M6 8.2h4.5M6 10.7h4.5" />
        </Icon>
      );
  }
}

export const GitHubMark = () => (
  <svg width={14} height={14} viewBox="0 0 16 16" aria-hidden="true" focusable="false" fill="currentColor">
    <path d="M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0016 8c0-4.42-3.58-8-8-8z" />
  </svg>
);

// ---- the tray popover: a slightly heavier line ----

function PopoverIcon({ size, className, children }: IconProps & { size: number; children: ReactNode }) {
  return (
    <Icon size={size} className={className} strokeWidth={1.5}>
      {children}
    </Icon>
  );
}

export const CheckCircleIcon = ({ size = 12, className }: IconProps) => (
  <PopoverIcon size={size} className={className}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M5.2 8.2l1.9 1.9 3.7-4" />
  </PopoverIcon>
);

export const RefreshIcon = ({ size = 12, spinning = false }: IconProps & { spinning?: boolean }) => (
  <PopoverIcon size={size} className={spinning ? "icon-spin" : undefined}>
    <path d="M13.5 6.5A5.5 5.5 0 0 0 3.4 4.6M2.5 9.5a5.5 5.5 0 0 0 10.1 1.9" />
    <path d="M3.2 2v2.8H6M12.8 14v-2.8H10" />
  </PopoverIcon>
);

export const PauseIcon = ({ size = 11 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M5.5 3v10M10.5 3v10" strokeWidth={2} />
  </PopoverIcon>
);

export const PlayIcon = ({ size = 11 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M4.5 2.8v10.4L13 8z" fill="currentColor" />
  </PopoverIcon>
);

export const AlertCircleIcon = ({ size = 12 }: IconProps) => (
  <PopoverIcon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M8 4.6v4.2M8 11.2v.1" />
  </PopoverIcon>
);

export const SignalOffIcon = ({ size = 12 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M3 13v-2M6.3 13V9M9.7 13V6.5M13 13V4M2 2l12 12" />
  </PopoverIcon>
);

export const PersonCircleIcon = ({ size = 12 }: IconProps) => (
  <PopoverIcon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <circle cx="8" cy="6.5" r="2" />
    <path d="M4.4 12.4c.8-1.4 2.1-2.1 3.6-2.1s2.8.7 3.6 2.1" />
  </PopoverIcon>
);

const cloudPath = "M4.5 12.5h7a3 3 0 0 0 .3-6A4 4 0 0 0 4.2 7.1 2.7 2.7 0 0 0 4.5 12.5z";

export const CloudIcon = ({ kind, size = 13 }: IconProps & { kind: SyncIcon }) => (
  <PopoverIcon size={size}>
    <path d={cloudPath} />
    {kind === "cloud-check" && <path d="M6.3 9.6l1.2 1.1 2.3-2.4" />}
    {kind === "cloud-alert" && <path d="M8 7.6v1.8M8 11v.1" />}
    {kind === "cloud-off" && <path d="M2 2l12 12" />}
    {kind === "cloud-sync" && <circle cx="8" cy="9.6" r="1.5" />}
  </PopoverIcon>
);

export const PopoverCloseIcon = ({ size = 10 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" />
  </PopoverIcon>
);

export const PopoverGlobeIcon = ({ size = 14 }: IconProps) => (
  <PopoverIcon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M1.5 8h13M8 1.5c1.8 1.8 2.6 4 2.6 6.5S9.8 12.7 8 14.5C6.2 12.7 5.4 10.5 5.4 8S6.2 3.3 8 1.5z" />
  </PopoverIcon>
);

export const PopoverFolderIcon = ({ size = 14 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M1.8 4.2c0-.7.5-1.2 1.2-1.2h3l1.5 1.6H13c.7 0 1.2.5 1.2 1.2v6.2c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z" />
  </PopoverIcon>
);

export const WindowIcon = ({ size = 14 }: IconProps) => (
  <PopoverIcon size={size}>
    <rect x="1.8" y="2.8" width="12.4" height="10.4" rx="1.5" />
    <path d="M6 2.8v10.4" />
  </PopoverIcon>
);

export const ExternalLinkIcon = ({ size = 10 }: IconProps) => (
  <PopoverIcon size={size}>
    <path d="M6 3H3v10h10v-3M9 2.5h4.5V7M13.5 2.5L7.5 8.5" />
  </PopoverIcon>
);

export const MagnifierIcon = ({ size = 12 }: IconProps) => (
  <PopoverIcon size={size}>
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.3 10.3L14 14" />
  </PopoverIcon>
);

/** Points right; turns down by 90 degrees when expanded. */
export const PopoverChevronIcon = ({ size = 10, expanded = false }: IconProps & { expanded?: boolean }) => (
  <PopoverIcon size={size} className={expanded ? "chevron chevron-expanded" : "chevron"}>
    <path d="M6 3.5L10.5 8 6 12.5" />
  </PopoverIcon>
);

export const DashedCircleIcon = ({ size = 11 }: IconProps) => (
  <PopoverIcon size={size}>
    <circle cx="8" cy="8" r="6" strokeDasharray="2.4 2.3" />
  </PopoverIcon>
);
