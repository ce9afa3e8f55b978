// Browser checks of the discovery lists on the preview world: the GitHub list
// of twelve skills, a folder list into a group, and the opt-in folder samples.
// Run by browser.mjs with its page opener and check helpers.

export async function importListChecks({ open, check, assert, expectTexts }) {
  const skillRows = (page) => page.locator(".il-skill-name").allTextContents();
  const confirm = (page) => page.locator(".il-footer-buttons .ws-button--primary");

  async function openFolderList(page) {
    await page.getByRole("button", { name: "New skill" }).first().click();
    await page.getByRole("button", { name: "Choose folder…" }).click();
    await page.getByRole("navigation", { name: "Discovered local skills" }).waitFor({ timeout: 5000 });
  }

  await check("import lists: the GitHub list of twelve filters, checks two and adds them to the library", async () => {
    const { page, problems } = await open("?view=workspace&preview=default");
    await page.getByRole("button", { name: "New skill" }).first().click();
    await page.getByRole("tab", { name: "GitHub" }).click();
    await page.getByLabel("GitHub repository or link").fill("acme/skills");
    await page.getByRole("button", { name: "Preview skill" }).click();
    await expectTexts(page, ["12 skills", "Read-only preview · Nothing written to disk yet"]);
    // The open skill is read before anything is chosen.
    await expectTexts(page, ["Plan a change across modules before writing code"]);
    assert((await confirm(page).textContent()) === "Add architect", `confirm: ${await confirm(page).textContent()}`);

    const filter = page.getByRole("searchbox", { name: "Filter discovered skills" });
    assert((await filter.getAttribute("placeholder")) === "Filter 12 skills…", "filter placeholder");
    await filter.fill("tri");
    assert(JSON.stringify(await skillRows(page)) === '["triage-bug"]', `filtered: ${await skillRows(page)}`);
    await filter.fill("nothing-like-this");
    await expectTexts(page, ["No matching skills."]);
    await filter.fill("");
    assert((await skillRows(page)).length === 12, "all rows back");

    await page.getByRole("checkbox", { name: "Select arena" }).check();
    await page.getByRole("checkbox", { name: "Select bro" }).check();
    await expectTexts(page, ["2 skills selected"]);
    assert((await confirm(page).textContent()) === "Add 2 skills", `confirm: ${await confirm(page).textContent()}`);
    await confirm(page).click();
    await expectTexts(page, ["Added 2 skills"]);
    // The first added skill opens in the editor, and both are in the library.
    await page.locator(".ws-nav-btn", { hasText: "bro" }).first().waitFor({ timeout: 5000 });
    await page.locator(".ws-nav-btn", { hasText: "arena" }).first().waitFor({ timeout: 5000 });
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("import lists: in a window at its narrowest the list gives way to the file beside it", async () => {
    // The sidebar at its own width: an earlier check may have left another in this browser's storage.
    const { page } = await open("?view=workspace&preview=default", {
      init: { script: () => localStorage.removeItem("corvane-desktop-sidebar-width") },
    });
    await page.getByRole("button", { name: "New skill" }).first().click();
    await page.getByRole("tab", { name: "GitHub" }).click();
    await page.getByLabel("GitHub repository or link").fill("acme/skills");
    await page.getByRole("button", { name: "Preview skill" }).click();
    await expectTexts(page, ["12 skills"]);
    const widths = async () => ({
      rail: (await page.locator(".il-rail").boundingBox()).width,
      file: (await page.locator(".il-main").boundingBox()).width,
    });
    const wide = await widths();
    assert(wide.rail === 280 && wide.file > 280, `the list at 1080: ${JSON.stringify(wide)}`);
    await page.setViewportSize({ width: 720, height: 740 });
    try {
      await page.waitForFunction(() => document.querySelector(".il-rail").getBoundingClientRect().width < 280, null, {
        timeout: 5000,
      });
      const narrow = await widths();
      assert(narrow.file >= 280 && narrow.rail >= 180, `at 720: ${JSON.stringify(narrow)}`);
    } finally {
      await page.setViewportSize({ width: 1080, height: 740 });
    }
  });

  await check("import lists: a folder list goes into the Engineering group", async () => {
    const { page, problems } = await open("?view=workspace&preview=default");
    await openFolderList(page);
    await expectTexts(page, ["2 skills", "1 selected · Nothing written yet"]);
    // review-pr is in the personal library already: it starts unchecked and says so.
    assert(!(await page.getByRole("checkbox", { name: "Select review-pr" }).isChecked()), "review-pr checked");
    await page.locator(".il-tag", { hasText: "Exists" }).waitFor({ timeout: 5000 });
    assert((await confirm(page).textContent()) === "Add deploy-worker", `confirm: ${await confirm(page).textContent()}`);

    await page.getByRole("button", { name: /Add to/ }).click();
    await page.getByRole("menuitemradio", { name: /Engineering/ }).click();
    // In the group nothing collides: both are checked again.
    await expectTexts(page, ["2 selected · Nothing written yet"]);
    assert((await confirm(page).textContent()) === "Add 2 to Engineering", `confirm: ${await confirm(page).textContent()}`);
    await confirm(page).click();
    await expectTexts(page, ["Added 2 skills", "Added to Engineering"]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("import lists: eight found skills with a runnable script, a taken name, a possible secret and a grant to ask for", async () => {
    const { page, problems } = await open("?view=workspace&preview=default&samples=imports");
    await openFolderList(page);
    await expectTexts(page, ["8 skills", "7 selected · Nothing written yet"]);
    await page.getByRole("searchbox", { name: "Filter discovered skills" }).waitFor({ timeout: 5000 });
    await page.locator('.il-skill .il-dot--script[title="Includes a runnable script"]').first().waitFor({ timeout: 5000 });

    // The taken name: opening it offers "Import as"; a free name checks it.
    await page.locator(".il-skill-open", { hasText: "review-pr" }).click();
    await expectTexts(page, ["review-pr already exists in Personal library. Rename to import alongside it, or leave unchecked."]);
    await page.getByLabel("Import as").fill("review-pr-local");
    await expectTexts(page, ["8 selected · Nothing written yet"]);

    // The possible secret shows for the library without a checkbox.
    await page.locator(".il-skill-open", { hasText: "deploy-keys" }).click();
    await expectTexts(page, ["Possible secret detected (1 finding)", "AWS access key"]);
    const consent = page.getByRole("checkbox", { name: "I checked these files — upload anyway" });
    assert((await consent.count()) === 0, "consent asked for the library");

    // Into a group: the account lacks the editing grant, so the browser approval comes first; then the consent.
    await page.getByRole("button", { name: /Add to/ }).click();
    await page.getByRole("menuitemradio", { name: /Engineering/ }).click();
    await expectTexts(page, ["Approve group editing in your browser once to add skills directly to a group."]);
    assert(await confirm(page).isDisabled(), "the group import went ahead without the grant");
    await page.getByRole("button", { name: "Allow in browser…" }).click();
    await page.getByText("Approve group editing in your browser once", { exact: false }).waitFor({ state: "detached", timeout: 5000 });
    await consent.waitFor({ timeout: 5000 });
    assert(await confirm(page).isDisabled(), "the group import went ahead without consent");
    await consent.check();
    await page.waitForFunction(() => !document.querySelector(".il-footer-buttons .ws-button--primary").disabled, null, { timeout: 5000 });
    assert((await confirm(page).textContent()) === "Add 8 to Engineering", `confirm: ${await confirm(page).textContent()}`);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("import lists: a public group asks for each skill to be opened first", async () => {
    const { page, problems } = await open("?view=workspace&preview=default&samples=imports");
    await openFolderList(page);
    await page.getByRole("button", { name: /Add to/ }).click();
    await page.getByRole("menuitemradio", { name: /Commons/ }).click();
    // The first skill was opened; the other seven were not.
    await expectTexts(page, ["Review 7 remaining skills before publishing", "Commons is public."]);
    assert(await confirm(page).isDisabled(), "a public import went ahead unreviewed");
    await page.getByRole("button", { name: "Review next →" }).click();
    await expectTexts(page, ["Review 6 remaining skills before publishing"]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("import lists: a folder with no skill, and one skill with an image and a binary file", async () => {
    const empty = await open("?view=workspace&preview=default&samples=imports&folder=no-skills");
    await empty.page.getByRole("button", { name: "New skill" }).first().click();
    await empty.page.getByRole("button", { name: "Choose folder…" }).click();
    await expectTexts(empty.page, ["No SKILL.md found in this folder. A skill is a folder containing a SKILL.md file."]);
    assert(empty.problems.length === 0, empty.problems.join("\n"));
    await empty.page.close();

    const { page, problems } = await open("?view=workspace&preview=default&samples=imports&folder=one-skill");
    await page.getByRole("button", { name: "New skill" }).first().click();
    await page.getByRole("button", { name: "Choose folder…" }).click();
    const rail = page.getByRole("navigation", { name: "Skill files" });
    await rail.waitFor({ timeout: 5000 });
    await expectTexts(page, ["deploy-keys", "Nothing written yet", "1 script"]);
    await rail.getByRole("button", { name: "diagram.png" }).click();
    const image = page.locator("img.il-image");
    await image.waitFor({ timeout: 5000 });
    assert((await image.getAttribute("src")).startsWith("data:image/png;base64,"), "the image is not a data address");
    assert(await image.evaluate((img) => img.complete && img.naturalWidth === 48), "the image did not draw");
    await rail.getByRole("button", { name: "helper.bin" }).click();
    await expectTexts(page, ["bin/helper.bin is a binary file and cannot be previewed as text."]);
    await rail.getByRole("button", { name: "rotate.sh" }).click();
    await expectTexts(page, ["Includes a runnable script. Review it before adding."]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}
