// Screenshots of the preview world for checking that a style change keeps the look.
//
//   node tests/screenshots.mjs capture DIR      every preview page, light and dark, into DIR/*.png
//   node tests/screenshots.mjs compare OLD NEW  per page: how many pixels differ (all, and those by
//                                               more than 16 levels), and a DIFF image (NEW/diff/NAME.png,
//                                               strong differences red, slight ones orange) for each
//                                               page that changed
//
// Serves the built front end (dist/) on a loopback port and drives Debian's Chromium through
// playwright-core, as the browser tests do. CORVANE_SHOTS_ONLY=a,b captures only the pictures whose
// name holds one of the texts. Animations are stopped and the caret hidden, so two captures of one tree
// match pixel for pixel.
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync, inflateSync } from "node:zlib";

const dist = process.env.CORVANE_DIST ?? join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";

// ---- the pages ---------------------------------------------------------------------

const workspaceSize = { width: 1080, height: 740 };
const popoverSize = { width: 380, height: 620 };
const previewStates = ["default", "signed-out", "empty", "attention", "unavailable", "loading"];

/**
 * Waits for the Markdown editor and, where its document has a fenced block, for that block drawn as
 * one. On a busy machine the block is sometimes still drawn as plain lines after ten seconds; the
 * picture is then taken as it is, and a comparison shows the difference in that block alone.
 */
async function editor(page) {
  await page.getByRole("textbox", { name: "Skill Markdown editor" }).waitFor({ timeout: 8000 });
  await page
    .waitForFunction(
    () => {
      const view = document.querySelector(".cm-content")?.cmTile?.root?.view;
      const text = view?.state.doc.toString() ?? "";
      return !/^```/m.test(text) || document.querySelector(".cm-fenced-code-line") !== null;
    },
    undefined,
    { timeout: 10000 },
  )
    .catch(() => {});
}
const text = (page, value) => page.getByText(value, { exact: false }).first().waitFor({ timeout: 8000 });
async function addSkill(page) {
  await editor(page);
  await page.locator(".ws-new-skill").click();
  await page.getByRole("heading", { name: "Add a skill" }).waitFor({ timeout: 8000 });
}
async function palette(page, query) {
  await page.keyboard.press("Control+k");
  await page.locator(".ws-palette-input").waitFor();
  if (query !== undefined) await page.keyboard.type(query);
}
/** The add-skill page's tab, with the steps that follow on it. */
async function addTab(page, tab) {
  await addSkill(page);
  await page.getByRole("tab", { name: tab }).click();
}
/** The add-skill page's folder sample: Choose folder…, then what the review shows. */
async function chooseFolder(page, shows) {
  await addSkill(page);
  await page.getByRole("button", { name: "Choose folder…" }).click();
  if (shows) await text(page, shows);
  else await page.waitForTimeout(400);
}
/** The one-skill folder's destination menu; `pick` chooses Commons from it. */
async function folderDestination(page, pick) {
  await chooseFolder(page, "Possible secret detected (1 finding)");
  await page.getByRole("button", { name: /^Add to/ }).click();
  const commons = page.getByRole("menuitemradio", { name: /Commons/ });
  if (pick) await commons.click();
  else await commons.waitFor();
}
/** A row's context menu in the sidebar, and optionally one of its items. */
async function contextMenu(page, row, item) {
  await editor(page);
  await page.locator(row.section ? ".ws-nav-section-head" : ".ws-nav-btn", { hasText: row.name }).first().click({ button: "right" });
  if (item) await page.locator(".ws-context-menu button", { hasText: item }).click();
  else await page.locator(".ws-context-menu").waitFor();
}
async function reviewPrHistory(page) {
  await page.getByRole("button", { name: "review-pr", exact: true }).first().click();
  await page.getByRole("button", { name: "Skill actions" }).click();
  await page.getByRole("menuitem", { name: "Version history" }).click();
  await page.getByRole("region", { name: /Version history for/ }).waitFor({ timeout: 8000 });
}

const workspace = "?view=workspace&preview=default";
const folder = (name) => `${workspace}&samples=imports&folder=${name}`;

/** name, query, optional window size and the steps that bring up what is shown. */
const pages = [
  ...previewStates.map((state) => ({ name: `popover-${state}`, search: `?view=popover&preview=${state}`, size: popoverSize })),
  ...previewStates.map((state) => ({
    name: `workspace-${state}`,
    search: `?view=workspace&preview=${state}`,
    ready: state === "default" ? editor : state === "loading" ? undefined : (page) => text(page, "Preview"),
  })),
  {
    name: "popover-filter",
    search: "?view=popover&preview=default",
    size: popoverSize,
    ready: async (page) => {
      const filter = page.getByRole("searchbox").first();
      if ((await filter.count()) > 0) await filter.fill("re");
    },
  },
  { name: "palette", search: workspace, ready: async (page) => (await editor(page), palette(page, "re")) },
  { name: "context-menu", search: workspace, ready: (page) => contextMenu(page, { name: "review-pr" }) },
  {
    name: "skill-actions-menu",
    search: workspace,
    ready: async (page) => {
      await editor(page);
      await page.getByRole("button", { name: "Skill actions" }).click();
      await page.getByRole("menu", { name: "Skill actions" }).waitFor();
    },
  },
  { name: "settings", search: workspace, ready: async (page) => (await editor(page), await page.keyboard.press("Control+,"), text(page, "App updates")) },
  {
    name: "devices",
    search: workspace,
    ready: async (page) => {
      await editor(page);
      await palette(page, "Devices");
      await page.keyboard.press("Enter");
      await text(page, "Connected computers");
    },
  },
  ...["default", "signed-out", "attention"].map((state) => ({
    name: `sync-account-${state}`,
    search: `?view=workspace&preview=${state}`,
    ready: async (page) => {
      await text(page, "Preview");
      await page.locator(".ws-status-button").click();
      await page.getByRole("heading", { name: "Sync & Account" }).waitFor({ timeout: 8000 });
    },
  })),
  {
    name: "conflict-dialog",
    search: "?view=workspace&preview=attention",
    ready: async (page) => {
      await page.getByRole("button", { name: "Review (2)" }).click();
      await page.getByRole("button", { name: "Resolve", exact: true }).click();
      await page.locator(".sv-diff-row--removed").first().waitFor({ timeout: 8000 });
    },
  },
  {
    name: "history",
    search: "?view=workspace&preview",
    ready: async (page) => (await reviewPrHistory(page), page.locator(".sv-diff-row--removed").first().waitFor({ timeout: 8000 })),
  },
  { name: "history-sync-samples", search: "?view=workspace&preview&samples=sync", ready: reviewPrHistory },
  { name: "add-create", search: workspace, ready: addSkill },
  {
    name: "add-create-taken",
    search: workspace,
    ready: async (page) => {
      await addSkill(page);
      await page.getByRole("textbox", { name: "Name" }).fill("Review PR");
      await text(page, "already exists in Personal library.");
    },
  },
  {
    name: "add-github",
    search: workspace,
    ready: async (page) => {
      await addTab(page, "GitHub");
      await page.getByRole("textbox", { name: "GitHub repository or link" }).fill("https://github.com/acme/skills/tree/main/skills/triage-bug");
      await text(page, "Using acme/skills and the branch and path from this link.");
    },
  },
  {
    name: "add-github-list",
    search: workspace,
    ready: async (page) => {
      await addTab(page, "GitHub");
      await page.getByLabel("GitHub repository or link").fill("acme/skills");
      await page.getByRole("button", { name: "Preview skill" }).click();
      await text(page, "Plan a change across modules before writing code");
    },
  },
  { name: "add-community", search: workspace, ready: async (page) => (await addTab(page, "Community"), text(page, "changelog-writer")) },
  { name: "add-folder-one-skill", search: folder("one-skill"), ready: (page) => chooseFolder(page, "Possible secret detected (1 finding)") },
  { name: "add-folder-destination-menu", search: folder("one-skill"), ready: (page) => folderDestination(page, false) },
  {
    name: "add-folder-public-group",
    search: folder("one-skill"),
    ready: async (page) => (await folderDestination(page, true), text(page, "Commons is public.")),
  },
  { name: "add-folder-team-skills", search: folder("team-skills"), ready: (page) => chooseFolder(page, "8 skills") },
  { name: "add-folder-no-skills", search: folder("no-skills"), ready: (page) => chooseFolder(page) },
  {
    name: "group-page",
    search: workspace,
    ready: async (page) => (await contextMenu(page, { name: "Engineering", section: true }, "Open group settings"), text(page, "Invite someone")),
  },
  {
    name: "groups-page",
    search: workspace,
    ready: async (page) => {
      await contextMenu(page, { name: "Engineering", section: true }, "Open group settings");
      await page.getByRole("button", { name: "All groups…" }).click();
      await text(page, "Following (2)");
    },
  },
  {
    name: "share-sheet",
    search: `${workspace}&share=1&skill=skill-sql-safety`,
    ready: async (page) => page.getByRole("dialog", { name: "Share sql-safety" }).locator("h2").waitFor({ timeout: 8000 }),
  },
  {
    name: "publish-sheet",
    search: workspace,
    ready: async (page) => (await contextMenu(page, { name: "review-pr" }, "Publish on corvane.app…"), text(page, "This skill is currently published")),
  },
  {
    name: "unsaved-dialog",
    search: workspace,
    ready: async (page) => {
      await editor(page);
      await palette(page, "local scr");
      await page.locator(".ws-palette-title").first().filter({ hasText: "local-scratch" }).waitFor();
      await page.keyboard.press("Enter");
      await page.locator(".cm-content").first().click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("\nNot kept.");
      await page.getByRole("button", { name: "Go back" }).click();
      await text(page, "You have unsaved edits in SKILL.md.");
    },
  },
  {
    name: "code-file",
    search: workspace,
    ready: async (page) => {
      await editor(page);
      await page.getByRole("button", { name: "diff-summary.sh", exact: true }).click();
      await page.getByRole("textbox", { name: "Skill file editor" }).waitFor({ timeout: 8000 });
    },
  },
  { name: "update-toast", search: "?view=workspace&preview&update=2.0.0", ready: (page) => text(page, "2.0.0") },
  ...["story", "discover", "choose"].map((stage) => ({
    name: `welcome-${stage}`,
    search: `?preview&welcome=${stage}`,
    ready: (page) => page.getByRole("dialog", { name: "Welcome to Corvane" }).waitFor({ timeout: 8000 }),
  })),
];

// ---- PNG: just what Chromium writes (8-bit RGB or RGBA, not interlaced) ------------

function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) throw new Error("unsupported PNG");
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    else if (type === "IEND") break;
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
    }
    for (let x = 0; x < width; x += 1) {
      line.copy(pixels, (y * width + x) * 4, x * channels, x * channels + channels);
      if (channels === 3) pixels[(y * width + x) * 4 + 3] = 255;
    }
    previous = line;
  }
  return { width, height, pixels };
}

function encodePng({ width, height, pixels }) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y += 1) pixels.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Counts the pixels that differ; the diff image greys the old picture and marks them red. */
function comparePngs(before, after) {
  const width = Math.max(before.width, after.width);
  const height = Math.max(before.height, after.height);
  const marked = Buffer.alloc(width * height * 4);
  let differing = 0;
  let strong = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * 4;
      const inBoth = x < before.width && y < before.height && x < after.width && y < after.height;
      const i = (y * before.width + x) * 4;
      const j = (y * after.width + x) * 4;
      const same = inBoth && before.pixels.compare(after.pixels, j, j + 4, i, i + 4) === 0;
      if (same) {
        const grey = 200 + ((before.pixels[i] + before.pixels[i + 1] + before.pixels[i + 2]) / 3) * 0.2;
        marked.set([grey, grey, grey, 255], at);
      } else {
        differing += 1;
        const delta = inBoth ? Math.max(...[0, 1, 2, 3].map((k) => Math.abs(before.pixels[i + k] - after.pixels[j + k]))) : 255;
        if (delta > 16) strong += 1;
        marked.set(delta > 16 ? [230, 20, 20, 255] : [250, 160, 0, 255], at);
      }
    }
  }
  return { differing, strong, total: width * height, sizeChanged: before.width !== after.width || before.height !== after.height, diff: { width, height, pixels: marked } };
}

// ---- capture -----------------------------------------------------------------------

async function capture(outDir) {
  const { chromium } = await import("playwright-core");
  if (!existsSync(join(dist, "index.html"))) throw new Error("dist/index.html is missing: run `npm run build` first");
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png", ".svg": "image/svg+xml" };
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dist, path);
    if (path === "/" || !existsSync(file) || !file.startsWith(dist)) file = join(dist, "index.html");
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = mkdtempSync(join(tmpdir(), "corvane-shots-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--font-render-hinting=none"],
    viewport: workspaceSize,
    deviceScaleFactor: 1,
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  mkdirSync(outDir, { recursive: true });
  const only = (process.env.CORVANE_SHOTS_ONLY ?? "").split(",").filter((part) => part !== "");
  let failed = 0;
  for (const shot of pages) {
    for (const theme of ["light", "dark", "dark-chosen"]) {
      // "dark-chosen" is the Dark choice of the settings on a light system, seen on two pages.
      if (theme === "dark-chosen" && !["workspace-default", "popover-default"].includes(shot.name)) continue;
      const name = `${shot.name}.${theme}`;
      if (only.length > 0 && !only.some((part) => name.includes(part))) continue;
      const page = await context.newPage();
      const problems = [];
      page.on("pageerror", (error) => problems.push(error.message));
      try {
        await page.setViewportSize(shot.size ?? workspaceSize);
        await page.emulateMedia({ colorScheme: theme === "dark" ? "dark" : "light", reducedMotion: "reduce" });
        await page.addInitScript((chosen) => {
          localStorage.clear();
          localStorage.setItem("corvane-desktop-welcome-seen", "1");
          if (chosen) localStorage.setItem("corvane-desktop-theme", "dark");
        }, theme === "dark-chosen");
        await page.goto(`${origin}/index.html${shot.search}`);
        if (shot.ready) await shot.ready(page);
        else await page.waitForTimeout(600);
        await page.evaluate(() => document.fonts.ready);
        await page.waitForTimeout(250);
        await page.mouse.move(0, 0);
        // Some parts draw a moment after the page is ready (the editor's code blocks, marks):
        // the picture is taken once two in a row match.
        let picture = await page.screenshot({ animations: "disabled", caret: "hide" });
        for (let tries = 0; tries < 10; tries += 1) {
          await page.waitForTimeout(300);
          const again = await page.screenshot({ animations: "disabled", caret: "hide" });
          if (again.equals(picture)) break;
          picture = again;
        }
        writeFileSync(join(outDir, `${name}.png`), picture);
        console.log(`shot ${name}${problems.length ? `  (page errors: ${problems.join("; ")})` : ""}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL ${name}: ${String(error?.message ?? error).split("\n")[0]}`);
      }
      await page.close();
    }
  }
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
  console.log(`${failed === 0 ? "all captured" : `${failed} not captured`} into ${outDir}`);
  return failed === 0;
}

// ---- compare ---------------------------------------------------------------------

function compare(beforeDir, afterDir) {
  // The pictures of NEW (a capture may be a subset); a picture NEW lacks is listed as not captured.
  const names = readdirSync(afterDir).filter((n) => n.endsWith(".png")).sort();
  const missing = readdirSync(beforeDir).filter((n) => n.endsWith(".png") && !names.includes(n));
  const diffDir = join(afterDir, "diff");
  rmSync(diffDir, { recursive: true, force: true });
  let changed = 0;
  // A few pixels a level or two apart at the rounded corners of borders come and go between two
  // captures of one tree; "strong" counts only pixels that moved by more than 16 levels.
  const width = Math.max(...names.map((n) => n.length));
  for (const name of names) {
    const a = join(beforeDir, name);
    const b = join(afterDir, name);
    if (!existsSync(a)) {
      changed += 1;
      console.log(`${name.padEnd(width)}  only in ${afterDir}`);
      continue;
    }
    const result = comparePngs(decodePng(readFileSync(a)), decodePng(readFileSync(b)));
    const share = ((100 * result.differing) / result.total).toFixed(3);
    const strongShare = ((100 * result.strong) / result.total).toFixed(3);
    console.log(
      `${name.padEnd(width)}  ${String(result.differing).padStart(7)} px ${share.padStart(7)} %   strong ${String(result.strong).padStart(7)} px ${strongShare.padStart(7)} %${result.sizeChanged ? "  (size changed)" : ""}`,
    );
    if (result.differing > 0) {
      changed += 1;
      mkdirSync(diffDir, { recursive: true });
      writeFileSync(join(diffDir, name), encodePng(result.diff));
    }
  }
  if (missing.length > 0) console.log(`not captured in ${afterDir}: ${missing.length}${missing.length <= 8 ? ` (${missing.join(", ")})` : ""}`);
  console.log(changed === 0 ? `all ${names.length} pictures match` : `${changed} of ${names.length} pictures differ (marked in ${diffDir})`);
  return changed === 0;
}

const [mode, first, second] = process.argv.slice(2);
if (mode === "capture" && first) process.exit((await capture(first)) ? 0 : 1);
else if (mode === "compare" && first && second) process.exit(compare(first, second) ? 0 : 1);
else {
  console.error("usage: node tests/screenshots.mjs capture DIR | compare BEFORE_DIR AFTER_DIR");
  process.exit(2);
}
