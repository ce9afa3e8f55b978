// Browser checks of the settings and devices pages on the preview world; browser.mjs runs them with
// its page opener and helpers.
export async function accountChecks({ check, open, expectTexts, assert }) {
  const openSettings = async (search = "?preview=default") => {
    const opened = await open(search);
    await expectTexts(opened.page, ["claude-notes"]);
    await opened.page.keyboard.press("Control+,");
    await expectTexts(opened.page, ["App updates"]);
    return opened;
  };
  const openDevices = async () => {
    const opened = await open("?preview=default");
    await expectTexts(opened.page, ["claude-notes"]);
    await opened.page.keyboard.press("Control+k");
    await opened.page.keyboard.type("Devices");
    await opened.page.keyboard.press("Enter");
    await expectTexts(opened.page, ["Connected computers"]);
    return opened;
  };

  await check("settings: the chosen theme and column width stand out from the other choices", async () => {
    const { page, problems } = await openSettings();
    // Every segmented control shares one set of rules; a later sheet once made the chosen segment as
    // plain as the others.
    const looks = await page.$$eval(".ws-segmented .ws-segment", (segments) =>
      segments.map((s) => ({
        chosen: s.classList.contains("ws-segment--active"),
        background: getComputedStyle(s).backgroundColor,
      })),
    );
    const chosen = looks.filter((l) => l.chosen);
    assert(chosen.length >= 2, `expected a chosen theme and width, found ${JSON.stringify(looks)}`);
    for (const l of chosen)
      assert(!["transparent", "rgba(0, 0, 0, 0)"].includes(l.background), `a chosen segment has no background: ${JSON.stringify(looks)}`);
    assert(problems.length === 0, problems.join("\n"));
  });

  await check("settings: a GitHub token is saved from a password field that is emptied, then removed", async () => {
    const { page, problems } = await openSettings();
    const field = page.getByLabel("GitHub token");
    assert((await field.getAttribute("type")) === "password", "the token field is not a password field");
    assert((await field.getAttribute("autocomplete")) === "off", "the token field offers autocomplete");
    await field.fill("  ghp_preview_token  ");
    await page.getByRole("button", { name: "Save token" }).click();
    await expectTexts(page, ["Saved token for @sample-user.", "Signed in as @sample-user (stored in system keyring)"]);
    assert(!(await page.content()).includes("ghp_preview_token"), "the token is still on the page");
    await page.getByRole("button", { name: "Remove", exact: true }).click();
    await expectTexts(page, ["GitHub token removed."]);
    assert((await page.getByLabel("GitHub token").inputValue()) === "", "the field came back filled");
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("settings: enabling an agent links its personal skills and the row counts them", async () => {
    const { page, problems } = await openSettings();
    const codex = page.locator(".acct-agent", { hasText: "Codex" });
    const counts = () => codex.locator(".acct-detail").textContent();
    const before = await counts();
    await codex.getByRole("button", { name: /^Enable \d+ skills?$/ }).click();
    await expectTexts(page, ["Enabled Codex for"]);
    const [enabled, eligible] = before.match(/(\d+) of (\d+)/).slice(1).map(Number);
    await codex.locator(".acct-detail").filter({ hasNotText: `${enabled} of ${eligible}` }).waitFor({ timeout: 5000 });
    const after = (await counts()).match(/(\d+) of (\d+)/).slice(1).map(Number);
    assert(after[0] > enabled && after[1] === eligible, `before "${before}", after "${await counts()}"`);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("settings: a fresh start takes two steps and leaves the page signed out", async () => {
    const { page, problems } = await openSettings();
    await page.getByRole("button", { name: "Start fresh…" }).click();
    await expectTexts(page, ["Reset local Corvane state?", "Your skill files and account content stay untouched."]);
    await page.getByRole("button", { name: "Confirm fresh start" }).click();
    await page.getByText("App updates").waitFor({ state: "detached", timeout: 5000 });
    await expectTexts(page, ["Signed out"]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("settings: Launch at Login says Corvane opens in the tray when you sign in", async () => {
    const { page, problems } = await openSettings();
    const toggle = page.getByRole("switch", { name: "Launch at Login" }).or(page.getByRole("button", { name: "Launch at Login" }));
    await toggle.click();
    await expectTexts(page, ["Launch at Login turned off."]);
    await toggle.click();
    await expectTexts(page, ["Corvane will open in your tray when you sign in."]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("devices: two presses disconnect a computer; a hub pairs after its fingerprint is confirmed", async () => {
    const { page, problems } = await openDevices();
    await expectTexts(page, ["(This computer)", "Studio Mac mini"]);
    const names = await page.locator(".acct-device strong").allTextContents();
    assert(names.join("\n").match(/this computer/gi)?.length === 1, `one computer is this one: ${names.join(", ")}`);
    const row = page.locator(".acct-device", { hasText: "Studio Mac mini" });
    await row.getByRole("button", { name: "Disconnect" }).click();
    await row.getByRole("button", { name: "Cancel" }).waitFor({ timeout: 5000 });
    await row.locator(".ws-btn-danger").click();
    await row.getByText("Disconnected").waitFor({ timeout: 5000 });
    assert((await row.getByRole("button").count()) === 0, "a disconnected computer still has a button");

    await page.getByLabel("SSH destination").fill(" you@hub.example ");
    await page.getByLabel("SSH destination").press("Enter");
    await expectTexts(page, ["Confirm fingerprint for hub.example Hub", "Verify this fingerprint matches your server before completing pairing:"]);
    assert((await page.locator(".acct-fingerprint").textContent()).length > 20, "no fingerprint shown");
    await page.getByRole("button", { name: "Confirm & pair" }).click();
    await expectTexts(page, ["Paired with hub.example Hub."]);
    assert((await page.getByLabel("SSH destination").inputValue()) === "", "the destination stayed");
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });

  await check("devices: signed out, the page asks for a sign-in and lists nothing", async () => {
    const { page, problems } = await open("?preview=signed-out");
    await expectTexts(page, ["review-pr"]);
    await page.keyboard.press("Control+k");
    await page.keyboard.type("Devices");
    await page.keyboard.press("Enter");
    await expectTexts(page, ["Not signed in", "Sign in to view and manage computers connected to your account."]);
    assert(problems.length === 0, problems.join("\n"));
    await page.close();
  });
}
