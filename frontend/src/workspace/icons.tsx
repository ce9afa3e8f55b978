// The workspace chrome's line icons: 16-unit drawings in the current text
// colour, hidden from assistive technology.
import type { ReactNode } from "react";
import type { FileKind } from "../shell/files";

interface IconProps {
  size?: number;
  className?: string;
}

function Icon({ size = 14, className, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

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
