// Browser tests: serves the built front end (dist/) on a loopback port with
// the content security policy the application sends, drives Debian's
// Chromium through playwright-core, and checks every preview state of both
// windows, the page <-> host contract in host mode, and the build's files.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { importListChecks } from "./browser-imports.mjs";
import { accountChecks } from "./browser-account.mjs";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";
const chromiumFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

let failures = 0;
let passes = 0;
// CORVANE_BROWSER_ONLY=text runs only the checks whose name holds the text.
const only = process.env.CORVANE_BROWSER_ONLY ?? "";
async function check(name, body) {
  if (only !== "" && !name.includes(only)) return;
  try {
    await body();
    passes += 1;
    console.log(`ok   ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}\n     ${String(error?.message ?? error).split("\n").join("\n     ")}`);
  }
}
function assert(condition, message) {
  if (!condition) throw new Error(message);
}

if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/index.html is missing: run `npm run build` first");
  process.exit(1);
}
if (!existsSync(executablePath)) {
  console.error(`${executablePath} is missing: install Debian's chromium (scripts/deps.sh does)`);
  process.exit(1);
}

// ---- the build's files ------------------------------------------------------

const assets = readdirSync(join(dist, "assets")).sort();
const scripts = assets.filter((name) => name.endsWith(".js"));
const manifest = JSON.parse(readFileSync(join(dist, ".vite", "manifest.json"), "utf8"));

/**
 * The scripts a window loads before its root runs: the page's entry, the
 * root's chunk it loads for that window, and what they import, transitively.
 */
function firstScripts(view, { later = false } = {}) {
  const pending = ["index.html", `src/${view}Main.tsx`];
  const seen = new Set();
  while (pending.length > 0) {
    const key = pending.pop();
    const file = manifest[key]?.file;
    assert(file !== undefined, `the manifest has no ${key}`);
    if (seen.has(file.replace(/^assets\//, ""))) continue;
    seen.add(file.replace(/^assets\//, ""));
    pending.push(...(manifest[key].imports ?? []));
    // With `later`, also what the window may load afterwards (not the other window's root).
    if (later && key !== "index.html") pending.push(...(manifest[key].dynamicImports ?? []));
  }
  return seen;
}

await check("dist holds the page, its script chunks and style sheets, seven fonts and six marks", () => {
  assert(readdirSync(dist).sort().join(",") === ".vite,assets,index.html", `dist holds ${readdirSync(dist)}`);
  const expected = [
    ...["latin", "latin-ext", "cyrillic", "cyrillic-ext", "greek", "greek-ext", "vietnamese"].map(
      (subset) => new RegExp(`^inter-${subset}-wght-normal-[\\w-]{8}\\.woff2$`),
    ),
    ...["claude", "codex", "antigravity", "grok", "herdr"].map((agent) => new RegExp(`^${agent}-mark-[\\w-]{8}\\.png$`)),
    /^cursor-mark-[\w-]{8}\.svg$/,
  ];
  for (const pattern of expected) assert(assets.filter((name) => pattern.test(name)).length === 1, `no single asset matches ${pattern}`);
  const others = assets.filter((name) => !expected.some((pattern) => pattern.test(name)));
  assert(others.every((name) => /^[\w-]+-[\w-]{8}\.(js|css)$/.test(name)), `unexpected assets: ${others.join(", ")}`);
});

await check("the page is bare: one module script, style sheets, no inline script or style, and the workspace's static first frame", () => {
  for (const page of ["index.html"]) {
    const html = readFileSync(join(dist, page), "utf8").replace(/\s+/g, " ").trim();
    const head =
      `<!doctype html> <html lang="en"> <head> <meta charset="UTF-8" /> ` +
      `<meta name="viewport" content="width=device-width, initial-scale=1.0" /> <title>Corvane</title> ` +
      `<script type="module" crossorigin src="/assets/`;
    assert(html.startsWith(head), `${page} is\n${html}`);
    assert(html.match(/<script/g).length === 1 && !/<style/.test(html), `${page} is\n${html}`);
    const rest = html.slice(head.length).replace(/^[\w.-]+\.js"><\/script> /, "");
    const root = '<div id="root"> <div class="first-paint"';
    const opening = /^(<link rel="stylesheet" crossorigin href="\/assets\/[\w.-]+\.css"> )*<\/head> <body> /;
    assert(opening.test(rest) && rest.replace(opening, "").startsWith(root), `${page} is\n${html}`);
    const body = html.slice(html.indexOf("<body>"));
    assert(!/<script|<style|\sstyle=|\son\w+=/i.test(body), `${page}'s body carries script or style:\n${body}`);
  }
});

await check("the popover loads none of the workspace; the workspace loads its later views as chunks", () => {
  const popover = firstScripts("popover");
  const workspace = firstScripts("workspace");
  for (const name of popover) {
    const code = readFileSync(join(dist, "assets", name), "utf8");
    // CodeMirror's content class and the wizard's own heading mark the editor and the add-skill views.
    for (const marker of ["cm-content", "Add a skill"]) assert(!code.includes(marker), `${name} (popover) holds "${marker}"`);
  }
  const later = scripts.filter((name) => !workspace.has(name) && !popover.has(name));
  assert(later.some((name) => name.startsWith("AddSkillWizard-")), `later chunks: ${later.join(", ")}`);
  for (const name of workspace) assert(!name.startsWith("AddSkillWizard-"), `${name} loads with the workspace`);
});

await check("the scripts carry the emoji short codes without emojilib's keyword lists", () => {
  const code = scripts.map((name) => readFileSync(join(dist, "assets", name), "utf8")).join("\n");
  // The table is two lists, short codes and their characters.
  assert(/[" ]rocket[ "]/.test(code) && code.includes("🚀"), "no short code for rocket");
  for (const keyword of ["kawaii", "fitzpatrick_scale"]) assert(!code.includes(keyword), `a script holds "${keyword}"`);
});

// ---- the page server ----------------------------------------------------------

const scriptHashes = scripts.map((name) => `'sha256-${createHash("sha256").update(readFileSync(join(dist, "assets", name))).digest("base64")}'`);
const contentSecurityPolicy = [
  "default-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost wss:",
  "img-src 'self' data:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  `script-src 'self' ${scriptHashes.join(" ")}`,
].join("; ");
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};
const server = createServer((request, response) => {
  let path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
  if (path === "/" || !/^\/(index\.html|assets\/[\w.-]+)$/.test(path)) path = "/index.html";
  const file = join(dist, path);
  const body = readFileSync(file);
  const headers = { "Content-Type": types[extname(file)] ?? "application/octet-stream" };
  if (path.endsWith(".html")) headers["Content-Security-Policy"] = contentSecurityPolicy;
  response.writeHead(200, headers);
  response.end(body);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- the browser ----------------------------------------------------------------

const profile = mkdtempSync(join(tmpdir(), "corvane-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  args: chromiumFlags,
  viewport: { width: 1080, height: 740 },
});

/** Opens a page, failing the check on any script error or policy violation. */
async function open(search, { init } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  if (init) await page.addInitScript(init.script, init.arg);
  // The checks share one browser profile, and the workspace opens the skill that was open when it
  // last ran: each check starts with none remembered, so that the first skill opens as on a first
  // run. Only the check's first load forgets it (the tab's session storage survives a reload).
  await page.addInitScript(() => {
    if (sessionStorage.getItem("corvane-check-started") === null) {
      sessionStorage.setItem("corvane-check-started", "1");
      localStorage.removeItem("corvane-desktop-last-skill");
    }
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`),
    );
  });
  // The address the window opens: the one page, and the window named by `view=`.
  await page.goto(`${origin}/index.html${search}`);
  return { page, problems };
}

/**
 * Opens `search` (with `open`'s options, when given before the body), runs
 * `body` on the page, then fails on any problem the page logged; the page
 * closes either way.
 */
async function onPage(search, options, body) {
  if (body === undefined) [options, body] = [undefined, options];
  const { page, problems } = await open(search, options);
  try {
    await body(page, problems);
    assert(problems.length === 0, problems.join("\n"));
  } finally {
    await page.close();
  }
}

/** As `onPage`, once the workspace shows the open skill's editor. */
function inWorkspace(search, options, body) {
  if (body === undefined) [options, body] = [undefined, options];
  return onPage(search, options, async (page, problems) => {
    await waitForEditor(page, "Skill Markdown editor");
    await body(page, problems);
  });
}

/** As `inWorkspace`, on the add-skill page opened from the sidebar. */
function atAddSkill(search, body) {
  return inWorkspace(search, async (page, problems) => {
    await openAddSkill(page);
    await body(page, problems);
  });
}

async function expectTexts(page, texts) {
  for (const text of texts) {
    await page.getByText(text, { exact: false }).first().waitFor({ state: "visible", timeout: 5000 });
  }
}

const states = {
  popover: {
    default: ["Up to date", "Sample · Synced 2 minutes ago", "3 skills synced · 2 groups followed", "Open App", "Quit Corvane"],
    "signed-out": ["Signed out", "Keep your skills the same on every computer and get updates from your groups.", "Sign In to Sync"],
    empty: ["Signed out", "Sign In to Sync", "Background sync"],
    attention: [
      "Needs attention",
      "2 items need attention",
      "review-pr changed on this computer and another one.",
      "team-style in Engineering changed in two places at once.",
    ],
    unavailable: ["Unavailable", "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.", "Try Again"],
  },
  workspace: {
    default: ["Up to date", "Preview", "claude-notes", "incident-notes", "Check pull requests for safety, tests, and clear diffs"],
    "signed-out": ["Signed out", "Preview", "review-pr", "local-scratch"],
    empty: ["Signed out", "Your skill library is empty", "Create a skill to start writing instructions for your AI agents."],
    attention: ["Needs attention", "review-pr changed on this computer and another one.", "Team Style"],
    unavailable: [
      "Sync engine unavailable",
      "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.",
      "Try again",
      "Unavailable",
    ],
  },
};

for (const [view, byState] of Object.entries(states)) {
  for (const [state, texts] of Object.entries(byState)) {
    await check(`${view}: preview state ${state} shows its text`, async () => {
      const { page, problems } = await open(`?view=${view}&preview=${state}`);
      await expectTexts(page, texts);
      assert(problems.length === 0, problems.join("\n"));
      await page.close();
    });
  }
}

// The popover's list in each sample state: the count and each row's label (name and summary), in order.
const popoverLists = {
  default: [
    "7",
    [
      "deploy-check, Claude, Cursor",
      "review-pr, All 5",
      "sql-safety, 3 of 5",
      "incident-notes, Claude, Antigravity",
      "team-style, All 3",
      "claude-notes, Claude",
      "local-scratch, Claude, Cursor",
    ],
  ],
  "signed-out": [
    "5",
    ["claude-notes, Claude", "deploy-check, Claude, Cursor", "local-scratch, Claude, Cursor", "review-pr, All 5", "sql-safety, 3 of 5"],
  ],
  empty: null,
  attention: [
    "8",
    [
      "deploy-check, Claude, Cursor",
      "review-pr, All 5",
      "sql-safety, 3 of 5",
      "incident-notes, Claude, Antigravity",
      "team-style, All 3",
      "claude-notes, Claude",
      "local-scratch, Claude, Cursor",
      "Team Style, Claude, Codex",
    ],
  ],
  unavailable: null,
};
const popoverList = (page) =>
  page.evaluate(() => {
    const section = document.querySelector('section[aria-label="Skills on this computer"]');
    if (!section) return null;
    const rows = [...section.querySelectorAll(".skill-row-header")].map((b) => b.getAttribute("aria-label"));
    return [section.querySelector(".skills-count").textContent, rows];
  });

for (const [state, expected] of Object.entries(popoverLists)) {
  await check(`popover: preview state ${state} lists ${expected ? `${expected[0]} skills` : "no skills"}`, async () => {
    const { page, problems } = await open(`?view=popover&preview=${state}`);
    await expectTexts(page, states.popover[state].slice(0, 1));
    // The list follows the first snapshot in the same render.
    const shown = await popoverList(page);
    assert(JSON.stringify(shown) === JSON.stringify(expected), `list: ${JSON.stringify(shown)}`);
    assert((await page.locator(".search-field").count()) === (expected && expected[1].length > 5 ? 1 : 0), "filter field");
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}

await check("popover: an agent tile switches the agent in the preview world; the filter narrows the list", () =>
  onPage("?view=popover&preview=default", async (page) => {
    await page.locator(".skill-row-header", { hasText: "review-pr" }).click();
    const pi = page.getByRole("button", { name: "review-pr, Pi: On" });
    await pi.click();
    await page.getByRole("button", { name: "review-pr, Pi: Off" }).waitFor({ timeout: 5000 });
    await page.locator('.skill-row-header[aria-label="review-pr, 4 of 5"]').waitFor({ timeout: 5000 });
    // Off and on again on this computer: the agents come back as they were.
    const active = page.getByRole("switch", { name: "review-pr active on this computer" });
    await active.click();
    await expectTexts(page, ["Inactive on this computer · files stay synced"]);
    await active.click();
    await page.getByRole("button", { name: "review-pr, Pi: Off" }).waitFor({ timeout: 5000 });
    await page.getByRole("textbox", { name: "Filter skills" }).fill("notes");
    assert(JSON.stringify((await popoverList(page))[0]) === '"2 of 7"', `count: ${JSON.stringify(await popoverList(page))}`);
    await page.getByRole("textbox", { name: "Filter skills" }).fill("migrations");
    await expectTexts(page, ["1 of 7"]);
    // The only match opens by itself.
    await page.getByRole("button", { name: "sql-safety, Claude: On" }).waitFor();
  }),
);

await check("popover: a plain browser without the preview key runs the default preview", () =>
  onPage("?view=popover", async (page) => {
    await expectTexts(page, states.popover.default);
    assert((await page.locator(".preview-stage").count()) === 1, "the preview card stage is missing");
  }),
);

await check("the page's address picks the window: only view=popover starts the popover, which fetches none of the workspace's scripts", async () => {
  const popoverScripts = firstScripts("popover", { later: true });
  const workspaceOnly = [...firstScripts("workspace")].filter((name) => !popoverScripts.has(name));
  assert(workspaceOnly.length > 0, "the workspace's first scripts are all the popover's");
  const addresses = [
    ["?view=popover&preview=default", "popover"],
    ["?view=workspace&preview=default", "workspace"],
    ["?view=&preview=default", "workspace"],
    ["?preview=default", "workspace"],
    ["?view=Popover&preview=default", "workspace"],
    ["?view=popover-x&preview=default", "workspace"],
  ];
  for (const [search, view] of addresses) {
    await onPage(search, async (page) => {
      await expectTexts(page, view === "popover" ? ["Quit Corvane"] : ["Jump to skill"]);
      await page.getByRole("textbox", { name: "Skill Markdown editor" }).waitFor({ state: view === "popover" ? "detached" : "visible", timeout: 5000 });
      const fetched = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => new URL(entry.name).pathname));
      const scripts = fetched.filter((path) => path.endsWith(".js")).map((path) => path.replace(/^\/assets\//, ""));
      const workspaceFetched = scripts.filter((name) => workspaceOnly.includes(name));
      if (view === "popover") assert(workspaceFetched.length === 0, `${search} fetched the workspace's ${workspaceFetched.join(", ")}`);
      else assert(workspaceFetched.length === workspaceOnly.length, `${search} fetched ${scripts.join(", ")}`);
      // The workspace's outline in the page is not the popover's first frame.
      if (view === "popover") assert((await page.locator(".first-paint").count()) === 0, `${search} keeps the workspace's outline`);
    });
  }
});

await check("workspace: no view value starts the workspace", async () => {
  const { page } = await open("");
  await expectTexts(page, states.workspace.default);
  await page.close();
});

for (const view of ["popover", "workspace"]) {
  await check(`${view}: the loading state stays loading`, async () => {
    const { page, problems } = await open(`?view=${view}&preview=loading`);
    const label = view === "popover" ? "Loading Corvane" : "Loading your skills";
    await page.getByRole("status", { name: label }).waitFor({ timeout: 5000 });
    await page.waitForTimeout(1200);
    assert(await page.getByRole("status", { name: label }).isVisible(), `${label} went away`);
    if (view === "workspace") await expectTexts(page, ["Connecting…"]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}

await check("popover: signing in from the signed-out preview ends signed in", async () => {
  const { page } = await open("?view=popover&preview=signed-out");
  await page.getByRole("button", { name: "Sign In to Sync" }).click();
  await expectTexts(page, ["Waiting for browser..."]);
  await expectTexts(page, ["Up to date", "Sample · Synced"]);
  await page.close();
});

await check("workspace: fonts and agent marks load from the build", () =>
  onPage("?view=workspace&preview=default", async (page) => {
    await expectTexts(page, ["Check pull requests for safety, tests, and clear diffs"]);
    await page.evaluate(() => document.fonts.ready);
    assert(await page.evaluate(() => document.fonts.check("15px 'Inter Variable'")), "Inter Variable is not loaded");
    await page.locator("img.agent-mark").first().waitFor();
    const widths = await page.locator("img.agent-mark").evaluateAll((images) =>
      Promise.all(images.map((img) => img.decode().then(() => img.naturalWidth, () => 0))),
    );
    // review-pr is used by claude, codex, pi, antigravity and cursor: files and an inline drawing.
    assert(widths.length === 5 && widths.every((width) => width > 0), `agent marks loaded: ${widths}`);
    assert((await page.locator("img.agent-mark-template").count()) === 1, "the codex mark is not a template image");
  }),
);

await check("workspace: choosing Dark sets data-theme and remembers it", async () => {
  const { page } = await open("?view=workspace&preview=default");
  await page.getByRole("button", { name: "Aa · Auto" }).click();
  await page.getByRole("dialog", { name: "Reading appearance" }).getByRole("button", { name: "Dark" }).click();
  assert((await page.evaluate(() => document.documentElement.dataset.theme)) === "dark", "data-theme is not dark");
  assert((await page.evaluate(() => localStorage.getItem("corvane-desktop-theme"))) === "dark", "theme not stored");
  await page.reload();
  await expectTexts(page, ["Aa · Dark"]);
  await page.getByRole("button", { name: "Aa · Dark" }).click();
  await page.getByRole("button", { name: "Auto" }).click();
  assert((await page.evaluate(() => document.documentElement.hasAttribute("data-theme"))) === false, "data-theme kept");
  await page.close();
});

// ---- the editor pane on the preview world ---------------------------------------

const editor = (page) => page.locator(".cm-content");
// The editor's whole text as CodeMirror holds it (the live preview hides marks
// on screen): read through the view that CodeMirror keeps on its content node.
const editorText = (page) => page.evaluate(() => document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "");
/** Waits until the editor shows a document that ends with `suffix` and holds every one of `parts`. */
async function waitForEditorText(page, suffix, parts = []) {
  await page.waitForFunction(
    ([end, inner]) => {
      const text = document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "";
      return text.endsWith(end) && inner.every((part) => text.includes(part));
    },
    [suffix, parts],
  );
}
/** Puts the caret at the end of the editor's text and types. */
async function typeAtEnd(page, text) {
  await editor(page).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}
async function openSkill(page, name) {
  await page.locator(".ws-nav-btn", { hasText: name }).click();
}
async function waitForEditor(page, label) {
  await page.getByRole("textbox", { name: label }).waitFor({ timeout: 5000 });
}
const saveButton = (page) => page.getByRole("button", { name: "Save", exact: true });

await check("workspace: Tab goes sidebar, top bar, main area, status bar, every control with its focus ring", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    // A page of plain controls, reached from a skill, so the top bar has its navigation too; opened
    // without moving the focus, so that the walk starts where a window starts, with nothing focused.
    await page.evaluate(() => document.querySelector(".ws-settings-btn").click());
    await page.locator(".ws-page-title", { hasText: "Settings" }).waitFor();
    const parts = [];
    const walk = [];
    let first = null;
    for (let step = 0; step < 200; step += 1) {
      await page.keyboard.press("Tab");
      const at = await page.evaluate(() => {
        const focused = document.activeElement;
        if (!focused || focused === document.body) return null;
        const part =
          focused.closest(".ws-sidebar-rail") || focused.matches(".ws-sidebar-pin, .ws-sidebar-resizer")
            ? "sidebar"
            : focused.closest(".ws-topbar")
              ? "top bar"
              : focused.closest(".ws-statusbar")
                ? "status bar"
                : focused.closest("main")
                  ? "main area"
                  : "elsewhere";
        const style = getComputedStyle(focused);
        const after = getComputedStyle(focused, "::after");
        const ring =
          (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) ||
          style.boxShadow !== "none" ||
          (focused.matches(".ws-sidebar-resizer") && after.backgroundColor !== "rgba(0, 0, 0, 0)");
        const name = (focused.getAttribute("aria-label") || focused.textContent || focused.tagName).trim().slice(0, 40);
        return { id: `${part}|${name}|${focused.className}`, part, name, ring: ring && focused.matches(":focus-visible") };
      });
      if (at === null) continue;
      walk.push(`${at.part}: ${at.name}${at.ring ? "" : " (no ring)"}`);
      if (first === null) first = at.id;
      else if (at.id === first) break;
      assert(at.ring, `no focus ring on ${at.part}: ${at.name}`);
      if (parts.at(-1) !== at.part) parts.push(at.part);
    }
    assert(walk[0]?.startsWith("sidebar"), `the first Tab went to ${walk[0]}`);
    assert(
      JSON.stringify(parts) === JSON.stringify(["sidebar", "top bar", "main area", "status bar"]),
      `order: ${parts.join(", ")}\n${walk.join("\n")}`,
    );
  }),
);

await check("workspace: SKILL.md edited in live mode is saved and read back", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    assert((await page.getByRole("textbox", { name: "Skill name" }).inputValue()) === "review-pr", "name field");
    // Live mode shows the body only; the block stays in the draft.
    assert(!(await editorText(page)).startsWith("---"), "live mode shows the front matter");
    await typeAtEnd(page, "\nLive line.");
    await saveButton(page).waitFor();
    assert((await page.locator(".ws-dirty-dot").count()) === 1, "no dirty dot on the open skill");
    await page.keyboard.press("Control+s");
    await saveButton(page).waitFor({ state: "detached" });
    await openSkill(page, "sql-safety");
    await page.getByRole("textbox", { name: "Skill name" }).and(page.locator('[value="sql-safety"]')).waitFor();
    await openSkill(page, "review-pr");
    await page.getByRole("textbox", { name: "Skill name" }).and(page.locator('[value="review-pr"]')).waitFor();
    await waitForEditorText(page, "\nLive line.");
  }),
);

await check("workspace: the description field writes the front matter, raw mode edits and saves the whole file", () =>
  inWorkspace("?view=workspace&preview=default&skill=skill-deploy-check", async (page) => {
    const description = page.getByRole("textbox", { name: "Skill description" });
    await description.fill("");
    await description.pressSequentially("Release checks before shipping");
    await page.keyboard.press("Control+e");
    await waitForEditor(page, "Skill Markdown source editor");
    await page.getByRole("button", { name: "Raw" }).waitFor();
    const raw = await editorText(page);
    assert(raw.startsWith("---\nname: deploy-check\ndescription: Release checks before shipping\n---"), `raw text:\n${raw}`);
    await typeAtEnd(page, "\nRaw line.");
    await saveButton(page).click();
    await saveButton(page).waitFor({ state: "detached" });
    await openSkill(page, "local-scratch");
    await page.getByRole("textbox", { name: "Skill Markdown source editor" }).waitFor();
    await openSkill(page, "deploy-check");
    await waitForEditorText(page, "\nRaw line.", ["description: Release checks before shipping"]);
    // Back to live: the header reads the saved block.
    await page.getByRole("button", { name: "Raw" }).click();
    await waitForEditor(page, "Skill Markdown editor");
    assert(
      (await description.inputValue()) === "Release checks before shipping",
      `description field: ${await description.inputValue()}`,
    );
  }),
);

await check("workspace: another file of the skill opens in code mode, saves and reads back", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    await page.getByRole("button", { name: "diff-summary.sh", exact: true }).click();
    await waitForEditor(page, "Skill file editor");
    assert((await page.locator(".cm-lineNumbers").count()) === 1, "code mode has no line numbers");
    assert((await page.locator(".ws-doc-header").count()) === 0, "properties header outside SKILL.md");
    await typeAtEnd(page, "\necho code-line");
    await page.keyboard.press("Control+s");
    await saveButton(page).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "checklist.md" }).click();
    await waitForEditor(page, "Skill Markdown editor");
    await page.getByRole("button", { name: "diff-summary.sh", exact: true }).click();
    await waitForEditor(page, "Skill file editor");
    await waitForEditorText(page, "\necho code-line");
  }),
);

await check("workspace: leaving unsaved edits asks first; Stay keeps them, Save & continue saves and switches", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    await typeAtEnd(page, "\nPending line.");
    await openSkill(page, "local-scratch");
    await expectTexts(page, ["You have unsaved edits in SKILL.md."]);
    await page.getByRole("button", { name: "Stay" }).click();
    assert((await editorText(page)).endsWith("Pending line."), "Stay lost the draft");
    await openSkill(page, "local-scratch");
    await page.getByRole("button", { name: "Save & continue" }).click();
    await page.getByRole("textbox", { name: "Skill name" }).and(page.locator('[value="local-scratch"]')).waitFor();
    await openSkill(page, "review-pr");
    await waitForEditorText(page, "\nPending line.");
  }),
);

await check("workspace: a name typed right after Ctrl+N lands whole in the new skill's name field", () =>
  onPage("?view=workspace&preview=empty", async (page) => {
    await expectTexts(page, ["Your skill library is empty"]);
    await page.keyboard.press("Control+n");
    await page.keyboard.type("html-notes", { delay: 10 });
    const name = page.getByPlaceholder("review-pr");
    await name.waitFor();
    const value = await name.inputValue();
    assert(value === "html-notes", `the name field holds ${JSON.stringify(value)}`);
  }),
);

await check("workspace: a name typed while the add-skill page's script is still on its way lands whole in the name field", () =>
  onPage("?view=workspace&preview=empty", async (page) => {
    // The page's chunk is held back until the name has been typed, as on a slow machine.
    let release;
    const arrived = new Promise((resolve) => (release = resolve));
    await page.route(/\/assets\/AddSkillWizard-[\w-]+\.js$/, async (route) => {
      await arrived;
      await route.continue();
    });
    await expectTexts(page, ["Your skill library is empty"]);
    await page.keyboard.press("Control+n");
    await page.keyboard.type("html-notes", { delay: 10 });
    release();
    const name = page.getByPlaceholder("review-pr");
    await name.waitFor();
    const value = await name.inputValue();
    assert(value === "html-notes", `the name field holds ${JSON.stringify(value)}`);
  }),
);

await check("workspace: Ctrl+K finds a skill and Enter opens it; Back over unsaved edits asks first and Discard goes back", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    const nameField = (name) => page.getByRole("textbox", { name: "Skill name" }).and(page.locator(`[value="${name}"]`));
    await nameField("review-pr").waitFor();
    await page.keyboard.press("Control+k");
    const input = page.locator(".ws-palette-input");
    await input.waitFor();
    await input.pressSequentially("local scr");
    await page.locator(".ws-palette-title").first().filter({ hasText: "local-scratch" }).waitFor();
    await page.keyboard.press("Enter");
    await input.waitFor({ state: "detached" });
    await nameField("local-scratch").waitFor();
    await typeAtEnd(page, "\nNot kept.");
    const back = page.getByRole("button", { name: "Go back" });
    assert((await back.getAttribute("title")).startsWith("Back to review-pr"), `back title: ${await back.getAttribute("title")}`);
    await back.click();
    await expectTexts(page, ["You have unsaved edits in SKILL.md."]);
    assert((await editorText(page)).endsWith("Not kept."), "the move happened before the answer");
    await page.getByRole("button", { name: "Discard" }).click();
    await nameField("review-pr").waitFor();
    await openSkill(page, "local-scratch");
    await nameField("local-scratch").waitFor();
    assert(!(await editorText(page)).includes("Not kept."), "the discarded draft came back");
  }),
);

await check("workspace: a group skill opens read-only and refuses edits", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    await openSkill(page, "team-style");
    await page.locator(".ws-doc-title", { hasText: "team-style" }).waitFor();
    await expectTexts(page, ["Read-only"]);
    assert((await page.getByRole("textbox", { name: "Skill name" }).count()) === 0, "editable name on a read-only skill");
    assert((await editor(page).getAttribute("contenteditable")) === "false", "the editor takes input");
    const before = await editorText(page);
    await editor(page).click();
    await page.keyboard.type("nope");
    assert((await editorText(page)) === before, "a read-only document changed");
    assert((await saveButton(page).count()) === 0, "Save offered for a read-only document");
  }),
);

await check("workspace: agent chips switch agents through the bridge; the group collision is called out", () =>
  inWorkspace("?view=workspace&preview=attention", async (page) => {
    const pi = page.getByRole("group", { name: "Agent availability" }).getByRole("button", { name: "Pi" });
    assert((await pi.getAttribute("aria-pressed")) === "true", "Pi starts on for review-pr");
    await pi.click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".ws-agent-chip")].some((chip) => chip.textContent === "Pi" && chip.getAttribute("aria-pressed") === "false"),
    );
    await openSkill(page, "team-style");
    await expectTexts(page, [
      "Not linked to your agents yet.",
      "Your personal skill “Team Style” uses the folder name “team-style” here.",
    ]);
  }),
);

// ---- groups: the group pages and the share sheet on the preview world -------------

await check("workspace: a group's page from the sidebar menu: agents, the invite link, then the groups page creates a group", async () => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const { page, problems } = await open("?view=workspace&preview=default");
  await waitForEditor(page, "Skill Markdown editor");
  await page.locator(".ws-nav-section-head", { hasText: "Engineering" }).click({ button: "right" });
  await page.locator(".ws-context-menu button", { hasText: "Open group settings" }).click();
  await page.locator(".ws-page-title", { hasText: "Engineering" }).waitFor();
  await expectTexts(page, ["Active on this computer", "Skills in Engineering", "Invite someone"]);
  const codex = page.getByRole("switch", { name: "Toggle Codex for Engineering" });
  const before = await codex.getAttribute("aria-checked");
  await codex.click();
  await page.waitForFunction(
    (was) => document.querySelector('[aria-label="Toggle Codex for Engineering"]')?.getAttribute("aria-checked") !== was,
    before,
  );
  // "Copied" keeps the button's size, so nothing below it moves; the name is the shown label alone.
  const layout = (button) =>
    button.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const below = [...document.querySelectorAll(".ws-pref-info strong")].find((s) => s.textContent === "Create or manage groups");
      return { width: box.width, height: box.height, below: below?.getBoundingClientRect().top ?? null };
    });
  const copyButton = page.getByRole("button", { name: "Copy invite link", exact: true });
  const idle = await layout(copyButton);
  await copyButton.click();
  const copied = page.getByRole("button", { name: "Copied", exact: true });
  await copied.waitFor();
  const shown = await layout(copied);
  assert(JSON.stringify(shown) === JSON.stringify(idle), `the invite button moved: ${JSON.stringify(idle)} -> ${JSON.stringify(shown)}`);
  const first = await page.evaluate(() => navigator.clipboard.readText());
  assert(/^https:\/\/corvane\.app\/invite\//.test(first), `copied: ${first}`);
  await page.evaluate(() => navigator.clipboard.writeText(""));
  await page.getByRole("button", { name: "All groups…" }).click();
  await page.locator(".ws-page-title", { hasText: "Groups" }).waitFor();
  await expectTexts(page, ["Following (2)", "Operations"]);
  // The groups page's Invite copies the link the group page made.
  await page.getByRole("button", { name: "Invite" }).click();
  await page.getByRole("button", { name: "Copied" }).waitFor();
  assert((await page.evaluate(() => navigator.clipboard.readText())) === first, "a second invite was made");
  await page.getByPlaceholder("Engineering").fill("  Design team ");
  await page.getByRole("button", { name: "Create & follow" }).click();
  await expectTexts(page, ["Design team is ready", "Following (3)"]);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.locator(".ws-page-title", { hasText: "Design team" }).waitFor();
  await expectTexts(page, ["No skills synced yet"]);
  assert(problems.length === 0, problems.join("\n"));
  await page.close();
});

await check("workspace: a name longer than a group may have is cut with a note, and its row keeps its controls on screen", async () => {
  const { page, problems } = await open("?view=workspace&preview=default");
  try {
    await page.setViewportSize({ width: 720, height: 740 });
    await waitForEditor(page, "Skill Markdown editor");
    await page.locator(".ws-nav-section-head", { hasText: "Engineering" }).click({ button: "right" });
    await page.locator(".ws-context-menu button", { hasText: "Open group settings" }).click();
    await page.getByRole("button", { name: "All groups…" }).click();
    await page.locator(".ws-page-title", { hasText: "Groups" }).waitFor();
    const long = `Platform${"x".repeat(325)}`;
    await page.getByPlaceholder("Engineering").fill(long);
    const kept = await page.getByPlaceholder("Engineering").inputValue();
    assert(kept === long.slice(0, 100), `kept ${kept.length} characters`);
    await page.getByText("Group names can be at most 100 characters.").waitFor();
    const submit = page.getByRole("button", { name: "Create & follow" });
    // The lines its label takes: the distinct tops of the label's boxes.
    const lines = await submit.evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size;
    });
    assert(lines === 1, `the create button takes ${lines} lines`);
    await submit.click();
    await page.getByText("Following (3)").waitFor();
    const outside = await page.evaluate(() => {
      const right = document.querySelector(".ws-page").getBoundingClientRect().right;
      return [...document.querySelectorAll(".gr-group-row button")]
        .filter((button) => button.getBoundingClientRect().right > right + 0.5)
        .map((button) => `${button.textContent} at ${button.getBoundingClientRect().right} > ${right}`);
    });
    assert(outside.length === 0, `controls past the page's edge: ${outside.join("; ")}`);
    // And on the group's own page.
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.locator(".ws-page-title", { hasText: "Platformxxx" }).waitFor();
    const past = await page.evaluate(() => {
      const right = document.querySelector(".ws-page").getBoundingClientRect().right;
      return [...document.querySelectorAll(".ws-page button, .ws-page-title")]
        .filter((element) => element.getBoundingClientRect().right > right + 0.5)
        .map((element) => `${element.textContent.slice(0, 20)} at ${element.getBoundingClientRect().right} > ${right}`);
    });
    assert(past.length === 0, `on the group's page, past its edge: ${past.join("; ")}`);
    assert(problems.length === 0, problems.join("\n"));
  } finally {
    await page.close();
  }
});

await check("workspace: the share sheet moves a synced skill into a group and makes a published one private", () =>
  onPage("?view=workspace&preview=default&share=1&skill=skill-sql-safety", async (page) => {
    const sheet = page.getByRole("dialog", { name: "Share sql-safety" });
    await sheet.locator("h2", { hasText: "Move to group · sql-safety" }).waitFor();
    assert((await sheet.getByRole("combobox", { name: "Destination group" }).inputValue()) === "group-eng", "Engineering not chosen first");
    await sheet.getByRole("button", { name: "Move to group" }).click();
    await sheet.getByText("This computer’s folder now syncs with the group.").waitFor();
    await page.locator(".ws-status-capsule", { hasText: "Moved sql-safety to Engineering." }).waitFor();
    await sheet.getByRole("button", { name: "Done" }).click();
    await sheet.waitFor({ state: "detached" });

    await waitForEditor(page, "Skill Markdown editor");
    await page.locator(".ws-nav-btn", { hasText: "review-pr" }).first().click({ button: "right" });
    await page.locator(".ws-context-menu button", { hasText: "Publish on corvane.app…" }).click();
    const publish = page.getByRole("dialog", { name: "Share review-pr" });
    await publish.getByText("This skill is currently published on your public corvane.app profile.").waitFor();
    await publish.getByRole("button", { name: "Make private" }).click();
    await publish.getByText("This skill is private.", { exact: false }).waitFor();
    await page.locator(".ws-status-capsule", { hasText: "review-pr is now private." }).waitFor();
    await publish.getByRole("button", { name: "Close" }).click();
    await publish.waitFor({ state: "detached" });
  }),
);

// ---- the workspace chrome on the preview world -----------------------------------

const sectionHeads = (page) =>
  page.locator(".ws-nav-section-head").evaluateAll((heads) =>
    heads.map((head) => `${head.querySelector(".ws-nav-section-title").textContent} ${head.querySelector(".ws-nav-count").textContent}`),
  );
const currentTab = (page) => page.locator(".ws-topbar-tab").textContent();

await check("workspace: the sidebar's sections and counts in each sample state", async () => {
  const expected = {
    default: ["Synced 3", "Local only 2", "Engineering 1", "Operations 1"],
    "signed-out": ["Skills 5", "Engineering 1", "Operations 1"],
    attention: ["Synced 3", "Local only 3", "Engineering 1", "Operations 1"],
    empty: ["Skills 0"],
  };
  for (const [state, heads] of Object.entries(expected)) {
    const { page, problems } = await open(`?view=workspace&preview=${state}`);
    await page.locator(".ws-nav-section-head").first().waitFor();
    const shown = await sectionHeads(page);
    assert(JSON.stringify(shown) === JSON.stringify(heads), `${state}: ${JSON.stringify(shown)}`);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  }
});

await check("workspace: New skill in the sidebar and in the empty library opens the add-skill view; Settings and the status button toggle theirs", async () => {
  const { page, problems } = await open("?view=workspace&preview=default");
  await waitForEditor(page, "Skill Markdown editor");
  await page.locator(".ws-new-skill").click();
  assert((await currentTab(page)) === "Add skill", `tab: ${await currentTab(page)}`);
  await page.locator(`button[title^="Back to review-pr"]`).first().click();
  await waitForEditor(page, "Skill Markdown editor");
  await page.getByRole("button", { name: "Open Settings" }).click();
  assert((await currentTab(page)) === "Settings", `tab: ${await currentTab(page)}`);
  assert((await page.getByRole("button", { name: "Open Settings" }).getAttribute("aria-pressed")) === "true", "settings not pressed");
  await page.getByRole("button", { name: "Open Settings" }).click();
  await waitForEditor(page, "Skill Markdown editor");
  await page.locator(".ws-status-button").click();
  assert((await currentTab(page)) === "Sync & Account", `tab: ${await currentTab(page)}`);
  await page.locator(".ws-status-button").click();
  await waitForEditor(page, "Skill Markdown editor");
  assert(problems.length === 0, problems.join("\n"));
  await page.close();

  const empty = await open("?view=workspace&preview=empty");
  await empty.page.locator(".ws-empty-state").getByRole("button", { name: "New skill" }).click();
  assert((await currentTab(empty.page)) === "Add skill", `tab: ${await currentTab(empty.page)}`);
  assert(empty.problems.length === 0, empty.problems.join("\n"));
  await empty.page.close();
});

await check("workspace: the open skill's file tree folds by folder and by its skill's row", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    const script = page.getByRole("button", { name: "diff-summary.sh", exact: true });
    await script.waitFor();
    await page.locator(".ws-folder-btn", { hasText: "scripts" }).click();
    await script.waitFor({ state: "detached" });
    assert((await page.locator(".ws-folder-btn").textContent()) === "scripts1", "the folded folder shows no count");
    await page.locator(".ws-folder-btn", { hasText: "scripts" }).click();
    await script.waitFor();
    await openSkill(page, "review-pr");
    await page.locator(".ws-file-list").waitFor({ state: "detached" });
    await openSkill(page, "review-pr");
    await page.locator(".ws-file-list").first().waitFor();
  }),
);

await check("workspace: the status bar counts words in live mode and lines in code mode; Ctrl+S shows Saved", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    const metrics = page.locator(".ws-status-metrics");
    await page.waitForFunction(() => /^\d+ words · ~\d+ tokens$/.test(document.querySelector(".ws-status-metrics")?.textContent ?? ""));
    await page.getByRole("button", { name: "diff-summary.sh", exact: true }).click();
    await waitForEditor(page, "Skill file editor");
    await page.waitForFunction(() => /^Shell · \d+ lines · ~\d+ tokens$/.test(document.querySelector(".ws-status-metrics")?.textContent ?? ""));
    const before = Number((await metrics.textContent()).match(/(\d+) lines/)[1]);
    await typeAtEnd(page, "\necho one\necho two");
    await page.waitForFunction((lines) => document.querySelector(".ws-status-metrics")?.textContent.includes(`${lines} lines`), before + 2);
    await page.keyboard.press("Control+s");
    await page.locator(".ws-status-capsule--good", { hasText: "Saved" }).waitFor();
    assert((await page.locator(".ws-statusbar--notice").count()) === 1, "the status bar is not in its notice state");
  }),
);

await check("workspace: the attention bar reviews two items in the sync view", () =>
  onPage("?view=workspace&preview=attention", async (page) => {
    await expectTexts(page, ["review-pr changed on this computer and another one."]);
    await page.getByRole("button", { name: "Review (2)" }).click();
    assert((await currentTab(page)) === "Sync & Account", `tab: ${await currentTab(page)}`);
  }),
);

// ---- the sync views ----------------------------------------------------------

const syncPageTexts = {
  default: ["Sync & Account", "Sample User", "Sync status", "Sync now", "Background sync", "Keep syncing when Corvane is closed.", "Devices & Private Hub"],
  "signed-out": ["Sync & Account", "Not signed in", "Sign in to sync chosen skills across computers and follow groups.", "Background sync"],
  attention: ["Sync & Account", "Needs attention", "review-pr changed on this computer and another one.", "Resolve"],
};
for (const [state, texts] of Object.entries(syncPageTexts)) {
  await check(`workspace: the status badge opens Sync & Account in the ${state} state, and again goes back`, async () => {
    const { page, problems } = await open(`?view=workspace&preview=${state}`);
    await expectTexts(page, ["Preview"]);
    await page.locator(".ws-status-button").click();
    await expectTexts(page, texts);
    assert((await currentTab(page)) === "Sync & Account", `tab: ${await currentTab(page)}`);
    if (state === "signed-out") assert((await page.getByText("Sync status").count()) === 0, "signed out shows the sync status row");
    await page.locator(".ws-status-button").click();
    await page.getByRole("heading", { name: "Sync & Account" }).waitFor({ state: "detached", timeout: 5000 });
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}

await check("workspace: a conflict is resolved from Sync & Account: the diff shows the account's sentence, keeping this computer's version says so", () =>
  onPage("?view=workspace&preview=attention", async (page) => {
    await page.getByRole("button", { name: "Review (2)" }).click();
    await page.getByRole("button", { name: "Resolve", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Review conflict for review-pr" });
    await dialog.waitFor({ state: "visible", timeout: 5000 });
    const removed = dialog.locator(".sv-diff-row--removed");
    await removed.first().waitFor({ state: "visible", timeout: 5000 });
    assert((await removed.textContent()).includes("security boundaries, and rollback safety"), `removed: ${await removed.textContent()}`);
    assert((await dialog.locator(".sv-diff-row--added").textContent()).includes("missing edge cases"), "the added line is not this computer's");
    // Resolve opened review-pr's SKILL.md in the editor first.
    assert((await page.locator(".ws-topbar-title").textContent()).includes("review-pr"), "the editor does not show review-pr");
    await dialog.getByRole("button", { name: "Keep this computer's version" }).click();
    await expectTexts(page, ["Kept this computer's version of review-pr."]);
    await dialog.waitFor({ state: "detached", timeout: 5000 });
    await page.getByText("review-pr changed on this computer and another one.").waitFor({ state: "detached", timeout: 5000 });
  }),
);

/** Opens review-pr's version history through the skill actions menu. */
async function openReviewPrHistory(page) {
  await page.getByRole("button", { name: "review-pr", exact: true }).first().click();
  await page.getByRole("button", { name: "Skill actions" }).click();
  await page.getByRole("menuitem", { name: "Version history" }).click();
  await page.getByRole("region", { name: "Version history for review-pr" }).waitFor({ state: "visible", timeout: 5000 });
}

await check("workspace: review-pr's history compares a local save and loads it into the editor as an unsaved change", () =>
  onPage("?view=workspace&preview", async (page) => {
    await openReviewPrHistory(page);
    await page.getByRole("list", { name: "Local saves" }).waitFor({ state: "visible", timeout: 5000 });
    const removed = page.locator(".sv-diff-row--removed");
    await removed.first().waitFor({ state: "visible", timeout: 5000 });
    assert((await removed.textContent()).includes("Focus on correctness and clarity"), `removed: ${await removed.textContent()}`);
    assert((await page.locator(".sv-diff-stats").textContent()) === "+1  \u22121", await page.locator(".sv-diff-stats").textContent());
    await page.getByRole("button", { name: "Load into editor" }).click();
    await expectTexts(page, ["Loaded SKILL.md. Press Ctrl+S to save"]);
    assert((await page.locator(".ws-topbar-title").textContent()).includes("review-pr"), "the editor does not show review-pr");
    await page.getByRole("button", { name: "Save", exact: true }).waitFor({ state: "visible", timeout: 5000 });
    await expectTexts(page, ["Focus on correctness and clarity"]);
  }),
);

await check("workspace: in a window at its narrowest the history's list goes above a comparison as wide as the page", () =>
  // The sidebar at its own width: an earlier check may have left another in this browser's storage.
  onPage("?view=workspace&preview", { init: { script: () => localStorage.removeItem("corvane-desktop-sidebar-width") } }, async (page) => {
    const widths = async () => ({
      page: (await page.locator(".sv-history-body").boundingBox()).width,
      rail: (await page.locator(".sv-rail").boundingBox()).width,
      inspector: (await page.locator(".sv-inspector").boundingBox()).width,
    });
    await openReviewPrHistory(page);
    await page.locator(".sv-diff-row--removed").first().waitFor({ state: "visible", timeout: 5000 });
    const wide = await widths();
    assert(wide.rail <= 260 && wide.inspector > wide.page / 2, `side by side at 1080: ${JSON.stringify(wide)}`);
    await page.setViewportSize({ width: 720, height: 740 });
    try {
      await page.waitForFunction(() => {
        const rail = document.querySelector(".sv-rail").getBoundingClientRect();
        const inspector = document.querySelector(".sv-inspector").getBoundingClientRect();
        return inspector.top >= rail.bottom;
      }, null, { timeout: 5000 });
      const narrow = await widths();
      assert(Math.abs(narrow.inspector - narrow.page) < 1, `stacked at 720: ${JSON.stringify(narrow)}`);
    } finally {
      await page.setViewportSize({ width: 1080, height: 740 });
    }
  }),
);

await check("workspace: with the sync samples, a synced version shows image, binary and +x files and asks before restoring", () =>
  onPage("?view=workspace&preview&samples=sync", async (page) => {
    await openReviewPrHistory(page);
    await page.getByRole("list", { name: "Synced versions" }).waitFor({ state: "visible", timeout: 5000 });
    await page.getByRole("tab", { name: /assets\/logo\.png/ }).click();
    const image = page.getByRole("img", { name: "assets/logo.png in selected version" });
    await image.waitFor({ state: "visible", timeout: 5000 });
    assert((await image.getAttribute("src")).startsWith("data:image/png;base64,"), "the image is not a data address");
    await expectTexts(page, ["16 × 16 · 119 B"]);
    await page.getByRole("tab", { name: /assets\/badge\.svg/ }).click();
    const svg = page.getByRole("img", { name: "assets/badge.svg in selected version" });
    await svg.waitFor({ state: "visible", timeout: 5000 });
    assert((await svg.getAttribute("src")).startsWith("data:image/svg+xml;charset=utf-8,"), "the SVG is not a data address");
    await page.getByRole("tab", { name: /assets\/font\.woff2/ }).click();
    await expectTexts(page, ["Binary file (WOFF2) · text diff is not shown for binary assets.", "1.5 KB"]);
    await page.getByRole("tab", { name: /scripts\/diff-summary\.sh/ }).click();
    await expectTexts(page, ["File contents are identical; only the executable (+x) permission changed."]);
    await page.getByRole("button", { name: "Restore version…" }).click();
    await page.getByRole("button", { name: "Restore version", exact: true }).click();
    await expectTexts(page, ["Restoring synced version…"]);
    await page.getByRole("region", { name: "Version history for review-pr" }).waitFor({ state: "detached", timeout: 5000 });
  }),
);

await check("workspace: with the sync samples, a repository-linked conflict offers only the repository's version and enrolment shows its findings", () =>
  onPage("?view=workspace&preview=attention&samples=sync", async (page) => {
    await page.getByRole("button", { name: "Review (4)" }).click();
    await page.getByRole("button", { name: "Resolve", exact: true }).nth(1).click();
    const dialog = page.getByRole("dialog", { name: "Review conflict for sql-safety" });
    await dialog.getByText("This skill is synced one-way from its GitHub repository.").waitFor({ state: "visible", timeout: 5000 });
    await dialog.getByRole("button", { name: "Use repository version" }).waitFor({ state: "visible", timeout: 5000 });
    assert((await dialog.getByRole("button", { name: "Keep this computer's version" }).count()) === 0, "a linked skill offers Keep");
    await dialog.getByRole("button", { name: "Use repository version" }).click();
    await expectTexts(page, ["Updated sql-safety to the repository's version."]);
    await page.getByRole("button", { name: "local-scratch", exact: true }).first().click();
    await page.getByRole("button", { name: "Skill actions" }).click();
    await page.getByRole("menuitem", { name: "Sync to account…" }).click();
    const enrol = page.getByRole("dialog", { name: "Sync local-scratch to your account" });
    await enrol.getByText("Possible sensitive content found").waitFor({ state: "visible", timeout: 5000 });
    await enrol.getByText("SKILL.md:14 — Looks like an API token").waitFor({ state: "visible", timeout: 5000 });
    await enrol.getByRole("button", { name: "Sync anyway" }).click();
    await expectTexts(page, ["Syncing to account"]);
  }),
);

await check("workspace: the sidebar hides and shows, and its resizer takes keys and remembers the width", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    await page.getByRole("button", { name: "Hide sidebar" }).click();
    await page.locator(".ws-shell--zen").waitFor();
    assert((await page.locator(".ws-sidebar-rail").getAttribute("aria-hidden")) === "true", "the closed rail is announced");
    assert((await page.getByRole("separator", { name: "Resize sidebar" }).count()) === 0, "a resizer without a sidebar");
    await page.getByRole("button", { name: "Show sidebar" }).click();
    const resizer = page.getByRole("separator", { name: "Resize sidebar" });
    await resizer.focus();
    await page.keyboard.press("End");
    assert((await resizer.getAttribute("aria-valuenow")) === "440", `width ${await resizer.getAttribute("aria-valuenow")}`);
    assert((await page.evaluate(() => localStorage.getItem("corvane-desktop-sidebar-width"))) === "440", "width not stored");
    await page.waitForFunction(() => Math.round(document.querySelector(".ws-sidebar").getBoundingClientRect().width) === 440);
    await page.keyboard.press("Enter");
    assert((await resizer.getAttribute("aria-valuenow")) === "248", "Enter did not reset");
  }),
);

await check("workspace: a small window narrows the sidebar; a large one gives the chosen width back", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    const resizer = page.getByRole("separator", { name: "Resize sidebar" });
    await resizer.focus();
    await page.keyboard.press("End");
    const width = () => page.evaluate(() => Math.round(document.querySelector(".ws-sidebar").getBoundingClientRect().width));
    await page.waitForFunction(() => Math.round(document.querySelector(".ws-sidebar").getBoundingClientRect().width) === 440);
    await page.setViewportSize({ width: 600, height: 740 });
    await page.waitForFunction(() => document.querySelector('[aria-label="Resize sidebar"]')?.getAttribute("aria-valuenow") === "260");
    assert((await width()) === 260, `narrow window: sidebar ${await width()}`);
    await page.setViewportSize({ width: 1080, height: 740 });
    await page.waitForFunction(() => document.querySelector('[aria-label="Resize sidebar"]')?.getAttribute("aria-valuenow") === "440");
    assert((await width()) === 440, `wide window again: sidebar ${await width()}`);
    assert((await page.evaluate(() => localStorage.getItem("corvane-desktop-sidebar-width"))) === "440", "the stored width changed");
  }),
);

await check("workspace: the Copy pill copies the file's text", async () => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const { page, problems } = await open("?view=workspace&preview=default");
  await waitForEditor(page, "Skill Markdown editor");
  await page.getByRole("button", { name: "checklist.md", exact: true }).click();
  await waitForEditor(page, "Skill Markdown editor");
  assert((await page.getByRole("button", { name: "Copy", exact: true }).count()) === 0, "Copy offered for Markdown");
  await page.getByRole("button", { name: "diff-summary.sh", exact: true }).click();
  await waitForEditor(page, "Skill file editor");
  await page.getByRole("button", { name: "Copy", exact: true }).click();
  await page.locator(".ws-status-capsule", { hasText: "Copied file" }).waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert(copied === (await editorText(page)), `copied: ${copied}`);
  assert(problems.length === 0, problems.join("\n"));
  await page.close();
});

// ---- the add-skill page ---------------------------------------------------------

/** Opens the add-skill page from the sidebar's New skill. */
async function openAddSkill(page) {
  await page.locator(".ws-new-skill").click();
  await page.getByRole("heading", { name: "Add a skill" }).waitFor({ timeout: 5000 });
}
/** The review screen's confirm button (the last primary button of its footer). */
const reviewConfirm = (page) => page.locator(".il-footer-buttons > button.ws-button--primary").last();
/** Waits until the editor shows the skill `name`. */
async function waitForSkillOpen(page, name) {
  await page.waitForFunction((want) => document.querySelector(".ws-topbar-title")?.textContent === want, name, { timeout: 5000 });
  await waitForEditor(page, "Skill Markdown editor");
}

await check("add skill: the Create tab makes a skill in the library and opens it", () =>
  atAddSkill("?view=workspace&preview=default", async (page) => {
    const name = page.getByRole("textbox", { name: "Name" });
    assert(await name.evaluate((node) => node === document.activeElement), "the name field has no focus");
    const create = page.getByRole("button", { name: "Create skill" });
    assert(await create.isDisabled(), "Create skill is enabled without a name");
    await name.fill("Review PR");
    await page.getByText("already exists in Personal library. Choose a different name.").waitFor();
    assert(await create.isDisabled(), "Create skill is enabled on a taken name");
    await name.fill("Ship Checklist");
    await page.getByRole("textbox", { name: "Description" }).fill("Before a release goes out");
    await create.click();
    await waitForSkillOpen(page, "ship-checklist");
    assert((await page.locator(".ws-nav-btn", { hasText: "ship-checklist" }).count()) === 1, "the new skill is not in the sidebar");
  }),
);

await check("add skill: a chosen folder with one skill is reviewed, then added and opened", () =>
  atAddSkill("?view=workspace&preview=default&samples=imports&folder=one-skill", async (page) => {
    await page.getByRole("button", { name: "Choose folder…" }).click();
    await page.getByRole("navigation", { name: "Skill files" }).waitFor({ timeout: 5000 });
    await page.getByText("Possible secret detected (1 finding)").waitFor();
    // Into the library the findings are shown and do not block.
    assert((await reviewConfirm(page).textContent()) === "Add deploy-keys", `confirm: ${await reviewConfirm(page).textContent()}`);
    await page.getByRole("button", { name: "helper.bin" }).click();
    await page.getByText("bin/helper.bin is a binary file and cannot be previewed as text.").waitFor();
    await page.getByRole("button", { name: "diagram.png" }).click();
    await page.locator('img[src^="data:image/png;base64,"]').waitFor();
    await reviewConfirm(page).click();
    await waitForSkillOpen(page, "deploy-keys");
  }),
);

await check("add skill: a public group asks for the grant, waits for approval, and needs the consent for secrets", () =>
  atAddSkill("?view=workspace&preview=default&samples=imports&folder=one-skill", async (page) => {
    await page.getByRole("button", { name: "Choose folder…" }).click();
    await page.getByRole("navigation", { name: "Skill files" }).waitFor({ timeout: 5000 });
    await page.getByRole("button", { name: /^Add to/ }).click();
    await page.getByRole("menuitemradio", { name: /Commons/ }).click();
    await page.getByText("Commons is public. Anyone on corvane.app can view and install this skill once added.").waitFor();
    const allow = page.getByRole("button", { name: "Allow in browser…" });
    await allow.click();
    await page.getByRole("button", { name: "Waiting for approval…" }).waitFor();
    await page.getByText("Approve group editing in your browser once").waitFor({ state: "detached", timeout: 5000 });
    const confirm = reviewConfirm(page);
    assert((await confirm.textContent()) === "Add to public group", `confirm: ${await confirm.textContent()}`);
    assert(await confirm.isDisabled(), "confirm enabled before the secrets were accepted");
    await page.getByRole("checkbox", { name: "I checked these files — upload anyway" }).check();
    assert(!(await confirm.isDisabled()), "confirm disabled after consent");
    await confirm.click();
    await waitForSkillOpen(page, "deploy-keys");
  }),
);

await check("add skill: GitHub: a folder link shows its hint, a single skill is reviewed and added; the list filters and adds two", () =>
  atAddSkill("?view=workspace&preview=default", async (page) => {
    await page.getByRole("tab", { name: "GitHub" }).click();
    const repo = page.getByRole("textbox", { name: "GitHub repository or link" });
    assert(await repo.evaluate((node) => node === document.activeElement), "the repository field has no focus");
    await repo.fill("https://github.com/acme/skills/tree/main/skills/triage-bug");
    await page.getByText("Using acme/skills and the branch and path from this link.").waitFor();
    assert((await page.getByRole("textbox", { name: "Folder (optional)" }).count()) === 0, "the folder field shows for a link");
    await page.getByRole("button", { name: "Preview skill" }).click();
    await page.getByRole("button", { name: "Choose another" }).waitFor({ timeout: 5000 });
    await reviewConfirm(page).click();
    await waitForSkillOpen(page, "triage-bug");

    await openAddSkill(page);
    await page.getByRole("tab", { name: "GitHub" }).click();
    await page.getByRole("textbox", { name: "GitHub repository or link" }).fill("acme/skills");
    await page.getByRole("textbox", { name: "Folder (optional)" }).waitFor();
    await page.getByRole("button", { name: "Preview skill" }).click();
    await page.getByText("12 skills").waitFor({ timeout: 5000 });
    await page.getByRole("searchbox", { name: "Filter discovered skills" }).fill("arch");
    await page.getByRole("checkbox", { name: "Select architect" }).check();
    await page.getByRole("searchbox", { name: "Filter discovered skills" }).fill("");
    await page.getByRole("checkbox", { name: "Select arena" }).check();
    await page.getByRole("button", { name: "Add 2 skills" }).click();
    await page.locator(".ws-status-capsule", { hasText: "Added 2 skills" }).waitFor({ timeout: 5000 });
    await waitForSkillOpen(page, "architect");
  }),
);

await check("add skill: GitHub: a link naming only a branch keeps the folder field and names no path", () =>
  atAddSkill("?view=workspace&preview=default", async (page) => {
    await page.getByRole("tab", { name: "GitHub" }).click();
    await page.getByRole("textbox", { name: "GitHub repository or link" }).fill("https://github.com/acme/skills/tree/main");
    await page.getByRole("textbox", { name: "Folder (optional)" }).fill("skills/triage-bug");
    assert((await page.getByText("branch and path from this link").count()) === 0, "a branch alone is said to name a path");
  }),
);

await check("workspace: Ctrl+K runs Add file to skill and Share or publish skill", () =>
  inWorkspace("?view=workspace&preview=default", async (page) => {
    await page.getByRole("textbox", { name: "Skill name" }).and(page.locator('[value="review-pr"]')).waitFor();
    const run = async (query, label) => {
      await page.keyboard.press("Control+k");
      const input = page.locator(".ws-palette-input");
      await input.waitFor();
      await input.pressSequentially(query);
      await page.locator(".ws-palette-title").first().filter({ hasText: label }).waitFor({ timeout: 5000 });
      await page.keyboard.press("Enter");
      await input.waitFor({ state: "detached" });
    };
    await run("add file", "Add file to skill");
    const field = page.getByRole("textbox", { name: "File path" });
    await field.waitFor({ timeout: 5000 });
    await field.fill("notes/todo.md");
    await page.getByRole("button", { name: "Create file" }).click();
    await page.waitForFunction(() => document.querySelector(".ws-topbar-title")?.textContent?.includes("todo.md"), null, { timeout: 5000 });
    await waitForEditorText(page, "", ["# notes/todo"]);
    await run("share or publish", "Share or publish skill");
    await page.getByRole("dialog", { name: "Share review-pr" }).waitFor({ timeout: 5000 });
  }),
);

await check("add skill: Community: search, preview and add", () =>
  atAddSkill("?view=workspace&preview=default", async (page) => {
    await page.getByRole("tab", { name: "Community" }).click();
    const search = page.getByRole("searchbox", { name: "Search community skills" });
    await page.getByText("changelog-writer").waitFor({ timeout: 5000 });
    await search.fill("nothing like this");
    await page.getByText("No matching community skills found.").waitFor();
    await search.fill("release notes");
    await page.getByRole("button", { name: /changelog-writer/ }).click();
    await page.getByRole("button", { name: "All community skills" }).waitFor({ timeout: 5000 });
    await reviewConfirm(page).click();
    await waitForSkillOpen(page, "changelog-writer");
  }),
);

await check("add skill: a folder of eight skills goes into the Engineering group", () =>
  atAddSkill("?view=workspace&preview=default&samples=imports&folder=team-skills", async (page) => {
    await page.getByRole("button", { name: "Choose folder…" }).click();
    await page.getByText("8 skills").waitFor({ timeout: 5000 });
    await page.getByRole("button", { name: /^Add to/ }).click();
    await page.getByRole("menuitemradio", { name: /Engineering/ }).click();
    await page.getByRole("button", { name: "Allow in browser…" }).click();
    await page.getByRole("button", { name: "Allow in browser…" }).waitFor({ state: "detached", timeout: 5000 });
    await page.getByRole("button", { name: "Clear" }).first().click();
    await page.getByRole("checkbox", { name: "Select api-style" }).check();
    await page.getByRole("checkbox", { name: "Select perf-budget" }).check();
    await page.getByRole("button", { name: "Add 2 to Engineering" }).click();
    await page.locator(".ws-status-capsule", { hasText: "Added 2 skills" }).waitFor({ timeout: 5000 });
    await waitForSkillOpen(page, "api-style");
  }),
);

// ---- host mode: the page <-> host contract ---------------------------------------

function hostScript(snapshot) {
  const calls = [];
  const handlers = {};
  window.__hostCalls = calls;
  window.__CORVANE__ = {
    label: new URLSearchParams(location.search).get("view") === "popover" ? "main" : "workspace",
    invoke(command, args) {
      calls.push({ command, args });
      if (command === "load_snapshot") return Promise.resolve(JSON.parse(JSON.stringify(snapshot)));
      if (command === "sync_now") return Promise.reject("Corvane couldn't reach the sync engine.");
      // A test refuses further commands with the given error text.
      const refusal = window.__hostRefusals?.[command];
      if (refusal) return Promise.reject(refusal);
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (handlers[event] ??= new Set()).add(handler);
      return () => handlers[event].delete(handler);
    },
    __emit(event, payload) {
      for (const handler of handlers[event] ?? []) handler(payload);
    },
  };
}

const hostSnapshot = JSON.parse(
  JSON.stringify({
    hostAvailable: true,
    hostError: null,
    profile: "default",
    issuer: "https://corvane.app",
    capabilities: ["sync.receive"],
    status: {
      account: { signedIn: true, account: { displayName: "Grace Hopper" } },
      sync: { paused: false, lastCompletedAt: Date.now() - 5 * 60_000, skills: [], cloud: [], pending: [] },
    },
    library: { agentCatalog: [], skills: [{ id: "s1", name: "host-skill", managed: "none" }] },
    follows: { groups: [] },
    service: { available: true, installed: false, running: false, otherOwner: null },
  }),
);

await check("host mode: the popover loads through invoke, reloads on updated and fits its height", () =>
  onPage("?view=popover", { init: { script: hostScript, arg: hostSnapshot } }, async (page) => {
    await expectTexts(page, ["Grace · Synced 5 minutes ago"]);
    assert((await page.locator(".preview-stage").count()) === 0, "host mode drew the preview stage");
    const loads = () => page.evaluate(() => window.__hostCalls.filter((c) => c.command === "load_snapshot").map((c) => c.args));
    assert(JSON.stringify(await loads()) === '[{"includeService":false}]', `loads: ${JSON.stringify(await loads())}`);
    await page.evaluate(() => window.__CORVANE__.__emit("corvane://updated", { reason: "library.save" }));
    await page.waitForTimeout(400);
    assert((await loads()).length === 2, `expected a reload after corvane://updated, got ${JSON.stringify(await loads())}`);
    const heights = await page.evaluate(() =>
      window.__hostCalls.filter((c) => c.command === "resize_popover").map((c) => c.args.height),
    );
    assert(heights.length > 0 && heights.every((h) => Number.isInteger(h) && h >= 160 && h <= 640), `heights ${heights}`);
    await page.getByRole("button", { name: "Sync Now" }).click();
    await expectTexts(page, ["Corvane couldn't reach the sync engine."]);
  }),
);

/** A snapshot with one personal skill and one skill of a followed group, Claude and Codex set up. */
const switchSnapshot = JSON.parse(
  JSON.stringify({
    ...hostSnapshot,
    capabilities: ["sync.receive", "library.active", "groups.skill.agents"],
    library: {
      agentCatalog: [
        { id: "claude", name: "Claude", configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: ".claude/skills" },
        { id: "codex", name: "Codex", configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: ".codex/skills" },
      ],
      skills: [
        {
          id: "s1",
          name: "host-skill",
          folder: "/home/me/.agents/skills/host-skill",
          managed: "none",
          fingerprint: "fp-1",
          agentAvailability: {
            claude: { state: "on", detail: "", canChange: true },
            codex: { state: "off", detail: "", canChange: true },
          },
          active: true,
          canToggleActive: true,
          source: null,
        },
        {
          id: "path:/g/team-style",
          name: "team-style",
          folder: "/home/me/.agents/groups/team-style",
          managed: "collection",
          fingerprint: null,
          agentAvailability: {},
          active: true,
          canToggleActive: true,
          source: { kind: "group", groupId: "g1", skillId: "gs1" },
        },
      ],
    },
    follows: {
      groups: [
        {
          groupId: "g1",
          name: "Team",
          following: true,
          active: true,
          agents: { claude: true, codex: true },
          skills: [{ skillId: "gs1", displayName: "team-style", status: "installed", upToDate: true, agents: { codex: false } }],
        },
      ],
    },
  }),
);

await check("host mode: agent tiles and activation switches send their requests, then reload", () =>
  onPage("?view=popover", { init: { script: hostScript, arg: switchSnapshot } }, async (page) => {
    const sent = (command) =>
      page.evaluate((name) => window.__hostCalls.filter((c) => c.command === name).map((c) => c.args), command);
    const loads = async () => (await sent("load_snapshot")).length;
    await page.locator(".skill-row-header", { hasText: "host-skill" }).click();
    await page.getByRole("button", { name: "host-skill, Codex: Off" }).click();
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === "load_snapshot").length === 2);
    await page.locator(".skill-row-header", { hasText: "team-style" }).click();
    await page.getByRole("button", { name: "team-style, Claude: On" }).click();
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === "load_snapshot").length === 3);
    await page.getByRole("switch", { name: "team-style active on this computer" }).click();
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === "load_snapshot").length === 4);
    await page.getByRole("switch", { name: "host-skill active on this computer" }).click();
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === "load_snapshot").length === 5);
    const agents = [
      { request: { kind: "personal", skillId: "s1", agentId: "codex", enabled: true, expectedFingerprint: "fp-1" } },
      { request: { kind: "group", skillId: "gs1", agentId: "claude", enabled: false, groupId: "g1", groupAgents: [] } },
    ];
    const actives = [
      { request: { kind: "group", groupId: "g1", skillId: "gs1", active: false } },
      { request: { kind: "personal", skillId: "s1", active: false, expectedFingerprint: "fp-1" } },
    ];
    assert(JSON.stringify(await sent("set_skill_agent")) === JSON.stringify(agents), `agents: ${JSON.stringify(await sent("set_skill_agent"))}`);
    assert(JSON.stringify(await sent("set_skill_active")) === JSON.stringify(actives), `active: ${JSON.stringify(await sent("set_skill_active"))}`);
    assert((await loads()) === 5, "a reload after each change");
  }),
);

await check("host mode: the preview key still runs the preview inside the application", async () => {
  const { page } = await open("?view=workspace&preview=empty", { init: { script: hostScript, arg: hostSnapshot } });
  await expectTexts(page, ["Your skill library is empty", "Preview"]);
  assert((await page.evaluate(() => window.__hostCalls.length)) === 0, "the preview reached the host");
  await page.close();
});

await check("host mode: the workspace shows no preview tag", async () => {
  const { page } = await open("?view=workspace", { init: { script: hostScript, arg: hostSnapshot } });
  await expectTexts(page, ["host-skill", "Up to date"]);
  assert((await page.locator(".ws-preview-tag").count()) === 0, "preview tag in host mode");
  await page.close();
});

await check("host mode: one attention item shows Resolve, which opens the conflict review", async () => {
  const snapshot = JSON.parse(JSON.stringify(hostSnapshot));
  snapshot.status.sync.skills = [{ skillId: "c1", status: "conflict", enabled: true, local: { localId: "s1", name: "host-skill" } }];
  snapshot.library.skills[0].cloudSkillId = "c1";
  const { page, problems } = await open("?view=workspace", { init: { script: hostScript, arg: snapshot } });
  await page.getByRole("button", { name: "Resolve", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Review conflict for host-skill" });
  await dialog.waitFor({ state: "visible", timeout: 5000 });
  // The scripted host lists no conflict: the dialog says so and offers no choice.
  await dialog.getByText("No unresolved conflict remains for this skill.").waitFor({ state: "visible", timeout: 5000 });
  await dialog.getByRole("button", { name: "Close conflict review" }).click();
  await dialog.waitFor({ state: "detached", timeout: 5000 });
  assert(problems.length === 0, problems.join("\n"));
  await page.close();
});

/** A host whose engine holds one skill; `window.__disk` is its SKILL.md, save_skill fails while `__refuseSave` is set. */
function editorHostScript(snapshot) {
  const calls = [];
  const handlers = {};
  window.__hostCalls = calls;
  window.__disk = { text: "---\nname: host-skill\ndescription: On disk\n---\n\n# Host skill\n", revision: "r1" };
  window.__refuseSave = null;
  const files = [
    { path: "SKILL.md", size: 1, executable: false, sha256: "r1" },
    { path: "notes.txt", size: 1, executable: false, sha256: "n1" },
  ];
  window.__CORVANE__ = {
    label: "workspace",
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
      const disk = window.__disk;
      switch (command) {
        case "load_snapshot":
          return Promise.resolve(JSON.parse(JSON.stringify(snapshot)));
        case "read_skill":
          return Promise.resolve({ id: args.id, text: disk.text, revision: disk.revision, contentHash: "h", files, folder: "/skills/host-skill", managed: "none" });
        case "read_skill_file":
          return Promise.resolve({ path: args.path, size: 6, offset: 0, length: 6, complete: true, executable: false, sha256: "n1", text: "notes\n" });
        case "save_skill":
          if (window.__refuseSave) return Promise.reject(window.__refuseSave);
          window.__disk = { text: args.request.text, revision: `r${Number(disk.revision.slice(1)) + 1}` };
          return Promise.resolve({ revision: window.__disk.revision });
        case "save_skill_file":
          return Promise.resolve({ revision: "n2" });
        default:
          return Promise.resolve(null);
      }
    },
    listen(event, handler) {
      (handlers[event] ??= new Set()).add(handler);
      return () => handlers[event].delete(handler);
    },
    __emit(event, payload) {
      for (const handler of handlers[event] ?? []) handler(payload);
    },
  };
}

await check("host mode: saves go out as save_skill and save_skill_file with the revision; a refusal shows in the error bar", () =>
  inWorkspace("?view=workspace", { init: { script: editorHostScript, arg: hostSnapshot } }, async (page) => {
    await page.evaluate(() => (window.__refuseSave = "The skill changed since it was opened. Reload it and try again."));
    await typeAtEnd(page, "\nMore.");
    await page.keyboard.press("Control+s");
    await page.getByRole("alert").getByText("The skill changed since it was opened. Reload it and try again.").waitFor();
    await saveButton(page).waitFor();
    await page.evaluate(() => (window.__refuseSave = null));
    await saveButton(page).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    await saveButton(page).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "notes.txt" }).click();
    await waitForEditor(page, "Skill file editor");
    await typeAtEnd(page, "more notes");
    await page.keyboard.press("Control+s");
    await saveButton(page).waitFor({ state: "detached" });
    const saves = await page.evaluate(() => window.__hostCalls.filter((c) => c.command.startsWith("save_skill")));
    const text = "---\nname: host-skill\ndescription: On disk\n---\n\n# Host skill\n\nMore.";
    const expected = [
      { command: "save_skill", args: { request: { id: "s1", text, expectedRevision: "r1" } } },
      { command: "save_skill", args: { request: { id: "s1", text, expectedRevision: "r1" } } },
      { command: "save_skill_file", args: { request: { id: "s1", path: "notes.txt", text: "notes\nmore notes", expectedRevision: "n1" } } },
    ];
    assert(JSON.stringify(saves) === JSON.stringify(expected), `saves: ${JSON.stringify(saves, null, 1)}`);
  }),
);

await check("host mode: a change on disk replaces a clean SKILL.md and asks about a dirty one", () =>
  inWorkspace("?view=workspace", { init: { script: editorHostScript, arg: hostSnapshot } }, async (page) => {
    const changeOnDisk = (body) =>
      page.evaluate((line) => {
        window.__disk = { text: `---\nname: host-skill\ndescription: On disk\n---\n\n${line}\n`, revision: `${window.__disk.revision}x` };
        window.__CORVANE__.__emit("corvane://updated", { reason: "library.changed" });
      }, body);
    await changeOnDisk("# Changed elsewhere");
    await waitForEditorText(page, "# Changed elsewhere\n");
    await typeAtEnd(page, "Mine.");
    await changeOnDisk("# Changed again");
    await expectTexts(page, ["SKILL.md changed on disk outside Corvane."]);
    assert((await editorText(page)).endsWith("Mine."), "the draft was replaced");
    await page.getByRole("button", { name: "Reload from disk" }).click();
    await waitForEditorText(page, "# Changed again\n");
    assert((await page.getByText("changed on disk outside Corvane").count()) === 0, "the banner stayed");
  }),
);

// ---- the update offer ------------------------------------------------------------

const updateToast = (page, version) => page.locator(".ws-statusbar").getByText(`Update ${version} ready`);
const updateChip = (page, version) => page.locator(".ws-statusbar").getByRole("button", { name: `Update ${version}`, exact: true });

await check("workspace: the preview's update offer shows its toast; an install that answers null drops the offer", () =>
  onPage("?preview&update=2.0.0", async (page) => {
    await updateToast(page, "2.0.0").waitFor({ state: "visible", timeout: 5000 });
    // The toast is the offer; the status bar's button waits until it is gone.
    assert((await updateChip(page, "2.0.0").count()) === 0, "the status bar offered the update beside its toast");
    await page.getByRole("button", { name: "Install & restart" }).click();
    // The preview has nothing to install: the answer is null, so the offer was stale.
    await updateToast(page, "2.0.0").waitFor({ state: "detached", timeout: 5000 });
    await page.getByText("Installing update…").waitFor({ state: "detached", timeout: 5000 });
    assert((await updateChip(page, "2.0.0").count()) === 0, "a stale offer stayed in the status bar");
  }),
);

await check("host mode: a failed install warns and allows a new attempt; the status bar then offers the update", () =>
  onPage("?view=workspace", { init: { script: hostScript, arg: hostSnapshot } }, async (page) => {
    await expectTexts(page, ["host-skill"]);
    await page.evaluate(() => {
      window.__hostRefusals = { install_update: "Corvane couldn't install the update right now." };
      window.__CORVANE__.__emit("corvane://update-available", { version: "2.1.0", notes: null });
    });
    await updateToast(page, "2.1.0").waitFor({ state: "visible", timeout: 5000 });
    // A second offer replaces the first toast.
    await page.evaluate(() => window.__CORVANE__.__emit("corvane://update-available", { version: "2.1.1", notes: null }));
    await updateToast(page, "2.1.1").waitFor({ state: "visible", timeout: 5000 });
    assert((await updateToast(page, "2.1.0").count()) === 0, "the first offer's toast stayed");
    await page.getByRole("button", { name: "Install & restart" }).click();
    await expectTexts(page, ["Corvane couldn't install the update right now."]);
    const installs = () => page.evaluate(() => window.__hostCalls.filter((c) => c.command === "install_update").length);
    assert((await installs()) === 1, `install_update sent ${await installs()} times`);
    await page.getByRole("button", { name: "Dismiss notification" }).click();
    await updateChip(page, "2.1.1").waitFor({ state: "visible", timeout: 5000 });
    // The offer stands: installing again is allowed.
    await page.evaluate(() => window.__CORVANE__.__emit("corvane://update-available", { version: "2.1.1", notes: null }));
    await page.getByRole("button", { name: "Install & restart" }).click();
    await expectTexts(page, ["Corvane couldn't install the update right now."]);
    assert((await installs()) === 2, `install_update sent ${await installs()} times`);
  }),
);

// ---- the welcome walkthrough on the preview world ---------------------------------

const welcomeDialog = (page) => page.getByRole("dialog", { name: "Welcome to Corvane" });
const welcomeStages = {
  story: ["The same skills on every computer.", "Continue", "Skip"],
  discover: ["Found 5 skills on this computer.", "Signed in as Sample User.", "Choose skills to sync (2)", "Just look around first"],
  choose: ["Choose skills to keep in sync.", "claude-notes", "local-scratch", "Sync 2 skills", "Not now"],
};

await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });

for (const [stage, texts] of Object.entries(welcomeStages)) {
  await check(`workspace: the welcome query opens the walkthrough at ${stage}; Copy URL copies the MCP address`, async () => {
    const { page, problems } = await open(`?preview&welcome=${stage}`);
    const dialog = welcomeDialog(page);
    await dialog.waitFor({ timeout: 5000 });
    for (const text of texts) await dialog.getByText(text, { exact: false }).first().waitFor({ timeout: 5000 });
    if (stage === "story") {
      await dialog.getByRole("button", { name: "Continue" }).click();
      await page.keyboard.press("ArrowRight");
      await dialog.getByRole("button", { name: "Get started" }).click();
    }
    if (stage !== "choose") {
      await dialog.getByRole("button", { name: "Copy URL" }).click();
      await dialog.getByRole("button", { name: "Copied URL" }).waitFor({ timeout: 5000 });
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert(copied === "https://corvane.app/mcp", `clipboard: ${copied}`);
    }
    await dialog.getByRole("button", { name: "Skip" }).click();
    await dialog.waitFor({ state: "detached", timeout: 5000 });
    // Finishing stores the seen flag, in the preview as in the application.
    assert((await page.evaluate(() => localStorage.getItem("corvane-desktop-welcome-seen"))) === "1", "Skip did not store the seen flag");
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}

await check("workspace: signing in from the signed-out discover stage reaches the choose stage and syncs the chosen skills", () =>
  onPage("?preview=signed-out&welcome=discover", async (page) => {
    const dialog = welcomeDialog(page);
    await dialog.getByText("Found 5 skills on this computer.").waitFor({ timeout: 5000 });
    await dialog.getByRole("button", { name: "Sign in to sync your skills" }).click();
    await dialog.getByRole("button", { name: "Waiting for sign-in…" }).waitFor({ timeout: 5000 });
    await dialog.getByText("Choose skills to keep in sync.").waitFor({ timeout: 8000 });
    await dialog.getByRole("checkbox", { name: /local-scratch/ }).uncheck();
    await dialog.getByRole("button", { name: "Sync 1 skill" }).click();
    await dialog.waitFor({ state: "detached", timeout: 8000 });
    await page.locator(".ws-statusbar").getByText("Syncing chosen skills").waitFor({ timeout: 5000 });
    // claude-notes is in the account now; local-scratch stays on this computer only.
    await page.getByText("Local only", { exact: true }).first().waitFor({ timeout: 5000 });
  }),
);

await check("workspace: a preview without the welcome query never opens the walkthrough; the palette does", () =>
  onPage("?preview=signed-out", async (page) => {
    await expectTexts(page, ["review-pr"]);
    assert((await welcomeDialog(page).count()) === 0, "the walkthrough opened by itself");
    await page.keyboard.press("Control+k");
    await page.keyboard.type("welcome");
    await page.keyboard.press("Enter");
    await welcomeDialog(page).getByText("The same skills on every computer.").waitFor({ timeout: 5000 });
  }),
);

await check("workspace: in the smallest workspace window each story card keeps its picture inside its frame and its lines apart", () =>
  onPage("?preview&welcome=story", async (page) => {
    // The workspace window's least size, less its menu bar.
    await page.setViewportSize({ width: 720, height: 410 });
    const dialog = welcomeDialog(page);
    for (const title of ["The same skills on every computer.", "One library for every agent.", "Every change is kept."]) {
      await dialog.getByText(title).waitFor({ timeout: 5000 });
      const layout = await page.$eval(".wf-stage--story", (stage) => {
        const box = (el) => el.getBoundingClientRect();
        const frame = stage.querySelector(".wf-illustration");
        const f = box(frame);
        const outside = [...frame.querySelectorAll("*")]
          .filter((el) => {
            const b = box(el);
            return b.height > 0 && (b.top < f.top - 0.5 || b.bottom > f.bottom + 0.5);
          })
          .map((el) => el.className);
        const parts = [...stage.children].map((el) => ({ name: el.className || el.tagName, top: box(el).top, bottom: box(el).bottom }));
        const overlaps = parts.slice(1).filter((p, i) => p.top < parts[i].bottom - 0.5).map((p) => p.name);
        return { outside, overlaps };
      });
      assert(layout.outside.length === 0, `${title}: outside the picture's frame: ${layout.outside.join(", ")}`);
      assert(layout.overlaps.length === 0, `${title}: lying over the part above: ${layout.overlaps.join(", ")}`);
      await page.keyboard.press("ArrowRight");
    }
  }),
);

await accountChecks({ check, open, expectTexts, assert });
await importListChecks({ open, check, assert, expectTexts });

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`\n${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
