// The diff view's first paint in Chromium: a 20,000-line text with two
// far-apart edits (past the alignment limit, so the middles are shown whole:
// about 40,000 rows) against a 300-line SKILL.md with a few edits. The time runs
// from mounting the view on the two texts (the diff included) to the frame after
// the one that shows it, in a page that has drawn a small diff before; the line
// diff's own share is printed beside it.
// Builds bench/diff-page with Vite into a temporary folder.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";
const out = mkdtempSync(join(tmpdir(), "corvane-bench-diff-"));
await build({
  configFile: false,
  root: join(here, "diff-page"),
  base: "./",
  logLevel: "warn",
  plugins: [react()],
  build: { outDir: out, emptyOutDir: true, target: "es2022", reportCompressedSize: false },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
const server = createServer((request, response) => {
  let path = new URL(request.url, "http://localhost").pathname;
  if (!/^\/assets\/[\w.-]+$/.test(path)) path = "/index.html";
  try {
    const body = readFileSync(join(out, path));
    response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const lines = (count, prefix) => Array.from({ length: count }, (_, k) => `${prefix} line ${k}: keep the steps short and the checks explicit.`);
const long = lines(20_000, "long");
const longAfter = [...long];
longAfter[10] = "an edit near the top";
longAfter[19_990] = "an edit near the end";
const skill = lines(300, "skill");
const skillAfter = [...skill];
skillAfter[20] = "An edited step near the top.";
skillAfter.splice(150, 0, "A new line in the middle.", "And another.");
skillAfter.splice(280, 1);
const cases = [
  ["300-line SKILL.md, a few edits", skill.join("\n"), skillAfter.join("\n")],
  ["20,000 lines, degraded", long.join("\n"), longAfter.join("\n")],
];

const profile = mkdtempSync(join(tmpdir(), "corvane-bench-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
  viewport: { width: 960, height: 760 },
});

async function draw(before, after) {
  const page = await context.newPage();
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => typeof window.drawDiff === "function");
  // A small diff first, so the figure leaves out the page's first render (the script's cold start).
  await page.evaluate(() => window.drawDiff("a\nb", "a\nc"));
  const result = await page.evaluate(([b, a]) => window.drawDiff(b, a), [before, after]);
  await page.close();
  return result;
}

const runs = 5;
await draw(cases[0][1], cases[0][2]); // warm the browser's caches
const results = new Map(cases.map(([name]) => [name, []]));
for (let run = 0; run < runs; run++) for (const [name, before, after] of cases) results.get(name).push(await draw(before, after));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`diff view first paint in Chromium (median of ${runs}; aim for 20,000 lines: under 100 ms)`);
for (const [name] of cases) {
  const ms = median(results.get(name).map((r) => r.ms));
  const diffMs = median(results.get(name).map((r) => r.diffMs));
  const rows = results.get(name)[0].rows;
  console.log(
    `  ${name.padEnd(34)}${ms.toFixed(1).padStart(9)} ms  (the line diff alone ${diffMs.toFixed(1)} ms)  ${rows} rows in the page`,
  );
}
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
rmSync(out, { recursive: true, force: true });
