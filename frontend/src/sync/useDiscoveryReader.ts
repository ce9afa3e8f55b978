// The reading side of a discovery list: the open skill and file, each skill's
// review fetched once on opening (a reply for a skill the user has left is
// dropped), the reads of SKILL.md and the current file, and the folded folders.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FileReadResult } from "../shell/libraryTypes";
import type { OperationReview, ReviewFile } from "../shell/syncTypes";
import { errorText } from "../shell/errors";
import { isRunnableScript, reviewedSkillMeta, sortReviewFiles } from "./importModel";
import { currentDiscovered } from "./importLists";
import { imageDataAddress, previewBody } from "./reviewPreview";
import type { PreviewBody } from "./reviewPreview";
import { skillMdOf } from "./ReviewReader";
import { useReviewReads } from "./useReviewReads";

export interface DiscoveryReaderOptions<S> {
  skills: readonly S[];
  visible: readonly S[];
  keyOf(skill: S): string;
  /** Asks the engine for a skill's review when it is opened. */
  fetchReview(skill: S): Promise<OperationReview>;
  readFile(reviewToken: string, path: string): Promise<FileReadResult>;
}

export interface DiscoveryReader<S> {
  current: S | null;
  currentKey: string | null;
  currentFile: string;
  /** Opens a skill at its SKILL.md, or at the current file with `keepFile`. */
  open(key: string, options?: { keepFile?: boolean }): void;
  openFile(path: string): void;
  reviews: ReadonlyMap<string, OperationReview>;
  reviewErrors: ReadonlyMap<string, string>;
  fetching: string | null;
  /** Skills whose review came from opening them (not from an import run). */
  reviewedByOpening: ReadonlySet<string>;
  /** Stores a review fetched elsewhere (an import run), or drops one with null. */
  storeReview(key: string, review: OperationReview | null): void;
  collapsed: ReadonlySet<string>;
  toggleFolder(path: string): void;
  /** What the document of the open skill shows. */
  document: {
    files: ReviewFile[];
    body: PreviewBody;
    skillText: string | undefined;
    meta: (fallbackName: string, fallbackDescription: string) => ReturnType<typeof reviewedSkillMeta>;
    runnable: boolean;
    imageAddress(path: string): Promise<string | null>;
  };
}

export function useDiscoveryReader<S>({ skills, visible, keyOf, fetchReview, readFile }: DiscoveryReaderOptions<S>): DiscoveryReader<S> {
  const [opened, setOpened] = useState<string | null>(null);
  const [currentFile, setCurrentFile] = useState("SKILL.md");
  const [reviews, setReviews] = useState<ReadonlyMap<string, OperationReview>>(new Map());
  const [reviewErrors, setReviewErrors] = useState<ReadonlyMap<string, string>>(new Map());
  const [fetching, setFetching] = useState<string | null>(null);
  const [reviewedByOpening, setReviewedByOpening] = useState<ReadonlySet<string>>(new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const reads = useReviewReads();

  const current = currentDiscovered(skills, visible, opened, keyOf);
  const currentKey = current === null ? null : keyOf(current);
  const shownKey = useRef<string | null>(currentKey);
  shownKey.current = currentKey;
  const inFlight = useRef(new Set<string>());
  const latestFetch = useRef(fetchReview);
  latestFetch.current = fetchReview;

  const review = currentKey === null ? undefined : reviews.get(currentKey);
  const hasError = currentKey !== null && reviewErrors.has(currentKey);

  useEffect(() => {
    if (current === null || currentKey === null || review || hasError || inFlight.current.has(currentKey)) return;
    const key = currentKey;
    inFlight.current.add(key);
    setFetching(key);
    const settle = () => {
      inFlight.current.delete(key);
      setFetching((value) => (value === key ? null : value));
    };
    latestFetch.current(current).then(
      (reply) => {
        settle();
        if (shownKey.current !== key) return;
        setReviews((map) => new Map(map).set(key, reply));
        setReviewedByOpening((set) => new Set(set).add(key));
      },
      (rejection) => {
        settle();
        if (shownKey.current !== key) return;
        setReviewErrors((map) => new Map(map).set(key, errorText(rejection)));
      },
    );
  }, [current, currentKey, review, hasError]);

  const files = review?.files ?? [];
  const sorted = sortReviewFiles(files);
  const skillMd = skillMdOf(sorted);
  const token = review?.reviewToken ?? null;
  const { ensure, readOnce } = reads;

  useEffect(() => {
    if (token === null) return;
    const paths = [...new Set([skillMd, currentFile].filter((path): path is string => path !== null))];
    ensure(paths.map((path) => ({ key: `${token}:${path}`, read: () => readFile(token, path) })));
  }, [token, skillMd, currentFile, ensure, readFile]);

  const readKey = token === null ? null : `${token}:${currentFile}`;
  const currentRead = readKey === null ? undefined : reads.reads.get(readKey);
  const readError = readKey === null ? undefined : reads.errors.get(readKey);
  const body = previewBody({
    path: currentFile,
    loading: token === null || (!currentRead && readError === undefined),
    read: currentRead,
    error: readError,
  });
  const skillText = token !== null && skillMd !== null ? reads.reads.get(`${token}:${skillMd}`)?.text : undefined;
  const entry = sorted.find((file) => file.path === currentFile);

  const imageAddress = useCallback(
    async (path: string) => {
      if (token === null) return null;
      const read = await readOnce(`${token}:${path}`, () => readFile(token, path)).catch(() => undefined);
      return imageDataAddress(path, read);
    },
    [token, readOnce, readFile],
  );

  const open = useCallback((key: string, options?: { keepFile?: boolean }) => {
    setOpened(key);
    if (options?.keepFile !== true) setCurrentFile("SKILL.md");
  }, []);

  const storeReview = useCallback((key: string, next: OperationReview | null) => {
    setReviews((map) => {
      const copy = new Map(map);
      if (next === null) copy.delete(key);
      else copy.set(key, next);
      return copy;
    });
  }, []);

  const toggleFolder = useCallback(
    (path: string) =>
      setCollapsed((previous) => {
        const next = new Set(previous);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
    [],
  );

  return {
    current,
    currentKey,
    currentFile,
    open,
    openFile: setCurrentFile,
    reviews,
    reviewErrors,
    fetching,
    reviewedByOpening,
    storeReview,
    collapsed,
    toggleFolder,
    document: {
      files: sorted,
      body: token === null && hasError ? { kind: "none" } : body,
      skillText,
      meta: (fallbackName, fallbackDescription) => reviewedSkillMeta(skillText ?? null, fallbackName, fallbackDescription),
      runnable: isRunnableScript(currentFile, entry?.executable === true || currentRead?.executable === true),
      imageAddress,
    },
  };
}
