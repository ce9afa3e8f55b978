/** The switch that turns a followed group on or off for this computer's agents. */
export function GroupActiveSwitch(props: { name: string; active: boolean; busy: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.active}
      aria-label={`Toggle ${props.name} active`}
      className={props.active ? "switch switch-on" : "switch"}
      disabled={props.busy}
      onClick={props.onToggle}
    />
  );
}
