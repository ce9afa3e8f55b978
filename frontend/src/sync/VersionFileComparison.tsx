// One file of a version beside the copy on this computer: the text as a diff
// or whole, images side by side (on a checkerboard when asked), and what is
// neither said in words.
import { languageLabel } from "../shell/files";
import { DiffView } from "./DiffView";
import { diffLineCounts } from "./diff";
import { fileChangeTag, fileChangeTitle, fileCompareKind, formatByteSize, imageDataUrl } from "./versionHistory";
import type { ComparedFile, VersionDocument } from "./versionHistory";

export interface Pair {
  key: string;
  path: string;
  then: VersionDocument | null;
  now: VersionDocument | null;
}

export type ImageSize = { width: number; height: number };

/** Whether a side was read whole (none counts as whole). */
export const whole = (document: VersionDocument | null) => document === null || document.complete !== false;

interface FileComparisonProps {
  file: ComparedFile;
  pair: Pair;
  thenLabel: string;
  textMode: "diff" | "full";
  onTextMode: (mode: "diff" | "full") => void;
  checkerboard: boolean;
  onToggleCheckerboard: () => void;
  imageSizes: { then?: ImageSize; now?: ImageSize };
  onImageSize: (side: "then" | "now", size: ImageSize) => void;
}

export function FileComparison({ file, pair, thenLabel, textMode, onTextMode, checkerboard, onToggleCheckerboard, imageSizes, onImageSize }: FileComparisonProps) {
  const { then, now } = pair;
  const kind = fileCompareKind(file.path, then, now);
  const format = languageLabel(file.path);

  if (kind === "image") {
    const card = (side: "then" | "now", document: VersionDocument | null, title: string, alt: string) => {
      const source = imageDataUrl(file.path, document);
      const size = imageSizes[side];
      return (
        <figure className="sv-image-card">
          <figcaption>
            <strong>{title}</strong>
            <span>
              {size ? `${size.width} × ${size.height} · ` : ""}
              {formatByteSize(document?.size)}
            </span>
          </figcaption>
          <div className={checkerboard ? "sv-image-stage sv-image-stage--checker" : "sv-image-stage"}>
            {source ? (
              <img
                src={source}
                alt={alt}
                onLoad={(event) => onImageSize(side, { width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
              />
            ) : (
              <span className="sv-muted">Image preview unavailable</span>
            )}
          </div>
        </figure>
      );
    };
    return (
      <div className="sv-file-view">
        <div className="sv-file-view-tools">
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={onToggleCheckerboard}>
            {checkerboard ? "Solid backdrop" : "Checkerboard"}
          </button>
        </div>
        <div className="sv-image-cards">
          {file.change !== "added" && card("then", then, `Then (${thenLabel})`, `${file.path} in selected version`)}
          {file.change !== "removed" && card("now", now, "Now (Current copy)", `${file.path} in current copy`)}
        </div>
      </div>
    );
  }

  const sizeRows = (note: string) => (
    <div className="sv-binary-card">
      <div className="sv-binary-head">
        <strong className="sv-file-path">{file.path}</strong>
        <span className="sv-tag">{fileChangeTag(file.change)}</span>
      </div>
      <p className="sv-muted">{note}</p>
      <dl className="sv-binary-rows">
        <dt>Selected version</dt>
        <dd>{file.change === "added" ? "Not present" : formatByteSize(then?.size ?? file.fromSize)}</dd>
        <dt>Current copy</dt>
        <dd>{file.change === "removed" ? "Removed" : formatByteSize(now?.size ?? file.toSize)}</dd>
      </dl>
    </div>
  );

  if (kind === "binary") return sizeRows(`Binary file (${format}) · text diff is not shown for binary assets.`);
  if (!whole(then) || !whole(now)) return sizeRows("Only part of this file could be read, so its text is not compared.");

  const thenText = then?.text ?? "";
  const nowText = now?.text ?? "";
  const counts = diffLineCounts(thenText, nowText);
  const differs = counts.added > 0 || counts.removed > 0;
  const fullSide = file.change === "added" ? now : then;
  return (
    <div className="sv-file-view">
      <div className="sv-file-view-tools" role="group" aria-label="File comparison mode">
        <button type="button" className="ws-pill-btn" aria-pressed={textMode === "diff"} onClick={() => onTextMode("diff")}>
          Diff
        </button>
        <button type="button" className="ws-pill-btn" aria-pressed={textMode === "full"} onClick={() => onTextMode("full")}>
          Full
        </button>
      </div>
      {textMode === "diff" ? (
        <DiffView
          beforeText={thenText}
          afterText={nowText}
          showLineNumbers
          headerLeft={`${file.path} · ${fileChangeTitle(file.path, file.change)}`}
          headerRight={differs ? `+${counts.added}  \u2212${counts.removed}` : undefined}
          emptyLabel={
            file.change === "mode" ? "File contents are identical; only the executable (+x) permission changed." : "Matches your current copy."
          }
        />
      ) : (
        <div className="sv-full" role="region" aria-label={`Full text of ${file.path}`}>
          <div className="sv-diff-head">
            <span>
              {file.path} · {format} · {file.change === "added" ? "Current copy (not in selected version)" : "Selected version"}
            </span>
            <span>{formatByteSize(fullSide?.size)}</span>
          </div>
          <pre className="sv-full-text">{fullSide?.text ?? ""}</pre>
        </div>
      )}
    </div>
  );
}
