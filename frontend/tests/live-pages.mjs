// Two people on one group file in Debian's Chromium: each page is the built front end served with
// the application's content security policy, its commands handed to the real dispatcher of its own
// profile (tests/live_page_relay, one process per person) and its events passed back. The pages
// join the live room over wss://127.0.0.1, trusting the build's certificate only. The C++ test that
// prepares both profiles runs this with one JSON argument:
//
//   {"relay": path, "tls": folder, "skill": "the group skill's name",
//    "people": [{"name": "Ada", "env": {...}}, {"name": "Bo", "env": {...}}]}
//
// It prints one line per check ("ok   ..." / "FAIL ...") and exits 1 when any failed.
import { spawn } from "node:child_process";
import { createHash, X509Certificate } from "node:crypto";
import { createServer } from "node:http";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, extname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const task = JSON.parse(process.argv[2] ?? "{}");
const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";
const stepTimeout = 20_000;

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}\n     ${String(error?.message ?? error).split("\n").join("\n     ")}`);
  }
}

// Every script chunk's hash, as the application lists them.
const scriptHashes = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js"))
  .map((name) => `'sha256-${createHash("sha256").update(readFileSync(join(dist, "assets", name))).digest("base64")}'`);
// The policy the application sends with its page.
const contentSecurityPolicy = [
  "default-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost wss:",
  "img-src 'self' data:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  `script-src 'self' ${scriptHashes.join(" ")}`,
].join("; ");
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".woff2": "font/woff2", ".png": "image/png", ".svg": "image/svg+xml" };

/** One person: their dispatcher, and a server of the page that forwards its commands and events. */
async function startPerson(person) {
  const relay = spawn(task.relay, [], { env: { ...process.env, ...person.env }, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = new Map();
  const streams = new Set();
  let next = 1;
  createInterface({ input: relay.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (message.event) {
      for (const stream of streams) stream.write(`data: ${JSON.stringify(message)}\n\n`);
      return;
    }
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  const invoke = (command, args) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      relay.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
    });
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, "http://localhost").pathname;
    if (path === "/invoke" && request.method === "POST") {
      let body = "";
      for await (const chunk of request) body += chunk;
      const { command, args } = JSON.parse(body);
      const answer = await invoke(command, args);
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(answer));
      return;
    }
    if (path === "/events") {
      response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      response.write(": open\n\n");
      streams.add(response);
      request.on("close", () => streams.delete(response));
      return;
    }
    const file = /^\/assets\/[\w.-]+$/.test(path) ? join(dist, path) : join(dist, "index.html");
    const headers = { "Content-Type": types[extname(file)] ?? "application/octet-stream" };
    if (file.endsWith("index.html")) headers["Content-Security-Policy"] = contentSecurityPolicy;
    response.writeHead(200, headers);
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { ...person, relay, server, origin: `http://127.0.0.1:${server.address().port}` };
}

/** The page's side: the host object the front end talks to, backed by the person's server. */
function hostScript() {
  document.addEventListener("securitypolicyviolation", (event) =>
    console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`),
  );
  const handlers = {};
  const events = new EventSource("/events");
  events.onmessage = (message) => {
    const { event, payload } = JSON.parse(message.data);
    for (const handler of handlers[event] ?? []) handler(payload);
  };
  window.__CORVANE__ = {
    label: "workspace",
    async invoke(command, args) {
      const response = await fetch("/invoke", { method: "POST", body: JSON.stringify({ command, args: args ?? {} }) });
      const answer = await response.json();
      if (!answer.ok) throw answer.text;
      return JSON.parse(answer.text);
    },
    listen(event, handler) {
      (handlers[event] ??= new Set()).add(handler);
      return () => handlers[event].delete(handler);
    },
  };
}

const pem = readFileSync(join(task.tls, "cert.pem"));
const spki = createHash("sha256")
  .update(new X509Certificate(pem).publicKey.export({ type: "spki", format: "der" }))
  .digest("base64");

if (!existsSync(executablePath)) {
  console.log(`FAIL ${executablePath} is missing`);
  process.exit(1);
}
const people = await Promise.all(task.people.map(startPerson));
const browser = await chromium.launch({
  executablePath,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", `--ignore-certificate-errors-spki-list=${spki}`],
});

const helpers = {
  editorText: () => document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? null,
};
const editorText = (page) => page.evaluate(helpers.editorText);
const presence = (page) => page.evaluate(() => document.querySelector(".live-presence")?.getAttribute("title") ?? null);
async function until(page, condition, arg) {
  try {
    await page.waitForFunction(condition, arg, { timeout: stepTimeout, polling: 50 });
  } catch (error) {
    const shown = await page.evaluate(() => document.body.innerText).catch(() => "");
    throw new Error(`${String(condition)} never held; the page shows:\n${shown}`);
  }
}

try {
  const pages = [];
  for (const person of people) {
    // A context of its own per person: nothing shared but the room.
    const context = await browser.newContext({ viewport: { width: 1080, height: 740 } });
    const page = await context.newPage();
    page.setDefaultTimeout(stepTimeout);
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => message.type() === "error" && problems.push(`console: ${message.text()}`));
    await page.addInitScript(hostScript);
    await page.goto(`${person.origin}/index.html`);
    pages.push({ person, page, problems });
  }
  const [ada, bo] = pages;

  await check("both open the group file and are live, each seeing the other", async () => {
    for (const { page } of pages) {
      await page.locator(".ws-nav-btn", { hasText: task.skill }).click();
      await until(page, () => document.querySelector(".cm-content")?.getAttribute("contenteditable") === "true");
    }
    await until(ada.page, (name) => document.querySelector(".live-presence")?.getAttribute("title") === `Live · ${name} also editing`, bo.person.name);
    await until(bo.page, (name) => document.querySelector(".live-presence")?.getAttribute("title") === `Live · ${name} also editing`, ada.person.name);
  });

  await check("what one types shows in the other's editor, and the other's caret shows there", async () => {
    await ada.page.locator(".cm-content").click();
    await ada.page.keyboard.press("Control+End");
    await ada.page.keyboard.type("Typed by Ada.");
    await ada.page.keyboard.press("Enter");
    await until(bo.page, () => (document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "").endsWith("Typed by Ada.\n"));
    await bo.page.locator(".cm-content").click();
    await bo.page.keyboard.press("Control+End");
    await bo.page.keyboard.type("And Bo.");
    await bo.page.keyboard.press("Enter");
    await until(ada.page, () => (document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "").endsWith("Typed by Ada.\nAnd Bo.\n"));
    await until(ada.page, () => document.querySelector(".cm-ySelectionCaret") !== null);
    const [a, b] = [await editorText(ada.page), await editorText(bo.page)];
    if (a !== b) throw new Error(`the texts differ:\n${a}\n---\n${b}`);
  });

  await check("one saves with Ctrl+S; the other is told who saved", async () => {
    await until(ada.page, () => [...document.querySelectorAll("button")].some((b) => b.textContent === "Save"));
    await ada.page.keyboard.press("Control+s");
    await until(ada.page, () => document.querySelector(".ws-status-capsule")?.textContent === "Saved to group");
    await until(bo.page, (name) => document.querySelector(".ws-status-capsule")?.textContent === `${name} saved a newer version`, ada.person.name);
    await until(bo.page, () => ![...document.querySelectorAll("button")].some((b) => b.textContent === "Save"));
  });

  await check("no page broke a rule or threw", async () => {
    const problems = pages.flatMap(({ person, problems: list }) => list.map((line) => `${person.name}: ${line}`));
    if (problems.length > 0) throw new Error(problems.join("\n"));
    if ((await presence(ada.page)) === null) throw new Error("the presence went away");
  });
} finally {
  await browser.close();
  for (const person of people) {
    person.relay.stdin.end();
    person.server.close();
  }
}
process.exit(failures > 0 ? 1 : 0);
