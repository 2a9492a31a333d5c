// The page in a real Chromium (Debian's, driven by playwright-core), opened
// from file://: what a person does with it, its parity with the command-line
// tool on generated dumps, that it sends no request, accessibility and speed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve, delimiter } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const webDir = process.env.DUMPCHECK_WEB_DIR || join(root, "build-web/web");
const nativeBuild = process.env.DUMPCHECK_BUILD || join(root, "build");
const tool = join(nativeBuild, "dumpcheck");
const explainTool = join(nativeBuild, "dumpcheck-explain");
const genDump = join(nativeBuild, "gen_dump");
const pageUrl = pathToFileURL(join(webDir, "index.html")).href;
const faultyExample = readFileSync(join(root, "examples/example-faulty.dump"), "utf8");
const faultyExpected = readFileSync(join(root, "examples/example-faulty.expected"), "utf8");
const require = createRequire(import.meta.url);

// Chromium from a setting, else the first on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter))
    for (const name of ["chromium", "chromium-browser"])
      if (existsSync(join(dir, name))) return join(dir, name);
  throw new Error("no chromium on PATH; set CHROMIUM");
}

let browser, context, page;
const requests = [];
const work = mkdtempSync(join(tmpdir(), "dumpcheck-web-"));

before(async () => {
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
  // Nothing the page did left this machine, or even asked for a server.
  const outside = requests.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(outside, [], "requests beyond the page's own files");
  assert.ok(requests.length > 0, "requests were recorded");
});

async function freshPage(options = {}) {
  if (context) await context.close();
  context = await browser.newContext({ acceptDownloads: true, ...options });
  page = await context.newPage();
  page.on("request", (request) => requests.push(request.url()));
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

// Puts text in the editor as typing would, and waits for its check.
async function setText(text, offset = "") {
  const checks = Number(await page.getAttribute("body", "data-checks"));
  await page.fill("#offset", offset);
  await page.evaluate((t) => {
    const area = document.getElementById("text");
    area.value = t;
    area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
  }, text);
  await page.waitForFunction((n) => Number(document.body.dataset.checks) > n && !document.body.dataset.pending,
    checks);
}

const reportLines = () => page.$$eval("#report li:not(.diagnostic)", (items) => items.map((li) => li.textContent));
const diagnostic = () => page.$$eval("#report li.diagnostic", (items) => items.map((li) => li.textContent));
const slipTexts = () => page.$$eval("#slips li.slip", (items) => items.map((li) => li.textContent));
const selected = () => page.$eval("#text", (t) => t.value.slice(t.selectionStart, t.selectionEnd));

// The command-line tool on the same bytes, as "dump" in a scratch directory.
function runTool(bytes, offset) {
  writeFileSync(join(work, "dump"), bytes);
  const run = spawnSync(tool, [offset, "dump"], { cwd: work });
  return { out: run.stdout.toString("latin1"), err: run.stderr.toString("latin1"), status: run.status };
}

test("typing the faulty example shows the tool's two report lines, and clicks select", async () => {
  await freshPage();
  await page.click("#text");
  await page.keyboard.type(faultyExample.slice(0, 40));
  await page.evaluate((rest) => { const t = document.getElementById("text"); t.value += rest; }, faultyExample.slice(40));
  await page.type("#text", " ");
  await page.waitForFunction(() => document.querySelectorAll("#report li").length === 2);
  assert.deepEqual(await reportLines(), faultyExpected.trimEnd().split("\n"));
  assert.match(await page.textContent("#status"), /^2 mismatches$/);
  assert.equal(await page.textContent("#offset-note"), "offset F0, from the first address 00F0");
  // The faulty record's and the block sum's lines are marked.
  assert.deepEqual(await page.$$eval("#gutter .bad", (s) => s.map((e) => e.textContent)), ["2", "3"]);

  await page.click("#report li:nth-child(2) button");
  assert.equal(await selected(), "65");
  await page.click("#report li:nth-child(1) button");
  assert.equal(await selected(), "00F8 10 20 30 40 50 60 70 80 39");
  // The likely slip, from the analysis that dumpcheck-explain prints, comes
  // first; its line is marked, and a click selects the byte it names.
  const explained = spawnSync(explainTool, ["F0", join(root, "examples/example-faulty.dump")]).stdout.toString();
  const firstSlip = explained.split("\n")[0].replace(/^.*?: slip: /, "");
  assert.deepEqual(await slipTexts(), [firstSlip]);
  assert.match(firstSlip, /^record 00F8 and its block sum are off alike: a data byte is 1 too low/);
  assert.deepEqual(await page.$$eval("#gutter .slip", (s) => s.map((e) => e.textContent)), ["2"]);
  await page.click("#slips li:first-child button");
  assert.equal(await selected(), "10");
});

test("a G typed into a data byte stops the check there, and the diagnostic puts the cursor on it", async () => {
  await freshPage();
  await setText(faultyExample);
  const at = faultyExample.indexOf("03");
  await page.focus("#text");
  await page.$eval("#text", (t, i) => t.setSelectionRange(i, i), at);
  await page.keyboard.type("G");
  await page.waitForSelector("#report li.diagnostic");
  const typed = faultyExample.slice(0, at) + "G" + faultyExample.slice(at);
  const expected = runTool(typed, "F0");
  assert.deepEqual(await diagnostic(), [expected.err.trimEnd()]);
  assert.equal(expected.err, "dump:1:12: expected data byte 3 of record 00F0, found 'G'\n");
  assert.equal(await page.textContent("#status"), "stopped at line 1, column 12");
  await page.$eval("#text", (t) => t.setSelectionRange(0, 0));
  await page.click("#report li.diagnostic button");
  assert.deepEqual(await page.$eval("#text", (t) => [t.selectionStart, t.selectionEnd]), [at, at]);
});

test("the offset from the first address, a slip for a typed one that differs, and for a skipped line", async () => {
  await freshPage();
  const clean = readFileSync(join(root, "examples/listing.dump"), "utf8");
  await setText(clean);
  assert.equal(await page.textContent("#offset-note"), "offset E0, from the first address 10E0");
  assert.equal(await page.textContent("#status"), "clean: 6 records in 2 blocks");
  await setText(clean, "E8");
  assert.equal(await page.inputValue("#offset"), "E8");
  assert.equal((await slipTexts())[0],
    "offset E0, not E8: the offset is the last two digits of the first address, 10E0");
  assert.deepEqual(await reportLines(), runTool(clean, "E8").out.trimEnd().split("\n"));
  // A skipped line in the last block: no sum covers it, so the tool is
  // silent, but the addresses are not.
  const lines = clean.split("\n");
  lines.splice(5, 1);
  const skipped = lines.join("\n");
  assert.equal(runTool(skipped, "E0").out, "");
  await setText(skipped);
  assert.deepEqual(await reportLines(), []);
  assert.deepEqual(await slipTexts(), ["a record line is missing before line 6: record 1100"]);
  assert.equal(await page.textContent("#status"), "no mismatch, but a likely slip");
  await page.click("#slips li:first-child button");
  assert.equal(await selected(), "1108");
  await setText(clean, "zz");
  assert.deepEqual(await diagnostic(), ["invalid offset 'zz': not a hexadecimal number"]);
});

test("a dropped file opens, with its name in diagnostics, and saves back to the same bytes", async () => {
  await freshPage();
  // Cut short, so that the diagnostic names the file.
  const crlf = faultyExample.replace("FFFF\n", "").replace(/\n/g, "\r\n") + "0108 1";
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], "typed.dump"));
    document.getElementById("drop-area").dispatchEvent(
      new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, crlf);
  await page.waitForSelector("#report li.diagnostic");
  const expected = runTool(crlf, "F0");
  assert.deepEqual(await reportLines(), expected.out.trimEnd().split("\n"));
  assert.deepEqual(await diagnostic(), [expected.err.replace("dump:", "typed.dump:").trimEnd()]);

  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
  assert.equal(download.suggestedFilename(), "typed.txt");
  assert.equal(readFileSync(await download.path(), "utf8"), crlf);
});

test("the text and the offset come back after a reload; New asks before it discards", async () => {
  await freshPage();
  await setText("00F0 01 02 03 04 05 06 07 08 14\n", "F0");
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.equal(await page.inputValue("#text"), "00F0 01 02 03 04 05 06 07 08 14\n");
  assert.equal(await page.inputValue("#offset"), "F0");

  page.once("dialog", (dialog) => dialog.dismiss());
  await page.click("#new");
  assert.equal(await page.inputValue("#text"), "00F0 01 02 03 04 05 06 07 08 14\n");
  page.once("dialog", (dialog) => dialog.accept());
  await page.click("#new");
  assert.equal(await page.inputValue("#text"), "");
});

test("the keyboard alone reaches the slip, then the report, and selects what each names", async () => {
  await freshPage();
  await setText(faultyExample);
  await page.focus("#text");
  await page.keyboard.press("Tab");
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^record 00F8 and its block sum/);
  await page.keyboard.press("Enter");
  assert.equal(await selected(), "10");
  await page.focus("#text");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "00F8::38::39:NG");
  await page.keyboard.press("Enter");
  assert.equal(await selected(), "00F8 10 20 30 40 50 60 70 80 39");
});

test("parity: the page's report and diagnostic are the tool's on generated dumps", async () => {
  await freshPage();
  let compared = 0, shown = 0, stopped = 0;
  for (let seed = 1; seed <= 300; ++seed) {
    const size = (seed * 397) % 6000;
    const made = spawnSync(genDump, ["random", String(size), String(seed)]);
    const bytes = made.stdout;
    const offset = made.stderr.toString().trim().replace(/^offset /, "");
    const expected = runTool(bytes, offset);
    // The check on the very bytes, as the page runs it.
    const result = await page.evaluate(([b, o]) => window.dumpcheckPage.check(new Uint8Array(b), o, "dump"),
      [Array.from(bytes), offset]);
    const lines = result.report.map((entry) => entry.text + "\n").join("");
    assert.equal(lines, expected.out, "seed " + seed);
    assert.equal(result.closed ? "" : result.diagnostic + "\n", expected.err, "seed " + seed);
    ++compared;
    if (!result.closed) ++stopped;
    // What the page shows, in the editor, for every third dump that is
    // UTF-8; without its carriage returns, which an editing area drops.
    const text = bytes.toString("utf8").replace(/\r/g, "");
    if (seed % 3 === 0 && !text.includes("\uFFFD")) {
      const typed = runTool(text, offset);
      await setText(text, offset);
      assert.equal((await reportLines()).map((l) => l + "\n").join(""), typed.out, "page, seed " + seed);
      assert.deepEqual(await diagnostic(), typed.err ? [typed.err.trimEnd()] : [], "page, seed " + seed);
      ++shown;
    }
  }
  console.log(`parity: ${compared} dumps checked in the page and by the tool (${stopped} stopped short), ${shown} of them through the editor`);
  assert.equal(compared, 300);
  assert.ok(shown > 40 && stopped > 30 && stopped < 270, `shown ${shown}, stopped ${stopped}`);
});

test("no accessibility violations (axe-core), light and dark, and it fits 320 px", async () => {
  for (const colorScheme of ["light", "dark"]) {
    await freshPage({ colorScheme, viewport: { width: 320, height: 700 } });
    await setText(faultyExample.replace("03", "G3"));
    await page.addScriptTag({ path: require.resolve("axe-core/axe.min.js") });
    const violations = await page.evaluate(async () => (await axe.run(document)).violations.map(
      (v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")));
    assert.deepEqual(violations, [], colorScheme);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 320), "no sideways scrolling");
  }
});

test("speed: a 1 MB dump checked, and a keystroke in a 5,000-line dump shown", async () => {
  await freshPage({ viewport: { width: 1280, height: 900 } });
  const megabyte = execFileSync(genDump, ["clean", "1000000"], { maxBuffer: 1 << 24 }).toString();
  const checkMs = await page.evaluate((text) => {
    const times = [];
    for (let i = 0; i < 7; ++i) {
      window.dumpcheckPage.check(text, "0", "dump");
      times.push(window.dumpcheckPage.timing.checkMs);
    }
    return times.sort((a, b) => a - b)[3];
  }, megabyte);
  const lines = megabyte.split("\n").slice(0, 5000);
  await setText(lines.join("\n") + "\n", "0");
  const renders = [];
  for (let i = 0; i < 5; ++i) {
    const checks = Number(await page.getAttribute("body", "data-checks"));
    await page.focus("#text");
    await page.keyboard.press("End");
    await page.keyboard.type(i % 2 ? "\n" : " ");
    await page.waitForFunction((n) => Number(document.body.dataset.checks) > n, checks);
    renders.push(await page.evaluate(() => window.dumpcheckPage.timing.renderMs));
  }
  const renderMs = renders.sort((a, b) => a - b)[2];
  console.log(`speed: 1 MB checked in ${checkMs.toFixed(1)} ms (median of 7); ` +
    `a keystroke in 5,000 lines shown ${renderMs.toFixed(1)} ms after the debounce (median of 5)`);
  assert.ok(checkMs < 20, `1 MB took ${checkMs} ms`);
  assert.ok(renderMs < 16, `a keystroke took ${renderMs} ms`);
});

test("a screenshot of the page with the faulty example", async () => {
  await freshPage({ viewport: { width: 900, height: 720 } });
  await setText(faultyExample);
  const path = join(dirname(webDir), "screenshot.png");
  await page.screenshot({ path, fullPage: false });
  assert.ok(readFileSync(path).length > 1000);
});
