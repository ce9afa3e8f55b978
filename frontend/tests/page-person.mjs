// A person at one of the pages the sync engine opens in the browser (sign-in, permission approval,
// invitation), in Debian's Chromium through playwright-core: opens the address, takes the steps,
// and prints what the browser ended on as one JSON line. The engine tests run it.
//
//   node tests/page-person.mjs '{"url": "...", "steps": [{"check": "css"}, {"fill": "css", "value": "Ada"},
//                                                         {"click": "css"}, {"expectText": "..."},
//                                                         {"goto": "address"}, {"reload": true}], "profile": "folder"}'
//
// "click" waits for the page the click leads to; "expectText" waits for a text to show; "goto"
// opens another address in the same tab; "reload" loads the page shown again, as its reload button does. With "profile" the browser keeps its data (cookies) in
// that folder, so that a later run is the same browser of the same person.
//
// Prints {"ok": true, "title", "text", "posts": [{"origin", "referer", "secFetchSite"}]} or
// {"ok": false, "error"}. Every step has a time limit, so a page that never answers fails here
// rather than holding the test. What the browser complains of on its console (a blocked style or
// form under the page's content security policy, a resource that failed) fails the run too.
import { existsSync } from "node:fs";
import { chromium } from "playwright-core";

const executablePath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium";
const stepTimeout = Number(process.env.CORVANE_PAGE_STEP_MS ?? 20000);

function finish(result) {
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

async function main() {
  const task = JSON.parse(process.argv[2] ?? "{}");
  if (!existsSync(executablePath)) return finish({ ok: false, error: `${executablePath} is missing` });
  const options = {
    executablePath,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  };
  const browser = task.profile
    ? await chromium.launchPersistentContext(task.profile, { ...options, headless: true })
    : await chromium.launch(options);
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(stepTimeout);
    page.setDefaultNavigationTimeout(stepTimeout);
    // What the browser itself says about the page's answers.
    const posts = [];
    page.on("request", (request) => {
      if (request.method() !== "POST") return;
      posts.push(request.allHeaders().then((headers) => ({ origin: headers.origin ?? null,
        referer: headers.referer ?? null, secFetchSite: headers["sec-fetch-site"] ?? null })));
    });
    const complaints = [];
    page.on("console", (message) => {
      if (message.type() === "error" || message.type() === "warning") complaints.push(message.text());
    });
    await page.goto(task.url);
    for (const step of task.steps ?? []) {
      if (step.check) await page.check(step.check);
      else if (step.fill) await page.fill(step.fill, step.value ?? "");
      else if (step.expectText) await page.getByText(step.expectText).waitFor();
      else if (step.click) await Promise.all([page.waitForEvent("load"), page.click(step.click)]);
      else if (step.goto) await page.goto(step.goto);
      else if (step.reload) await page.reload();
      else throw new Error(`unknown step ${JSON.stringify(step)}`);
    }
    if (complaints.length) throw new Error(`the browser complained: ${complaints.join(" | ")}`);
    finish({ ok: true, title: await page.title(), text: await page.innerText("body"),
      posts: await Promise.all(posts) });
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  finish({ ok: false, error: String(error?.message ?? error) });
  process.exitCode = 1;
});
