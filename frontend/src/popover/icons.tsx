// The popover's line icons: 16-unit drawings in the current text colour,
// hidden from assistive technology.
import type { ReactNode } from "react";
import type { SyncIcon } from "../status/projection";

interface IconProps {
  size?: number;
  className?: string;
}

function Icon({ size, className, children }: IconProps & { size: number; children: ReactNode }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const CheckCircleIcon = ({ size = 12, className }: IconProps) => (
  <Icon size={size} className={className}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M5.2 8.2l1.9 1.9 3.7-4" />
  </Icon>
);

export const RefreshIcon = ({ size = 12, spinning = false }: IconProps & { spinning?: boolean }) => (
  <Icon size={size} className={spinning ? "icon-spin" : undefined}>
    <path d="M13.5 6.5A5.5 5.5 0 0 0 3.4 4.6M2.5 9.5a5.5 5.5 0 0 0 10.1 1.9" />
    <path d="M3.2 2v2.8H6M12.8 14v-2.8H10" />
  </Icon>
);

export const PauseIcon = ({ size = 11 }: IconProps) => (
  <Icon size={size}>
    <path d="M5.5 3v10M10.5 3v10" strokeWidth={2} />
  </Icon>
);

export const PlayIcon = ({ size = 11 }: IconProps) => (
  <Icon size={size}>
    <path d="M4.5 2.8v10.4L13 8z" fill="currentColor" />
  </Icon>
);

export const AlertCircleIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M8 4.6v4.2M8 11.2v.1" />
  </Icon>
);

export const SignalOffIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <path d="M3 13v-2M6.3 13V9M9.7 13V6.5M13 13V4M2 2l12 12" />
  </Icon>
);

export const PersonCircleIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <circle cx="8" cy="6.5" r="2" />
    <path d="M4.4 12.4c.8-1.4 2.1-2.1 3.6-2.1s2.8.7 3.6 2.1" />
  </Icon>
);

const cloudPath = "M4.5 12.5h7a3 3 0 0 0 .3-6A4 4 0 0 0 4.2 7.1 2.7 2.7 0 0 0 4.5 12.5z";

export const CloudIcon = ({ kind, size = 13 }: IconProps & { kind: SyncIcon }) => (
  <Icon size={size}>
    <path d={cloudPath} />
    {kind === "cloud-check" && <path d="M6.3 9.6l1.2 1.1 2.3-2.4" />}
    {kind === "cloud-alert" && <path d="M8 7.6v1.8M8 11v.1" />}
    {kind === "cloud-off" && <path d="M2 2l12 12" />}
    {kind === "cloud-sync" && <circle cx="8" cy="9.6" r="1.5" />}
  </Icon>
);

export const CloseIcon = ({ size = 10 }: IconProps) => (
  <Icon size={size}>
    <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" />
  </Icon>
);

export const GlobeIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M1.5 8h13M8 1.5c1.8 1.8 2.6 4 2.6 6.5S9.8 12.7 8 14.5C6.2 12.7 5.4 10.5 5.4 8S6.2 3.3 8 1.5z" />
  </Icon>
);

export const FolderIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <path d="M1.8 4.2c0-.7.5-1.2 1.2-1.2h3l1.5 1.6H13c.7 0 1.2.5 1.2 1.2v6.2c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z" />
  </Icon>
);

export const WindowIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <rect x="1.8" y="2.8" width="12.4" height="10.4" rx="1.5" />
    <path d="M6 2.8v10.4" />
  </Icon>
);

export const ExternalLinkIcon = ({ size = 10 }: IconProps) => (
  <Icon size={size}>
    <path d="M6 3H3v10h10v-3M9 2.5h4.5V7M13.5 2.5L7.5 8.5" />
  </Icon>
);

export const MagnifierIcon = ({ size = 12 }: IconProps) => (
  <Icon size={size}>
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.3 10.3L14 14" />
  </Icon>
);

/** Points right; turns down by 90 degrees when expanded. */
export const ChevronIcon = ({ size = 10, expanded = false }: IconProps & { expanded?: boolean }) => (
  <Icon size={size} className={expanded ? "chevron chevron-expanded" : "chevron"}>
    <path d="M6 3.5L10.5 8 6 12.5" />
  </Icon>
);

export const DashedCircleIcon = ({ size = 11 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6" strokeDasharray="2.4 2.3" />
  </Icon>
);
