import type { UpdateInfo } from "../shell/appTypes";
import type { AttentionItem, StatusBadge } from "../status/projection";
import { AlertCircleIcon, PopoverCloseIcon } from "../status/icons";

export interface PopoverNoticesProps {
  hostAvailable: boolean;
  hostError: string | null;
  errorMessage: string | null;
  availableUpdate: UpdateInfo | null;
  installingUpdate: boolean;
  badge: StatusBadge;
  attentionItems: AttentionItem[];
  signingIn: boolean;
  busy: boolean;
  websiteLibraryUrl: string;
  onDismissError(): void;
  onInstallUpdate(): void;
  onDismissUpdate(): void;
  onRetryHost(): void;
  onSignIn(): void;
  onCancelSignIn(): void;
  onOpenExternal(url: string): void;
}

export const unreachableEngineText = "Corvane couldn't connect to the local sync engine.";

export function attentionTitle(count: number): string {
  return count === 1 ? "1 item needs attention" : `${count} items need attention`;
}

export function PopoverNotices(props: PopoverNoticesProps) {
  const { badge, attentionItems, busy } = props;
  if (!props.hostAvailable) {
    return (
      <section className="banner-section banner-attention">
        <p className="banner-text">{props.hostError || unreachableEngineText}</p>
        <div className="banner-actions">
          <button type="button" className="button button-prominent" disabled={busy} onClick={props.onRetryHost}>
            Try Again
          </button>
          <button type="button" className="button" onClick={() => props.onOpenExternal(props.websiteLibraryUrl)}>
            Open Corvane website
          </button>
        </div>
      </section>
    );
  }
  const update = props.availableUpdate;
  return (
    <>
      {update && (
        <section className="banner-section" aria-live="polite">
          <p className="banner-text">
            {update.notes ? `Corvane ${update.version} is ready. ${update.notes}` : `Corvane ${update.version} is ready.`}
          </p>
          <div className="banner-actions">
            <button
              type="button"
              className="button button-prominent"
              disabled={props.installingUpdate}
              onClick={props.onInstallUpdate}
            >
              {props.installingUpdate ? "Installing update..." : "Install Update"}
            </button>
            {!props.installingUpdate && (
              <button type="button" className="button" aria-label="Dismiss update" onClick={props.onDismissUpdate}>
                Later
              </button>
            )}
          </div>
        </section>
      )}
      {props.errorMessage !== null && (
        <section className="banner-section banner-attention error-banner" role="alert">
          <AlertCircleIcon />
          <p className="banner-text">{props.errorMessage}</p>
          <button type="button" className="icon-button" aria-label="Dismiss message" onClick={props.onDismissError}>
            <PopoverCloseIcon />
          </button>
        </section>
      )}
      {attentionItems.length > 0 && (
        <section className="banner-section banner-attention">
          <p className="banner-title">{attentionTitle(attentionItems.length)}</p>
          {attentionItems.slice(0, 2).map((item) => (
            <p key={item.id} className="banner-text">
              {item.sentence}
            </p>
          ))}
          {attentionItems.length > 2 && <p className="banner-text">And {attentionItems.length - 2} more.</p>}
          <div className="banner-actions">
            <button
              type="button"
              className="button button-prominent"
              onClick={() => props.onOpenExternal(attentionItems[0].url ?? props.websiteLibraryUrl)}
            >
              Open Corvane website
            </button>
          </div>
        </section>
      )}
      {badge.name === null ? (
        <section className="banner-section">
          <p className="banner-text">Keep your skills the same on every computer and get updates from your groups.</p>
          <div className="banner-actions">
            <button
              type="button"
              className="button button-prominent"
              disabled={props.signingIn || busy}
              onClick={props.onSignIn}
            >
              {props.signingIn ? "Waiting for browser..." : "Sign In to Sync"}
            </button>
            {props.signingIn && (
              <>
                <span className="spinner" role="status" aria-label="Signing in" />
                <button type="button" className="button" onClick={props.onCancelSignIn}>
                  Cancel
                </button>
              </>
            )}
          </div>
        </section>
      ) : (
        badge.state === "nothingSyncing" && (
          <section className="banner-section">
            <p className="banner-text">Choose which skills to keep on your other computers.</p>
            <div className="banner-actions">
              <button
                type="button"
                className="button button-prominent"
                disabled={busy}
                onClick={() => props.onOpenExternal(props.websiteLibraryUrl)}
              >
                Choose on web
              </button>
            </div>
          </section>
        )
      )}
    </>
  );
}
