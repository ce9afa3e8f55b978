// A fault while drawing one view stays in that view: the view shows a short
// sentence with a way to draw it again, the rest of the window keeps working,
// and the fault goes to the page's console, which the host writes to its log.
import { Component } from "react";
import type { ErrorInfo, ReactNode } from "react";

export interface ViewBoundaryProps {
  /** Names the view in the log. */
  name: string;
  /** A change of this value draws the view afresh after a fault (another skill, another page). */
  resetKey?: unknown;
  /** Drawn over the window (a dialog, a menu) rather than in the flow of the page. */
  overlay?: boolean;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

/** What the host's log gets of a fault: the view, the error and where it was drawn. */
export function reportViewFault(name: string, error: unknown, componentStack?: string | null): void {
  const detail = error instanceof Error ? (error.stack ?? `${error.name}: ${error.message}`) : String(error);
  console.error(`Corvane view "${name}" failed while drawing: ${detail}${componentStack ? `\n${componentStack}` : ""}`);
}

export class ViewBoundary extends Component<ViewBoundaryProps, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    reportViewFault(this.props.name, error, info.componentStack);
  }

  override componentDidUpdate(previous: ViewBoundaryProps): void {
    if (this.state.failed && !Object.is(previous.resetKey, this.props.resetKey)) this.setState({ failed: false });
  }

  private reload = () => this.setState({ failed: false });

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children ?? null;
    return (
      <div className={this.props.overlay ? "view-fault view-fault--overlay" : "view-fault"} role="alert">
        <p>This part of the window stopped working.</p>
        <button type="button" className="view-fault-reload" onClick={this.reload}>
          Reload
        </button>
      </div>
    );
  }
}
