// Draws the agents' marks: our own neutral letter badges, one per agent. The
// five PNG marks and the SVG mark are written next to the agent-mark component
// and committed; run this again only to change the artwork.
import { deflateSync } from "node:zlib";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "status", "marks");
const size = 64;
const samples = 4; // per axis, for smooth edges

// Strokes of each letter, in a 64-unit box: ["line", x1, y1, x2, y2] or
// ["arc", cx, cy, r, fromDegrees, toDegrees] (clockwise on screen).
const letters = {
  C: [["arc", 32, 32, 12, 45, 315]],
  X: [
    ["line", 23, 22, 41, 42],
    ["line", 41, 22, 23, 42],
  ],
  A: [
    ["line", 21, 44, 32, 20],
    ["line", 32, 20, 43, 44],
    ["line", 25.5, 35, 38.5, 35],
  ],
  G: [
    ["arc", 32, 32, 12, 40, 335],
    ["line", 33, 33, 44, 33],
    ["line", 44, 33, 44, 39],
  ],
  H: [
    ["line", 23, 20, 23, 44],
    ["line", 41, 20, 41, 44],
    ["line", 23, 32, 41, 32],
  ],
};

const marks = [
  { file: "claude-mark.png", letter: "C", colour: [124, 92, 191], shape: "circle" },
  { file: "codex-mark.png", letter: "X", colour: [0, 0, 0], shape: "square", template: true },
  { file: "antigravity-mark.png", letter: "A", colour: [47, 111, 219], shape: "square" },
  { file: "grok-mark.png", letter: "G", colour: [58, 58, 58], shape: "circle" },
  { file: "herdr-mark.png", letter: "H", colour: [47, 143, 106], shape: "square" },
];

const strokeWidth = 6;

function distanceToSegment(px, py, x1, y1, x2, y2) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const t = Math.max(0, Math.min(1, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

function distanceToArc(px, py, cx, cy, r, from, to) {
  let angle = (Math.atan2(py - cy, px - cx) * 180) / Math.PI;
  if (angle < 0) angle += 360;
  if (angle >= from && angle <= to) return Math.abs(Math.hypot(px - cx, py - cy) - r);
  const end = (deg) => [cx + r * Math.cos((deg * Math.PI) / 180), cy + r * Math.sin((deg * Math.PI) / 180)];
  const [ax, ay] = end(from);
  const [bx, by] = end(to);
  return Math.min(Math.hypot(px - ax, py - ay), Math.hypot(px - bx, py - by));
}

function onStroke(strokes, x, y) {
  return strokes.some((s) =>
    s[0] === "line"
      ? distanceToSegment(x, y, s[1], s[2], s[3], s[4]) <= strokeWidth / 2
      : distanceToArc(x, y, s[1], s[2], s[3], s[4], s[5]) <= strokeWidth / 2,
  );
}

function inShape(shape, x, y) {
  if (shape === "circle") return Math.hypot(x - 32, y - 32) <= 31;
  const r = 14;
  const qx = Math.max(Math.abs(x - 32) - (31 - r), 0);
  const qy = Math.max(Math.abs(y - 32) - (31 - r), 0);
  return Math.hypot(qx, qy) <= r;
}

function draw({ letter, colour, shape, template }) {
  const pixels = Buffer.alloc(size * size * 4);
  const strokes = letters[letter];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let badge = 0;
      let glyph = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const px = x + (sx + 0.5) / samples;
          const py = y + (sy + 0.5) / samples;
          if (!inShape(shape, px, py)) continue;
          if (onStroke(strokes, px, py)) glyph++;
          else badge++;
        }
      }
      const total = samples * samples;
      const i = (y * size + x) * 4;
      if (template) {
        // One colour; the letter is cut out so the page can recolour the rest.
        pixels.set([0, 0, 0, Math.round((255 * badge) / total)], i);
      } else {
        const cover = badge + glyph;
        if (cover === 0) continue;
        const mix = (c) => Math.round((c * badge + 255 * glyph) / cover);
        pixels.set([mix(colour[0]), mix(colour[1]), mix(colour[2]), Math.round((255 * cover) / total)], i);
      }
    }
  }
  return pixels;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

for (const mark of marks) {
  writeFileSync(join(out, mark.file), png(draw(mark)));
}

const cursorSvg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
  <path d="M32 2 58 17v30L32 62 6 47V17z" fill="#5a5f6e"/>
  <path d="M40.5 23.5a12 12 0 1 0 0 17" fill="none" stroke="#fff" stroke-width="6" stroke-linecap="round"/>
</svg>
`;
writeFileSync(join(out, "cursor-mark.svg"), cursorSvg);
console.log(`wrote ${marks.length + 1} marks to ${out}`);
