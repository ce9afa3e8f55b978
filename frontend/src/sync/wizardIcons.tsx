// The line icons of the add-skill page and its destination controls: 16-unit
// drawings in the current text colour, hidden from assistive technology.
import type { ReactNode } from "react";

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

export const PersonIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="5.5" r="2.6" />
    <path d="M3 13.5c.6-2.6 2.6-4 5-4s4.4 1.4 5 4" />
  </Icon>
);

export const GlobeIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <circle cx="8" cy="8" r="6" />
    <path d="M2 8h12M8 2c1.7 1.7 2.5 3.7 2.5 6S9.7 12.3 8 14C6.3 12.3 5.5 10.3 5.5 8S6.3 3.7 8 2z" />
  </Icon>
);

export const LockIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <rect x="3.5" y="7" width="9" height="6.5" rx="1.2" />
    <path d="M5.5 7V5.2a2.5 2.5 0 0 1 5 0V7" />
  </Icon>
);

export const PlusIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <path d="M8 3v10M3 8h10" />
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

export const FolderIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <path d="M2 4.2c0-.5.4-.9.9-.9h3l1.4 1.5h5.8c.5 0 .9.4.9.9v6.6c0 .5-.4.9-.9.9H2.9a.9.9 0 0 1-.9-.9z" />
  </Icon>
);

export const WarningIcon = ({ size = 13 }: IconProps) => (
  <Icon size={size}>
    <path d="M8 2.2l6.2 11H1.8z" />
    <path d="M8 6.5v3M8 11.4v.1" />
  </Icon>
);
