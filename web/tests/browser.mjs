// The browsers the page's tests run in, started headless, with nothing
// reaching for the network: Debian's Chromium, driven by playwright-core, and
// Debian's Firefox ESR, driven by puppeteer-core over WebDriver BiDi (npm
// cannot fetch Playwright's own Firefox). DUMPCHECK_BROWSER chooses one,
// chromium by default. For Firefox, the few calls of Playwright's API that
// the tests use are given on top of puppeteer's, with the same meaning.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { chromium } from "playwright-core";
import puppeteer from "puppeteer-core";

export const engine = process.env.DUMPCHECK_BROWSER || "chromium";
if (!["chromium", "firefox"].includes(engine)) throw new Error(`DUMPCHECK_BROWSER=${engine}: chromium or firefox`);

function onPath(names, setting) {
  if (process.env[setting]) return process.env[setting];
  for (const dir of (process.env.PATH || "").split(delimiter))
    for (const name of names)
      if (existsSync(join(dir, name))) return join(dir, name);
  throw new Error(`no ${names[0]} on PATH; set ${setting}`);
}

// Chromium from a setting, else the first on PATH.
export function findChromium() {
  return onPath(["chromium", "chromium-browser"], "CHROMIUM");
}

export function launchBrowser() {
  if (engine === "firefox") return launchFirefox();
  return chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// Firefox, with the preferences that keep it from asking for anything. Its
// colour scheme is a preference, not something to emulate over BiDi: a dark
// context comes from a second Firefox, started when first asked for.
function startFirefox(scheme) {
  return puppeteer.launch({
    browser: "firefox",
    executablePath: onPath(["firefox-esr", "firefox"], "FIREFOX"),
    headless: true,
    extraPrefsFirefox: {
      "layout.css.prefers-color-scheme.content-override": scheme === "dark" ? 0 : 1,
      "network.captive-portal-service.enabled": false,
      "browser.safebrowsing.malware.enabled": false,
      "browser.safebrowsing.phishing.enabled": false,
      "app.update.enabled": false,
      "datareporting.policy.dataSubmissionEnabled": false,
      "toolkit.telemetry.enabled": false,
    },
  });
}

async function launchFirefox() {
  const browsers = { light: await startFirefox("light") };
  const files = mkdtempSync(join(tmpdir(), "dumpcheck-firefox-files-"));
  return {
    async newContext(options = {}) {
      const scheme = options.colorScheme === "dark" ? "dark" : "light";
      browsers[scheme] ??= await startFirefox(scheme);
      return firefoxContext(await browsers[scheme].createBrowserContext(), options, files);
    },
    async close() {
      for (const browser of Object.values(browsers)) await browser.close();
      rmSync(files, { recursive: true, force: true });
    },
  };
}

// What the page's Save hands the browser to download, read from the link it
// makes: Firefox's own downloads are not driven over BiDi.
function catchDownloads() {
  window.dumpcheckDownloads = [];
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.download) return click.call(this);
    const name = this.download;
    fetch(this.href).then((response) => response.arrayBuffer()).then((bytes) =>
      window.dumpcheckDownloads.push({ name, bytes: Array.from(new Uint8Array(bytes)) }));
  };
}

function firefoxContext(context, options, files) {
  return {
    async newPage() {
      const page = await context.newPage();
      await page.setViewport(options.viewport || { width: 1280, height: 720 });
      await page.evaluateOnNewDocument(catchDownloads);
      return firefoxPage(page, files);
    },
    close: () => context.close(),
  };
}

// "Control+z" as keys held and let go.
async function pressKeys(keyboard, combination) {
  const keys = combination.split("+");
  const last = keys.pop();
  for (const key of keys) await keyboard.down(key);
  await keyboard.press(last);
  for (const key of keys.reverse()) await keyboard.up(key);
}

let fileCount = 0;

function firefoxPage(page, files) {
  let downloadsTaken = 0;
  const keyboard = {
    type: (text, options) => page.keyboard.type(text, options),
    // As an input method or a paste puts text in: one insertion, no keys.
    insertText: (text) => page.evaluate((t) => document.execCommand("insertText", false, t), text),
    press: (combination) => pressKeys(page.keyboard, combination),
    down: (key) => page.keyboard.down(key),
    up: (key) => page.keyboard.up(key),
  };
  const own = {
    keyboard,
    async fill(selector, value) {
      await page.$eval(selector, (element, text) => {
        element.value = text;
        element.dispatchEvent(new Event("input", { bubbles: true }));
      }, value);
    },
    textContent: (selector) => page.$eval(selector, (element) => element.textContent),
    getAttribute: (selector, name) => page.$eval(selector, (element, n) => element.getAttribute(n), name),
    inputValue: (selector) => page.$eval(selector, (element) => element.value),
    waitForTimeout: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    waitForFunction: (fn, arg) => page.waitForFunction(fn, { polling: "raf" }, arg),
    // Files given as bytes go through files of those names.
    async setInputFiles(selector, file) {
      const dir = join(files, String(++fileCount));
      mkdirSync(dir);
      const path = join(dir, file.name);
      writeFileSync(path, file.buffer);
      await (await page.$(selector)).uploadFile(path);
    },
    // Closed as a user closes a tab: its pagehide handlers run.
    close: () => page.close({ runBeforeUnload: true }),
    locator: (selector) => ({
      boundingBox: async () => (await page.$(selector))?.boundingBox() ?? null,
    }),
    // The next download: its name and, in a file, its bytes.
    async waitForEvent(name) {
      if (name !== "download") throw new Error(`waitForEvent("${name}"): not given for Firefox`);
      const index = downloadsTaken++;
      await page.waitForFunction((n) => window.dumpcheckDownloads.length > n, {}, index);
      const got = await page.evaluate((n) => window.dumpcheckDownloads[n], index);
      const dir = join(files, String(++fileCount));
      mkdirSync(dir);
      const path = join(dir, got.name);
      writeFileSync(path, Buffer.from(got.bytes));
      return { suggestedFilename: () => got.name, path: async () => path };
    },
  };
  return new Proxy(page, {
    get(target, property) {
      if (property in own) return own[property];
      const value = target[property];
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}
