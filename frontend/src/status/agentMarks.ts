// The agents' marks: our own letter badges. Six are files of the build; the
// others are small drawings kept inside the bundle.
import claudeMark from "./marks/claude-mark.png";
import codexMark from "./marks/codex-mark.png";
import antigravityMark from "./marks/antigravity-mark.png";
import grokMark from "./marks/grok-mark.png";
import herdrMark from "./marks/herdr-mark.png";
import cursorMark from "./marks/cursor-mark.svg";

export interface AgentMarkImage {
  src: string;
  /** Drawn in one colour and recoloured through `--template-filter`. */
  template: boolean;
}

/** A round badge with white strokes, as an inline SVG image. */
function badge(colour: string, strokes: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">` +
    `<circle cx="32" cy="32" r="31" fill="${colour}"/>` +
    `<path d="${strokes}" fill="none" stroke="#fff" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>` +
    `</svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const marks: Record<string, AgentMarkImage> = {
  claude: { src: claudeMark, template: false },
  codex: { src: codexMark, template: true },
  pi: { src: badge("#a05a2c", "M21 24h22M27 24v19M37 24v19"), template: false },
  antigravity: { src: antigravityMark, template: false },
  cursor: { src: cursorMark, template: false },
  opencode: { src: badge("#44546a", "M27 23l-8 9 8 9M37 23l8 9-8 9"), template: false },
  grok: { src: grokMark, template: false },
  t3: { src: badge("#b83280", "M21 22h22M32 22v21"), template: false },
  herdr: { src: herdrMark, template: false },
  orca: { src: badge("#1f6f8b", "M32 20a12 12 0 1 0 0.01 0"), template: false },
};

export function hasAgentMark(agentId: string): boolean {
  return Object.hasOwn(marks, agentId);
}

export function agentMarkImage(agentId: string): AgentMarkImage | undefined {
  return hasAgentMark(agentId) ? marks[agentId] : undefined;
}
