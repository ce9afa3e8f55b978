import { agentMarkImage } from "./agentMarks";

export interface AgentMarkProps {
  agentId: string;
  size?: number;
  dimmed?: boolean;
}

/** An agent's mark, hidden from assistive technology; nothing for an agent without one. */
export function AgentMark({ agentId, size = 15, dimmed = false }: AgentMarkProps) {
  const mark = agentMarkImage(agentId);
  if (!mark) return null;
  const classes = ["agent-mark"];
  if (mark.template) classes.push("agent-mark-template");
  if (dimmed) classes.push("agent-mark-dimmed");
  return <img className={classes.join(" ")} src={mark.src} width={size} height={size} alt="" draggable={false} />;
}
