// The page in a real browser (Debian's Chromium or Firefox ESR, as
// DUMPCHECK_BROWSER says: see browser.mjs), opened from file:// as the one
// file it is: what a typist does with it, that no work is lost, its parity
// with the command-line tool on generated dumps, that it sends no request,
// accessibility, layout and speed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createRequire } from "node:module";
import { engine, launchBrowser } from "./browser.mjs";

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

let browser, context, page;
const requests = [];
const work = mkdtempSync(join(tmpdir(), "dumpcheck-web-"));

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
  // Nothing the page did left this machine, or even asked for a server, and
  // the page is one file: it asks for nothing beside itself.
  const outside = requests.filter((url) => !/^(data|blob):/.test(url) && url !== pageUrl);
  assert.deepEqual(outside, [], "requests beyond the page itself");
  assert.ok(requests.length > 0, "requests were recorded");
});

async function openTab() {
  const tab = await context.newPage();
  tab.on("request", (request) => requests.push(request.url()));
  await tab.goto(pageUrl);
  await tab.waitForSelector("body[data-ready=true]");
  return tab;
}

async function freshPage(options = {}) {
  if (context) await context.close();
  context = await browser.newContext({ acceptDownloads: true, ...options });
  page = await openTab();
  return page;
}


const checks = (p = page) => p.evaluate(() => Number(document.body.dataset.checks));
async function settled(before, p = page) {
  await p.waitForFunction((n) => Number(document.body.dataset.checks) > n && !document.body.dataset.pending, before);
}

// Puts text in the editor as a paste would, and waits for its check.
async function setText(text, offset = "", p = page) {
  const before = await checks(p);
  await p.fill("#offset", offset);
  await p.evaluate((t) => window.dumpcheckPage.setText(t), text);
  await settled(before, p);
}

const editorText = (p = page) => p.evaluate(() => window.dumpcheckPage.text());
const reportLines = () => page.$$eval("#report code.tool-line", (items) => items.map((c) => c.textContent));
const diagnostic = () => page.$$eval("#report li.diagnostic", (items) => items.map((li) => li.textContent));
// A likely slip's words: its own button, not its quick fixes after it.
const slipTexts = () => page.$$eval("#slips li.slip", (items) => items.map((li) => li.firstChild.textContent));
const statusText = () => page.textContent("#status");
const selected = () => page.evaluate(() => window.dumpcheckPage.selected());
async function caretAt(index) {
  await page.evaluate((i) => {
    const view = window.dumpcheckPage.view;
    view.dispatch({ selection: { anchor: i } });
    view.focus();
  }, index);
}

// Of the elements that selector finds, the first whose text (and index)
// pass, clicked as a user would: CSS alone, as both engines take it.
async function clickAmong(selector, passes) {
  const handles = await page.$$(selector);
  for (const [i, handle] of handles.entries())
    if (passes(await handle.evaluate((e) => e.textContent), i)) return handle.click();
  throw new Error(`nothing to click among ${selector}`);
}

// The command-line tools on the same bytes, as "dump" in a scratch directory.
function runTool(bytes, offset, program = tool) {
  writeFileSync(join(work, "dump"), bytes);
  const run = spawnSync(program, offset === null ? ["dump"] : [offset, "dump"], { cwd: work, maxBuffer: 1 << 28 });
  return { out: run.stdout.toString("latin1"), err: run.stderr.toString("latin1"), status: run.status };
}

test("typing at a typist's pace: no finding for a field still being typed, the slip once its record is done", async () => {
  await freshPage();
  // 7E typed as 7F on line 2.
  const lines = ["10E0 82 B7 0E EE 7F 1A 50 39 47", "10E8 BE F0 7F C2 34 7F 06 6E 0D", "10F0 D0 8F"];
  // The empty page says what to do, not that a dump ends short.
  assert.deepEqual(await page.$$eval("#report li", (items) => items.map((li) => li.className + ": " + li.textContent)),
    ["pending: Type the dump here, or open a file; it ends with the closing field FFFF."]);
  await page.click("#text .cm-content");
  const seen = [];
  async function pause() {
    const before = await checks();
    await page.waitForTimeout(200);
    await settled(before - 1);
    seen.push({ status: await statusText(), className: await page.getAttribute("#status", "class"),
      report: (await reportLines()).length, slips: (await slipTexts()).length, marks: await page.$$eval(
        "#text .cm-lintRange-error, #text .cm-lintRange-warning", (m) => m.length) });
  }
  for (let l = 0; l < lines.length; ++l) {
    const fields = lines[l].split(" ");
    for (let f = 0; f < fields.length; ++f) {
      // Half a field, a pause, the rest, a pause: the field is not judged.
      const field = fields[f];
      await page.keyboard.type(field.slice(0, 1), { delay: 20 });
      await pause();
      await page.keyboard.type(field.slice(1), { delay: 20 });
      await pause();
      // Before line 2 is done nothing at all; after it, only its one finding:
      // the first digits of the next address bring none.
      const done = l === 2 ? 1 : 0;
      for (const state of seen.slice(-2))
        assert.ok(state.report === done && state.slips === done && state.marks === done &&
          (done || state.className !== "bad"), JSON.stringify(state) + " at line " + (l + 1) + ", field " + (f + 1));
      await page.keyboard.type(f === fields.length - 1 ? "\n" : " ", { delay: 20 });
    }
    if (l === 0) {
      await pause();
      assert.equal(seen.at(-1).status, "typing: 1 record, no mismatch so far");
      assert.equal(seen.at(-1).className, "pending");
    }
    if (l === 1) {
      // The record is complete: its slip shows at once, before the block is.
      await pause();
      assert.equal(seen.at(-1).status, "typing: 2 records, 1 mismatch so far");
      assert.equal(seen.at(-1).className, "bad");
      assert.deepEqual(await reportLines(), ["10E8::0E::0D:NG"]);
      assert.match((await slipTexts())[0], /^line 2 · record 10E8 does not check, .*type 0E where 0D stands \(the check byte/);
      assert.match(await page.textContent("#first-slip"), /^line 2 · record 10E8/);
      assert.equal(await page.textContent("#announce"), (await slipTexts())[0].replace(/^line 2 · /, ""));
    }
  }
  // The end of the dump not yet typed is no fault, and is said in words of
  // the page's own, not as the tool's message for a file that ends short.
  assert.deepEqual(await diagnostic(), []);
  assert.equal(await page.textContent("#report li.pending"),
    "line 3: next comes data byte 2 of record 10F0; the dump ends with the closing field FFFF");
  await page.screenshot({ path: join(dirname(webDir), "screenshot.png") });
});

// One rule for the field being typed, whatever the keys: the field that the
// caret ends at the very end of the text is left out, and nothing else; the
// page shows what the tool reports on the rest, and never calls it clean.
test("the field being typed, and only it, is held back: typing, Backspace, undo, overtyping, pasting", async () => {
  await freshPage();
  const listing = readFileSync(join(root, "examples/listing.dump"), "utf8");
  const caret = () => page.evaluate(() => window.dumpcheckPage.view.state.selection.main.head);
  async function pause() {
    const before = await checks();
    await page.waitForTimeout(250);
    await settled(before - 1);
  }
  async function expectParity(what) {
    const text = await editorText();
    const at = await caret();
    let checked = text, held = false;
    if (at === text.length && at > 0 && !/\s/.test(text[at - 1])) {
      let start = at;
      while (start > 0 && !/\s/.test(text[start - 1])) --start;
      checked = text.slice(0, start);
      held = true;
    }
    const expected = runTool(checked, "E0").out.split("\n").filter((l) => l !== "");
    assert.deepEqual(await reportLines(), expected, what);
    if (held) assert.doesNotMatch(await statusText(), /^clean/, what);
  }
  const steps = [
    // In the middle: a line typed back in, its check byte 23 for 22.
    ["a line typed back in", async () => {
      await setText(listing.replace("10F0 D0 8F 5D C7 51 24 47 E3 22\n", ""), "E0");
      await caretAt(listing.indexOf("10F0"));
      await page.keyboard.type("10F0 D0 8F 5D C7 51 24 47 E3 23\n", { delay: 5 });
    }],
    ["a digit of a check byte overtyped", async () => {
      await setText(listing, "E0");
      await caretAt(listing.indexOf(" 0D\n") + 2);
      await page.keyboard.press("Delete");
      await page.keyboard.type("E");
    }],
    ["Backspace at the end of a field mid-text", async () => {
      await setText(listing, "E0");
      await caretAt(listing.indexOf(" 47\n") + 3);
      await page.keyboard.press("Backspace");
    }],
    ["a line pasted in", async () => {
      await setText(listing, "E0");
      await caretAt(listing.indexOf("1100"));
      await page.keyboard.insertText("10F0 D0 8F 5D C7 51 24 47 E3 22\n");
    }],
    // At the end: half a field typed, a digit more, then Backspace or undo.
    ["half a check byte typed at the end", async () => {
      await setText("", "E0");
      await caretAt(0);
      await page.keyboard.type("10E0 82 B7 0E EE 7F 1A 50 39 4", { delay: 5 });
    }],
    ["a digit typed, then Backspace", async () => {
      await page.keyboard.type("8");
      await pause();
      await page.keyboard.press("Backspace");
    }],
    ["a digit typed, then undone", async () => {
      await page.keyboard.type("8");
      await pause();
      await page.keyboard.press("Control+z");
    }],
  ];
  for (const [what, keys] of steps) {
    await keys();
    await pause();
    await expectParity(what);
  }
  // The line typed back in shows its mismatch, not "clean".
  await setText(listing.replace("10F0 D0 8F 5D C7 51 24 47 E3 22\n", ""), "E0");
  await caretAt(listing.indexOf("10F0"));
  await page.keyboard.type("10F0 D0 8F 5D C7 51 24 47 E3 23\n", { delay: 5 });
  await pause();
  assert.deepEqual(await reportLines(), ["10F0::22::23:NG"]);
  assert.doesNotMatch(await statusText(), /clean/);
});

// A screen-reader typist hears a slip once, not again with every record
// that follows from it; the text box is described by the status.
test("a slip is announced once, and the text box is described by the status", async () => {
  await freshPage();
  assert.equal(await page.getAttribute("#text .cm-content", "aria-describedby"), "status");
  await page.evaluate(() => {
    window.heard = [];
    new MutationObserver(() => window.heard.push(document.getElementById("announce").textContent))
      .observe(document.getElementById("announce"), { childList: true, characterData: true, subtree: true });
  });
  const listing = readFileSync(join(root, "examples/listing.dump"), "utf8");
  // A data byte left out on line 2: every record after it is out of step.
  const typed = listing.replace("10E8 BE F0 7E", "10E8 BE F0");
  await page.click("#text .cm-content");
  for (const line of typed.split("\n").slice(0, 7)) {
    await page.keyboard.type(line + "\n", { delay: 2 });
    const before = await checks();
    await page.waitForTimeout(250);
    await settled(before - 1);
  }
  const heard = await page.evaluate(() => window.heard.filter((t) => t !== ""));
  // Said when it appears, and again only when its words change (once the
  // block sum tells a data byte from the check byte), never repeated.
  const slips = heard.filter((t) => /record 10E8/.test(t));
  assert.ok(slips.length >= 1 && slips.length <= 2, JSON.stringify(heard));
  assert.equal(new Set(slips).size, slips.length, JSON.stringify(heard));
});

// A typist with the print fixes a listing by the quick fixes alone: the
// offset, then the byte that the print shows, each with one click, and one
// Ctrl+Z takes a fix back.
test("quick fixes: one click a slip, the print choosing among the candidates, and the listing ends clean", async () => {
  await freshPage();
  const listing = readFileSync(join(root, "examples/listing.dump"), "utf8");
  const slipped = listing.replace("10E8 BE F0 7E", "10E8 BE F0 7F");
  await setText(slipped, "E8");
  const fixButtons = () => page.$$eval("#slips li.slip:first-child .fixes button", (b) => b.map((x) => x.textContent));
  assert.deepEqual(await fixButtons(), ["use offset E0"]);
  let before = await checks();
  await page.click("#slips li.slip:first-child .fixes button");
  await settled(before);
  assert.equal(await page.inputValue("#offset"), "E0");
  // Every byte the sums allow is offered; the print has 7E at data byte 3.
  const offered = await fixButtons();
  assert.ok(offered.length >= 3, offered.join(" | "));
  const right = offered.indexOf("type 7E where 7F stands (data byte 3, one digit)");
  assert.ok(right >= 0, offered.join(" | "));
  before = await checks();
  await clickAmong("#slips li.slip:first-child .fixes button", (text, i) => i === right);
  await settled(before);
  assert.equal(await editorText(), listing);
  assert.equal(await statusText(), "clean: 6 records in 2 blocks");
  // The fix is one change: one undo brings the slip back.
  before = await checks();
  await page.keyboard.press("Control+z");
  await settled(before);
  assert.equal(await editorText(), slipped);
  // A blank left out, and one typed inside a byte: each first fix types
  // the print's text back, in one click.
  const blanks = listing.replace("7E C2", "7EC2").replace("54 55 0F", "54 55 0 F");
  await setText(blanks, "E0");
  for (const want of ["type 7E C2 where 7EC2 stands (data bytes 3 and 4, run together)",
                      "type 0F where 0 F stands (the check byte, a blank inside it)"]) {
    assert.equal((await fixButtons())[0], want);
    before = await checks();
    await page.click("#slips li.slip:first-child .fixes button");
    await settled(before);
  }
  assert.equal(await editorText(), listing);
  assert.equal(await statusText(), "clean: 6 records in 2 blocks");
});

test("the faulty example: the slip above the report in words, lines marked, clicks select", async () => {
  await freshPage();
  await setText(faultyExample);
  assert.deepEqual(await reportLines(), faultyExpected.trimEnd().split("\n"));
  assert.equal(await statusText(), "2 mismatches");
  assert.equal(await page.textContent("#offset-note"), "offset F0, from the first address 00F0");
  // Each report line has its line number and its words, with the tool's line.
  assert.deepEqual(await page.$$eval("#report > li", (items) => items.map((li) => li.textContent)), [
    "line 2 · record 00F8: check byte typed 39, computed 38 · 00F8::38::39:NG",
    "and 1 more line that follows from it" +
      "line 3 · block sum after record 00F8: typed 65, computed 64 · 00F8:SUMALL :64::65:NG"]);
  // The likely slip, from the analysis that dumpcheck-explain prints, first.
  const explained = runTool(faultyExample, "F0", explainTool).out.split("\n")[0].replace(/^.*?: slip: /, "");
  assert.deepEqual(await slipTexts(), ["line 2 · " + explained]);
  await page.click("#slips li:first-child button");
  assert.equal(await selected(), "10");
  await page.click("#report > li:first-child button");
  assert.equal(await selected(), "00F8 10 20 30 40 50 60 70 80 39");
  await page.click("#report .fallout summary");
  await page.click("#report .fallout li button");
  assert.equal(await selected(), "65");
  // The suspect field is underlined, with the finding as its tooltip.
  assert.equal(await page.textContent("#text .cm-lintRange-error"), "10");
  await page.hover("#text .cm-lintRange-error");
  await page.waitForSelector(".cm-tooltip-lint[role=tooltip]");
  assert.match(await page.textContent(".cm-tooltip-lint"), /line 2: record 00F8 does not check, and its block sum agrees that a data byte is wrong/);
  // Marks beside the scroll bar.
  assert.ok((await page.$$("#ruler .mark.error")).length >= 1);
});

test("F8 and Shift+F8 go from finding to finding", async () => {
  await freshPage();
  await setText(faultyExample);
  await caretAt(0);
  await page.keyboard.press("F8");
  assert.equal(await selected(), "10"); // the slip, at line 2, column 6
  // A screen reader hears the finding it went to.
  assert.match(await page.textContent("#announce"), /^line 2: record 00F8 does not check/);
  await page.keyboard.press("F8");
  assert.equal(await selected(), "39"); // the record's check byte
  assert.match(await page.textContent("#announce"), /^line 2: record 00F8: check byte typed 39, computed 38/);
  await page.keyboard.press("F8");
  assert.equal(await selected(), "65"); // the block sum
  await page.keyboard.press("Shift+F8");
  assert.equal(await selected(), "39");
});

test("a cascade is folded under its slip, and every report line stays reachable", async () => {
  await freshPage();
  const clean = readFileSync(join(root, "examples/listing.dump"), "utf8");
  const skipped = clean.replace("10E8 BE F0 7E", "10E8 BE F0");
  await setText(skipped, "E0");
  const expected = runTool(skipped, "E0");
  assert.deepEqual(await reportLines(), expected.out.trimEnd().split("\n"));
  const visible = await page.$$eval("#report > li:not(.diagnostic)", (items) => items.map((li) => li.className));
  assert.deepEqual(visible, ["", "fallout"]);
  assert.equal(await page.textContent("#report .fallout summary"),
    "and " + (expected.out.trimEnd().split("\n").length - 1) + " more lines that follow from it");
  assert.match((await slipTexts())[0], /^line 2 · record 10E8 lacks a (data byte|field)/);
  // The FFFF typed at the end was taken for a data byte: not "typing", a stop.
  assert.equal(await statusText(), "stopped at line 9, column 1");
  assert.equal(await page.getAttribute("#status", "class"), "bad");

  // A dump with thousands of report lines: a page of them, then the rest on asking.
  const faulty = execFileSync(genDump, ["faulty", "60000"], { maxBuffer: 1 << 24 }).toString();
  await setText(faulty, "0");
  const all = runTool(faulty, "0").out.trimEnd().split("\n");
  assert.ok(all.length > 1000);
  while (await page.$("#report li.more button")) await page.click("#report li.more button");
  assert.equal((await reportLines()).length, all.length);
});

test("a byte that is not hex stops the check there at once, in red", async () => {
  await freshPage();
  await setText(faultyExample);
  const at = faultyExample.indexOf("03");
  await caretAt(at);
  await page.keyboard.type("G");
  await page.waitForSelector("#report li.diagnostic");
  const typed = faultyExample.slice(0, at) + "G" + faultyExample.slice(at);
  const expected = runTool(typed, "F0");
  assert.deepEqual(await diagnostic(), [expected.err.trimEnd()]);
  assert.equal(expected.err, "dump:1:12: expected data byte 3 of record 00F0, found 'G'\n");
  assert.equal(await statusText(), "stopped at line 1, column 12");
  assert.equal(await page.getAttribute("#status", "class"), "bad");
  await caretAt(0);
  await page.click("#report li.diagnostic button");
  assert.equal(await page.evaluate(() => window.dumpcheckPage.view.state.selection.main.head), at);
});

test("the offset: from the first address, a slip for a typed one that differs, and for a skipped line", async () => {
  await freshPage();
  const clean = readFileSync(join(root, "examples/listing.dump"), "utf8");
  await setText(clean);
  assert.equal(await page.textContent("#offset-note"), "offset E0, from the first address 10E0");
  assert.equal(await statusText(), "clean: 6 records in 2 blocks");
  await setText(clean, "E8");
  assert.equal((await slipTexts())[0],
    "line 1 · offset E0, not E8: the offset is the last two digits of the first address, 10E0: use offset E0");
  assert.deepEqual(await reportLines(), runTool(clean, "E8").out.trimEnd().split("\n"));
  // A skipped line in the last block: no sum covers it, so the tool is
  // silent, but the addresses are not.
  const lines = clean.split("\n");
  lines.splice(5, 1);
  const skipped = lines.join("\n");
  assert.equal(runTool(skipped, "E0").out, "");
  await setText(skipped);
  assert.deepEqual(await reportLines(), []);
  assert.deepEqual(await slipTexts(),
    ["line 6 · record 1100 is missing, before the record at 6:1: type record 1100 from the print here"]);
  assert.equal(await statusText(), "no mismatch, but a likely slip");
  await page.click("#slips li:first-child button");
  assert.equal(await selected(), "1108");
  await setText(clean, "zz");
  assert.deepEqual(await diagnostic(), ["invalid offset 'zz': not a hexadecimal number"]);
});

test("a dropped file opens, with its name in diagnostics, and saves back to the same bytes", async () => {
  await freshPage();
  // Stopped by a byte that is no number, so that the diagnostic names the
  // file.
  const crlf = faultyExample.replace("FFFF\n", "").replace(/\n/g, "\r\n") + "0108 1Z";
  const before = await checks();
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], "typed.dump"));
    document.getElementById("drop-area").dispatchEvent(
      new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, crlf);
  await settled(before);
  const expected = runTool(crlf, "F0");
  assert.deepEqual(await reportLines(), expected.out.trimEnd().split("\n"));
  assert.deepEqual(await diagnostic(), [expected.err.replace("dump:", "typed.dump:").trimEnd()]);

  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
  assert.equal(download.suggestedFilename(), "typed.txt");
  assert.equal(readFileSync(await download.path(), "utf8"), crlf);

  // A file with carriage returns alone keeps them too.
  const cr = faultyExample.replace(/\n/g, "\r");
  await page.setInputFiles("#open", { name: "old-mac.dump", mimeType: "text/plain", buffer: Buffer.from(cr) });
  await page.waitForFunction(() => window.dumpcheckPage.text().startsWith("00F0"));
  const [again] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
  assert.equal(readFileSync(await again.path(), "utf8"), cr);
});

test("a UTF-16 file through Open, little- or big-endian, gets the tool's own message, then converts", async () => {
  const clean = readFileSync(join(root, "examples/listing.dump"), "utf8");
  const little = Buffer.from(clean, "utf16le");
  const big = Buffer.from(little);
  big.swap16();
  for (const [name, utf16] of [["little", Buffer.concat([Buffer.from([0xFF, 0xFE]), little])],
    ["big", Buffer.concat([Buffer.from([0xFE, 0xFF]), big])]]) {
    await freshPage();
    const expected = runTool(utf16, "E0");
    await page.fill("#offset", "E0");
    await page.setInputFiles("#open", { name: "wide.dump", mimeType: "text/plain", buffer: utf16 });
    await page.waitForSelector("#notice:not([hidden])");
    assert.equal((await page.textContent("#notice")).split(" Convert")[0],
      expected.err.trimEnd().replace("dump:", "wide.dump:"), name);
    const before = await checks();
    await page.click("#notice button");
    await settled(before);
    assert.equal(await editorText(), clean, name);
    assert.equal(await statusText(), "clean: 6 records in 2 blocks", name);
  }
});

test("no work is lost: a reload right after a keystroke, two tabs, New undone, a text too large", async () => {
  await freshPage();
  await setText("00F0 01 02 03 04 05 06 07 08 14\n", "F0");
  await caretAt(32);
  await page.keyboard.type("00F8");
  await page.reload(); // at once, inside the check's pause
  await page.waitForSelector("body[data-ready=true]");
  assert.equal(await editorText(), "00F0 01 02 03 04 05 06 07 08 14\n00F8");
  assert.equal(await page.inputValue("#offset"), "F0");

  // Two tabs each keep their own text through a reload; a new tab starts
  // from the latest.
  const other = await openTab();
  await setText("0000 tab two\n", "", other);
  await setText("0000 tab one\n", "", page);
  await other.reload();
  await other.waitForSelector("body[data-ready=true]");
  assert.equal(await editorText(other), "0000 tab two\n");
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.equal(await editorText(page), "0000 tab one\n");
  // A tab that is only hidden behind another keeps its draft's time: the
  // latest draft is the one changed or closed last.
  await other.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  const third = await openTab();
  assert.equal(await editorText(third), "0000 tab one\n");
  await third.close();
  await other.close();

  // New, then undo, in the editor and from the notice.
  await page.click("#new");
  assert.equal(await editorText(), "");
  await page.click("#text .cm-content");
  await page.keyboard.press("Control+z");
  assert.equal(await editorText(), "0000 tab one\n");
  await page.click("#new");
  await page.click("#notice button");
  assert.equal(await editorText(), "0000 tab one\n");

  // Too large to keep: said so; the last copy that fitted is not given up,
  // and comes back said to be that.
  const huge = "0000 00 00 00 00 00 00 00 00 00\n".repeat(400000);
  await setText(huge, "0");
  await page.evaluate(() => window.dispatchEvent(new Event("pagehide")));
  assert.match(await page.textContent("#notice"), /too large to keep in the browser/);
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.equal(await editorText(), "0000 tab one\n");
  assert.match(await page.textContent("#notice"), /too large to keep in the browser: this is the last copy that fitted/);
});

// Every draft stays in reach: two tabs' texts after both are closed, the
// text that New left after a reload, and more than eight; a draft goes only
// when the typist removes it.
test("drafts: a list of every text kept, any of them opened, none dropped behind the typist's back", async () => {
  await freshPage();
  const draftTexts = (p = page) => p.$$eval("#draft-list li", (items) => items.map((li) => li.textContent));
  await setText("0000 tab one\n", "");
  const other = await openTab();
  await setText("0000 tab two\n", "", other);
  await other.close();
  await page.close();
  page = await openTab();
  // The one closed last comes back; both are listed, and opening a tab
  // added none. (Firefox, its tabs closed over WebDriver BiDi, runs the
  // page's pagehide, but whether the storage that the next tab reads holds
  // its time yet varies from run to run: there the one changed last or the
  // one closed last comes back.)
  const reopened = await editorText();
  if (engine === "firefox")
    assert.ok(reopened === "0000 tab two\n" || reopened === "0000 tab one\n", reopened);
  else
    assert.equal(reopened, "0000 tab one\n");
  let listed = await draftTexts();
  assert.equal(listed.length, 2, listed.join(" | "));
  assert.ok(listed.some((t) => t.startsWith("0000 tab two")), listed.join(" | "));
  const before = await checks();
  await page.click("#drafts summary");
  await clickAmong("#draft-list li button", (text) => text.startsWith("0000 tab two"));
  await settled(before);
  assert.equal(await editorText(), "0000 tab two\n");

  // New, then a reload before any undo: the old text is still a draft.
  await page.click("#new");
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  listed = await draftTexts();
  assert.ok(listed.some((t) => t.startsWith("0000 tab two")), listed.join(" | "));

  // Ten more drafts: all kept. Then one removed, on asking.
  for (let i = 0; i < 10; ++i) {
    await page.click("#new");
    await setText("0000 draft " + i + "\n", "");
  }
  listed = await draftTexts();
  assert.equal(listed.filter((t) => t.startsWith("0000 draft")).length, 10, listed.join(" | "));
  assert.ok(listed.some((t) => t.startsWith("0000 tab one")), listed.join(" | "));
  assert.ok(listed.some((t) => t.startsWith("0000 tab two")), listed.join(" | "));
  await page.click("#drafts summary");
  await page.click("#draft-list li button[aria-label^='remove the draft 0000 draft 3']");
  listed = await draftTexts();
  assert.ok(!listed.some((t) => t.startsWith("0000 draft 3 ")), listed.join(" | "));
  assert.equal(listed.filter((t) => t.startsWith("0000 draft")).length, 9, listed.join(" | "));
});

// New right after a few keys is its own undo step: one Ctrl+Z brings back
// the text with every key, and the offset.
test("New is one undo step of its own, and its undo brings the offset back", async () => {
  await freshPage();
  await setText("0000 00 00\n", "F0");
  await caretAt(11);
  await page.keyboard.type("0008", { delay: 5 });
  await page.click("#new"); // well within half a second of the last key
  assert.equal(await editorText(), "");
  assert.equal(await page.inputValue("#offset"), "");
  await page.click("#text .cm-content");
  await page.keyboard.press("Control+z");
  assert.equal(await editorText(), "0000 00 00\n0008");
  assert.equal(await page.inputValue("#offset"), "F0");
});

// An offset typed after the text is not judged by its first digit: the
// check waits for the typist to leave the box, or to pause.
test("the offset is checked once it is typed, not after its first digit", async () => {
  await freshPage();
  const listing = readFileSync(join(root, "examples/listing.dump"), "utf8");
  await setText(listing, "");
  await page.fill("#offset", "");
  await page.click("#offset");
  let before = await checks();
  await page.keyboard.type("E");
  await page.waitForTimeout(400);
  assert.equal(await checks(), before, "checked against the offset E");
  await page.keyboard.type("0");
  await page.keyboard.press("Tab");
  await settled(before);
  assert.equal(await statusText(), "clean: 6 records in 2 blocks");
  // A pause as long as a typist's ends it too.
  await page.click("#offset");
  await page.keyboard.press("Backspace");
  before = await checks();
  await settled(before);
  assert.equal(await page.inputValue("#offset"), "E");
});

// Saved within a second of every change, with no pagehide (a browser that
// crashes sends none); a storage that another page has filled is told from a
// text too large, and the last good copy stays.
test("every change is kept at once, and a full storage is said to be full", async () => {
  await freshPage();
  await setText("0000 kept\n", "0");
  await caretAt(10);
  await page.keyboard.type("00F8");
  await page.waitForTimeout(1100);
  const stored = await page.evaluate(() => {
    for (let i = 0; i < localStorage.length; ++i) {
      const key = localStorage.key(i);
      if (key.startsWith("dumpcheck.text.")) return localStorage.getItem(key);
    }
    return null;
  });
  assert.equal(stored, "0000 kept\n00F8");
  // Another page of the same origin fills the storage.
  await page.evaluate(() => {
    let chunk = "x".repeat(1 << 20);
    for (let i = 0; ; ++i) {
      try {
        localStorage.setItem("another.page." + i, chunk);
      } catch (e) {
        if (chunk.length <= 1) break;
        chunk = chunk.slice(Math.floor(chunk.length / 2));
      }
    }
  });
  const room = await page.evaluate(() => {
    try { localStorage.setItem("probe.x", "0123456789"); localStorage.removeItem("probe.x"); return "room"; }
    catch (e) { return "full"; }
  });
  assert.equal(room, "full");
  await page.keyboard.type(" 01 02 03 04 05 06 07 08");
  await page.waitForTimeout(1100);
  assert.match(await page.textContent("#notice"), /storage for this page is full/);
  assert.doesNotMatch(await page.textContent("#notice"), /too large/);
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  // The last copy that fitted: what was typed before the storage filled.
  const typed = "0000 kept\n00F8 01 02 03 04 05 06 07 08", back = await editorText();
  assert.ok(typed.startsWith(back) && back.length >= 14 && back.length < typed.length, JSON.stringify(back));
  assert.match(await page.textContent("#notice"), /full storage: this is the last copy that fitted/);
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key.startsWith("another.page.")) localStorage.removeItem(key);
  });
});

test("the keyboard alone reaches the slip, then the report, and selects what each names", async () => {
  await freshPage();
  await setText(faultyExample);
  await page.focus("#new");
  await page.keyboard.press("Tab"); // the offset
  await page.keyboard.press("Tab"); // the drafts
  await page.keyboard.press("Tab"); // the first slip, in the bar
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^line 2 · record 00F8 does not check/);
  await page.keyboard.press("Enter");
  assert.equal(await selected(), "10");
  await page.focus("#slips li:first-child button");
  // The slip's quick fixes come next, then the report.
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent),
    "type 11 where 10 stands (data byte 1, one digit)");
  const fixes = await page.$$eval("#slips li:first-child .fixes button", (b) => b.length);
  for (let k = 0; k < fixes; ++k) await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent),
    "line 2 · record 00F8: check byte typed 39, computed 38 · 00F8::38::39:NG");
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
    // UTF-8; without its carriage returns, which the editor drops.
    const text = bytes.toString("utf8").replace(/\r/g, "");
    if (seed % 3 === 0 && !text.includes("\uFFFD")) {
      const typed = runTool(text, offset);
      await setText(text, offset);
      assert.equal((await reportLines()).map((l) => l + "\n").join(""), typed.out, "page, seed " + seed);
      // A text that ends short is still being typed: the page says what
      // comes next, where the tool says that the dump ends there.
      const short = typed.err.match(/^dump:(\d+):\d+: dump ends before the closing field FFFF \(expected (.*)\)\n$/);
      assert.deepEqual(await diagnostic(), typed.err && !short ? [typed.err.trimEnd()] : [], "page, seed " + seed);
      if (short) {
        const words = await page.textContent("#report li.pending");
        assert.ok(words === `line ${short[1]}: next comes ${short[2]}; the dump ends with the closing field FFFF` ||
          (short[2] === "a record address" && words.startsWith("Type the dump here")), `page, seed ${seed}: ${words}`);
      }
      ++shown;
    }
  }
  console.log(`parity: ${compared} dumps checked in the page and by the tool (${stopped} stopped short), ${shown} of them through the editor`);
  assert.equal(compared, 300);
  assert.ok(shown > 40 && stopped > 30 && stopped < 270, `shown ${shown}, stopped ${stopped}`);
});

test("a long text is checked in a worker, with the page's findings, and a result gone stale is not shown", async () => {
  await freshPage();
  await page.waitForSelector("body[data-worker=ready]");
  // 400 KB, a data digit mistyped on line 2,000.
  const lines = execFileSync(genDump, ["clean", "400000"], { maxBuffer: 1 << 22 }).toString().split("\n");
  lines[1999] = lines[1999].slice(0, 5) + (lines[1999][5] === "7" ? "1" : "7") + lines[1999].slice(6);
  const text = lines.join("\n");
  await setText(text, "0");
  assert.equal(await page.evaluate(() => window.dumpcheckPage.timing.where), "worker");
  const here = await page.evaluate((t) => window.dumpcheckPage.check(t, "0", "dump"), text);
  assert.ok(here.slips.length > 0 && here.report.length > 0);
  assert.deepEqual(await slipTexts(), here.slips.map((slip) => `line ${slip.at.line} · ${slip.text}`));
  assert.equal((await reportLines()).map((l) => l + "\n").join(""), runTool(text, "0").out);
  // Keys typed while the worker checks: what is shown is the last text's.
  await caretAt(text.indexOf("\n", 100) + 6);
  const before = await checks();
  await page.keyboard.type("A5B");
  await settled(before);
  await page.waitForTimeout(300);
  await page.waitForFunction(() => !document.body.dataset.pending);
  const typed = await editorText();
  assert.notEqual(typed, text);
  assert.equal((await reportLines()).map((l) => l + "\n").join(""), runTool(typed, "0").out);
  assert.equal(await page.evaluate(() => window.dumpcheckPage.timing.where), "worker");

  // A letter past ASCII typed into it, and taken out again: the worker then
  // keeps the text as a string, not as bytes, and still shows the tool's
  // findings.
  const inField = (await editorText()).indexOf("\n", 300) + 6;
  for (const key of ["é", "Backspace"]) {
    await caretAt(inField + (key === "é" ? 0 : 1));
    const now = await checks();
    if (key === "é") await page.keyboard.type(key);
    else await page.keyboard.press(key);
    await settled(now);
    await page.waitForTimeout(300);
    await page.waitForFunction(() => !document.body.dataset.pending);
    const shown = await editorText();
    assert.equal(shown.includes("é"), key === "é");
    const tool = runTool(shown, "0");
    assert.equal((await reportLines()).map((l) => l + "\n").join(""), tool.out, key);
    const err = Buffer.from(tool.err, "latin1").toString("utf8").trimEnd();
    assert.deepEqual(await diagnostic(), err ? [err] : [], key);
    assert.equal(await page.evaluate(() => window.dumpcheckPage.timing.where), "worker");
  }
  // A data byte left out near the top: every record after it is a report
  // line. The worker hands on the first 1,000; the rest come as the report
  // is shown further, and every one is the tool's.
  const skipped = lines.slice();
  skipped[2] = skipped[2].slice(0, 5) + skipped[2].slice(8);
  const cascade = skipped.join("\n");
  await setText(cascade, "0");
  const expected = runTool(cascade, "0").out.trimEnd().split("\n");
  assert.ok(expected.length > 6000, `${expected.length} report lines`);
  assert.equal(await page.textContent("#report li.more button"),
    `show the next 200 of ${expected.length - 200} more report lines`);
  const allLines = () => page.$$eval("#report code.tool-line", (items) => items.map((c) => c.textContent));
  for (let shown = 0; shown < 5600;) {
    await page.click("#report li.more button");
    await page.waitForFunction((n) => document.querySelectorAll("#report code.tool-line").length > n, shown);
    shown = await page.$$eval("#report code.tool-line", (items) => items.length);
  }
  const seen = await allLines();
  assert.ok(seen.length > 5000);
  assert.deepEqual(seen, expected.slice(0, seen.length));

  // A long text with CR LF line ends, opened as a file, is checked with its
  // own line ends.
  const crlf = text.replace(/\n/g, "\r\n");
  const opened = await checks();
  await page.setInputFiles("#open", { name: "dump", mimeType: "text/plain", buffer: Buffer.from(crlf) });
  await settled(opened);
  assert.equal(await page.evaluate(() => window.dumpcheckPage.timing.where), "worker");
  assert.equal((await reportLines()).map((l) => l + "\n").join(""), runTool(crlf, "0").out);
  assert.deepEqual(await slipTexts(), here.slips.map((slip) => `line ${slip.at.line} · ${slip.text}`));
});

test("no accessibility violations (axe-core) at 360 and 1280 px, light and dark; the layout holds", async () => {
  for (const width of [360, 1280])
    for (const colorScheme of ["light", "dark"]) {
      await freshPage({ colorScheme, viewport: { width, height: 700 } });
      await setText(faultyExample.replace("03", "G3"));
      await page.addScriptTag({ path: require.resolve("axe-core/axe.min.js") });
      const axeViolations = () => page.evaluate(async () => (await axe.run(document)).violations.map(
        (v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")));
      assert.deepEqual(await axeViolations(), [], colorScheme + " at " + width);
      // A listing long enough to scroll, with a slip selected from its list
      // and the caret on a line, as a typist has it.
      const long = readFileSync(join(root, "examples/listing.dump"), "utf8").replace(/FFFF\n$/, "").repeat(8)
        .replace("10E8 BE F0 7E", "10E8 BE F0 7F") + "FFFF\n";
      await setText(long, "E0");
      await page.click("#slips li.slip:first-child > button");
      assert.deepEqual(await axeViolations(), [], "a long listing, " + colorScheme + " at " + width);
      assert.ok(await page.evaluate((w) => document.documentElement.scrollWidth <= w, width), "no sideways scrolling");
      // A record line fits beside the line numbers, scroll bar and all.
      assert.ok(await page.evaluate(() => {
        const scroller = document.querySelector("#text .cm-scroller");
        return scroller.scrollWidth <= scroller.clientWidth;
      }), "a record line fits in the editor");
      // The offset's label and box on one row.
      const label = await page.locator("label[for=offset]").boundingBox();
      const box = await page.locator("#offset").boundingBox();
      assert.ok(Math.abs(label.y + label.height / 2 - (box.y + box.height / 2)) < 4, "offset label beside its box");
    }
  // Under keyboard focus, Open shows its own focus ring.
  await page.focus("#open");
  assert.notEqual(await page.$eval(".file-button", (l) => getComputedStyle(l).outlineStyle), "none");
  assert.equal(await page.$eval("#save", (b) => getComputedStyle(b).outlineStyle), "none");
  // At 200% zoom the status stays in view while the page is scrolled.
  await page.evaluate(() => { document.body.style.zoom = "2"; window.scrollTo(0, 400); });
  const bar = await page.locator("#status").boundingBox();
  assert.ok(bar && bar.y >= 0 && bar.y < 100, "status in view: " + JSON.stringify(bar));
});

test("speed: 1 MB and 10 MB dumps, a keystroke in each, and no long freeze while typing", async () => {
  await freshPage({ viewport: { width: 1280, height: 900 } });
  const megabyte = execFileSync(genDump, ["clean", "1000000"], { maxBuffer: 1 << 24 }).toString();
  const checkMs = await page.evaluate((text) => {
    const times = [];
    for (let i = 0; i < 7; ++i) {
      window.dumpcheckPage.check(text, "0", "dump");
      times.push(window.dumpcheckPage.timing.checkMs);
    }
    times.sort((a, b) => a - b);
    return { median: times[3], best: times[0] };
  }, megabyte);
  const lines = megabyte.split("\n").slice(0, 5000);
  await setText(lines.join("\n") + "\n", "0");
  async function keystrokes(count) {
    const renders = [];
    for (let i = 0; i < count; ++i) {
      const before = await checks();
      await page.keyboard.type(i % 2 ? "\n" : " ");
      await settled(before);
      renders.push(await page.evaluate(() => window.dumpcheckPage.timing.renderMs));
    }
    renders.sort((a, b) => a - b);
    return { median: renders[Math.floor(count / 2)], best: renders[0] };
  }
  await caretAt(await page.evaluate(() => window.dumpcheckPage.view.state.doc.length));
  const renderMs = await keystrokes(5);

  // 10 MB: opened, usable, and a keystroke in it.
  const tenMegabytes = execFileSync(genDump, ["clean", "10000000"], { maxBuffer: 1 << 25 });
  const before = await checks();
  await page.setInputFiles("#open", { name: "big.dump", mimeType: "text/plain", buffer: tenMegabytes });
  await settled(before);
  // From the page's taking the file to the next frame drawn: what the user
  // waits for, without the test's own transfer of 10 MB into the browser.
  const openMs = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
    done(performance.now() - window.dumpcheckPage.timing.openStarted))));
  await caretAt(await page.evaluate(() => window.dumpcheckPage.view.state.doc.length));
  const bigMs = await keystrokes(3);

  // Edits in 10 MB, from the keystroke to the result shown, and the longest
  // freeze meanwhile (a heartbeat every 10 ms): a digit mended, a record
  // line inserted, and a digit changed while a data byte left out near the
  // top makes every record after it a report line.
  const heartbeat = () => page.evaluate(() => {
    window.longest = 0;
    let last = performance.now();
    clearInterval(window.beat);
    window.beat = setInterval(() => {
      const now = performance.now();
      window.longest = Math.max(window.longest, now - last);
      last = now;
    }, 10);
  });
  const tenLines = tenMegabytes.toString().split("\n");
  // A data byte's first digit (addresses there have six digits).
  const at = 150000, record = tenLines[at], digit = record.indexOf(" ") + 1;
  const wrongDigit = record[digit] === "7" ? "1" : "7";
  const edits = {};
  // prepare(i) puts the caret in place (and undoes the last try); edit(i)
  // is the keystroke timed.
  async function timeEdits(name, lines, prepare, edit, count = 3) {
    const opened = await checks();
    // A name of its own: an input given the same file again may not change.
    await page.setInputFiles("#open", { name: name + ".dump", mimeType: "text/plain", buffer: Buffer.from(lines.join("\n")) });
    await settled(opened);
    const times = [], freezes = [];
    for (let i = 0; i < count; ++i) {
      await prepare(i);
      await page.waitForTimeout(100);
      await heartbeat();
      const before = await checks();
      await edit(i);
      await settled(before);
      times.push(await page.evaluate(() => window.dumpcheckPage.timing.resultMs));
      freezes.push(await page.evaluate(() => window.longest));
    }
    times.sort((a, b) => a - b);
    freezes.sort((a, b) => a - b);
    edits[name] = { median: times[Math.floor(count / 2)], best: times[0], freeze: freezes[count - 1],
      leastFreeze: freezes[0] };
  }
  const selectAt = (line, from, to) => page.evaluate(([l, f, t]) => {
    const view = window.dumpcheckPage.view, start = view.state.doc.line(l).from;
    // In view, as where a typist types is.
    view.dispatch({ selection: { anchor: start + f, head: start + t }, scrollIntoView: true });
    view.focus();
  }, [line, from, to]);
  const broken = tenLines.slice();
  broken[at] = record.slice(0, digit) + wrongDigit + record.slice(digit + 1);
  await timeEdits("mended", broken, () => selectAt(at + 1, digit, digit + 1),
    (i) => page.keyboard.type(i % 2 ? wrongDigit : record[digit]));
  const short = tenLines.slice(0, at).concat(tenLines.slice(at + 1));
  await timeEdits("inserted", short, async (i) => {
    if (i > 0) {
      // Out again, as it was, for the next try.
      const before = await checks();
      await page.keyboard.press("Control+z");
      await settled(before);
    }
    await selectAt(at + 1, 0, 0);
  }, () => page.keyboard.insertText(record + "\n"));
  const skipped = tenLines.slice();
  skipped[2] = skipped[2].slice(0, 5) + skipped[2].slice(8);
  await timeEdits("skipped", skipped, () => selectAt(at + 1, digit, digit + 1),
    (i) => page.keyboard.type(i % 2 ? record[digit] : wrongDigit));
  // Those checks went on from a place the analysis kept before the edit,
  // with the report lines found before it: the report is still the tool's,
  // in its first lines and in its count.
  const toolLines = runTool(await editorText(), "0").out.trimEnd().split("\n");
  const shownLines = await reportLines();
  assert.ok(shownLines.length > 0);
  assert.deepEqual(shownLines, toolLines.slice(0, shownLines.length));
  assert.equal(await page.textContent("#report li.more button"),
    `show the next 200 of ${toolLines.length - shownLines.length} more report lines`);

  // Typing in 1 MB: the longest task while 20 keys go in.
  await setText(megabyte, "0");
  await caretAt(megabyte.length);
  // A heartbeat every 10 ms: the longest gap between beats is the longest
  // freeze.
  await page.evaluate(() => {
    window.longest = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longest = Math.max(window.longest, now - last);
      last = now;
    }, 10);
  });
  // The heartbeat sees a freeze: one made on purpose.
  await page.evaluate(() => { const end = performance.now() + 120; while (performance.now() < end); });
  await page.waitForFunction(() => window.longest >= 100);
  await page.evaluate(() => { window.longest = 0; });
  for (let i = 0; i < 20; ++i) await page.keyboard.type(i % 2 ? "0" : " ", { delay: 60 });
  await page.waitForTimeout(400);
  const longest = await page.evaluate(() => window.longest);

  console.log(`speed: 1 MB checked in ${checkMs.median.toFixed(1)} ms (median of 7); a keystroke in 5,000 lines ` +
    `shown ${renderMs.median.toFixed(1)} ms after the pause (median of 5); 10 MB usable ${openMs.toFixed(0)} ms ` +
    `after opening, a keystroke in it shown ${bigMs.median.toFixed(1)} ms after the pause (median of 3, best ` +
    `${bigMs.best.toFixed(1)}); typing in 1 MB, longest freeze ${longest.toFixed(0)} ms`);
  for (const [name, e] of Object.entries(edits))
    console.log(`speed: 10 MB, ${name}: keystroke to result ${e.median.toFixed(0)} ms (median of 3, best ` +
      `${e.best.toFixed(0)}), longest freeze ${e.freeze.toFixed(0)} ms`);
  // Times on the best runs, with room: the machine is shared.
  assert.ok(checkMs.best < 20, `1 MB took ${checkMs.best} ms`);
  assert.ok(renderMs.best < 30, `a keystroke took ${renderMs.best} ms`);
  assert.ok(openMs < 2000, `10 MB took ${openMs} ms to open`);
  assert.ok(bigMs.best < 200, `a keystroke in 10 MB took ${bigMs.best} ms`);
  assert.ok(longest < 200, `a freeze of ${longest} ms while typing in 1 MB`);
  // Checked off the page's thread: no edit in 10 MB freezes the page for as
  // long as its check takes, and a result with 305,457 report lines hands
  // the page only the first ones (all of them froze it for over 300 ms).
  for (const [name, e] of Object.entries(edits)) {
    assert.ok(e.leastFreeze < 200, `a freeze of ${e.leastFreeze} ms at best, ${name}, in 10 MB`);
    assert.ok(e.best < 1500, `${name} in 10 MB took ${e.best} ms at best`);
  }
  assert.ok(edits.skipped.leastFreeze < 150, `a freeze of ${edits.skipped.leastFreeze} ms at best with a data byte left out`);
});
