// The import views' line icons: 16-unit drawings in the current text colour,
// hidden from assistive technology.
import type { ReactNode } from "react";
import type { FileKind } from "../shell/files";

function Icon({ size = 14, children }: { size?: number; children: ReactNode }) {
  return (
    <svg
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
