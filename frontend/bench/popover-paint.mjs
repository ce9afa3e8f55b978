// The popover's first paint with its skill list, in Chromium in host mode: a
// scripted host answers a synthetic snapshot of 500 or 5,000 skills, and the
// time is taken from the answer to the frame after the list is in the page
// (its count shown and its rows in view drawn) and, for reference, from
// navigation start, which adds the page's fixed start-up cost. The list draws
// only the rows in view, so 5,000 skills should stay within 1.5 times the
// 500-skill baseline.
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/ is missing: run `npm run build` first");
  process.exit(1);
}

const agents = ["claude", "codex", "pi", "antigravity", "cursor"];
function syntheticSnapshot(count) {
  const skills = [];
  const records = [];
  for (let i = 0; i < count; i++) {
    const name = `skill-${i}`;
    const availability = Object.fromEntries(
      agents.map((id, a) => [id, { state: (i + a) % 3 === 0 ? "off" : "on", detail: "", canChange: id !== "cursor" }]),
    );
    skills.push({
      id: `s${i}`,
      localId: `s${i}`,
      folder: `/home/me/.agents/skills/${name}`,
      name,
      summary: `What skill ${i} is for`,
      agents: ["claude"],
      managed: "none",
      cloudSkillId: i % 4 === 0 ? null : `cloud-${i}`,
      fingerprint: `fp-${i}`,
      agentAvailability: availability,
      source: null,
      active: i % 9 !== 0,
      canToggleActive: true,
    });
    if (i % 4 !== 0) records.push({ skillId: `cloud-${i}`, status: "installed", enabled: true, local: { localId: `s${i}`, root: "/home/me/.agents/skills", name } });
  }
  return {
    hostAvailable: true,
    hostError: null,
    profile: "default",
    issuer: "https://corvane.app",
    capabilities: ["sync.receive", "library.active"],
    status: {
      account: { signedIn: true, account: { displayName: "Grace Hopper" } },
      sync: { paused: false, lastCompletedAt: Date.now() - 60_000, skills: records, cloud: [], pending: [] },
    },
    library: {
      agentCatalog: agents.map((id) => ({ id, name: id, configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: `.${id}/skills` })),
      skills,
    },
    follows: { groups: [] },
    service: { available: true, installed: false, running: false, otherOwner: null },
  };
}

function hostScript({ snapshot, rows }) {
  window.__CORVANE__ = {
    label: "main",
    invoke: (command) => {
      if (command !== "load_snapshot") return Promise.resolve(null);
      window.__answered ??= performance.now();
      return Promise.resolve(snapshot);
    },
    listen: () => () => {},
  };
  const seen = () => {
    if (document.querySelector(".skills-count")?.textContent !== String(rows) || !document.querySelector(".skill-row")) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__painted = performance.now()), 0));
  };
  const observer = new MutationObserver(seen);
  document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { childList: true, subtree: true }));
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png", ".svg": "image/svg+xml" };
const server = createServer((request, response) => {
  let path = new URL(request.url, "http://localhost").pathname;
  if (!/^\/assets\/[\w.-]+$/.test(path)) path = "/index.html";
  response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
  response.end(readFileSync(join(dist, path)));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(join(tmpdir(), "corvane-bench-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
  viewport: { width: 344, height: 640 },
});

async function firstPaint(snapshot) {
  const page = await context.newPage();
  await page.addInitScript(hostScript, { snapshot, rows: snapshot.library.skills.length });
  await page.goto(`${origin}/index.html?view=popover`);
  await page.waitForFunction(() => window.__painted !== undefined, null, { timeout: 120_000 });
  const times = await page.evaluate(() => ({ list: window.__painted - window.__answered, page: window.__painted }));
  await page.close();
  return times;
}

const cases = [
  ["500 skills (baseline)", syntheticSnapshot(500)],
  ["5,000 skills", syntheticSnapshot(5_000)],
];
const runs = 5;
const times = new Map(cases.map(([name]) => [name, []]));
await firstPaint(cases[0][1]); // warm the browser's caches
for (let run = 0; run < runs; run++) for (const [name, snapshot] of cases) times.get(name).push(await firstPaint(snapshot));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const medians = (name, key) => median(times.get(name).map((t) => t[key]));
console.log(`popover first paint with the skill list (median of ${runs}; aim: 5,000 skills within 1.5x)`);
console.log(`  ${"".padEnd(24)}${"answer to paint".padStart(24)}${"navigation to paint".padStart(24)}`);
for (const [name] of cases) {
  const column = (key) => {
    const ms = medians(name, key);
    return `${ms.toFixed(1).padStart(10)} ms ${(ms / medians(cases[0][0], key)).toFixed(2).padStart(7)}x`;
  };
  console.log(`  ${name.padEnd(24)}${column("list").padStart(24)}${column("page").padStart(24)}`);
}
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
