// The page: an editor (CodeMirror), the likely slips and the report around
// the tool's own reader, verifier and slip analysis (WebAssembly, in the
// script after this one, which this code reaches through the module's
// _dumpcheck_check, and which a worker runs a copy of for long texts). Every
// finding comes from there; the page only shows it, and holds back the field
// still being typed.
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, highlightActiveLineGutter, drawSelection } from "@codemirror/view";
import { history, historyKeymap, defaultKeymap, undo, isolateHistory } from "@codemirror/commands";
import { setDiagnostics, lintGutter, nextDiagnostic, previousDiagnostic } from "@codemirror/lint";
import { search, searchKeymap } from "@codemirror/search";

const STORAGE = "dumpcheck.";
const SAVE_AT_ONCE_BYTES = 1 << 20; // a larger text is saved when the page is idle, and on leaving
const DEBOUNCE_MS = 150;
const OFFSET_PAUSE_MS = 1000; // after a key in the offset box, unless it is left first
// Report lines put in the page at a time, a button showing the next ones:
// 500 froze Firefox for up to 52 ms after each check of a cascade.
const REPORT_PAGE = 200;
const EDITOR_MARKS = 1000; // findings marked in the editor; all of them are listed below it

const $ = (id) => document.getElementById(id);
const offset = $("offset"), offsetNote = $("offset-note"), notice = $("notice");
const status = $("status"), firstSlip = $("first-slip"), announce = $("announce");
const report = $("report"), slips = $("slips"), ruler = $("ruler");

let view;
let fileName = ""; // the name of the file opened, or "" for the page's own text
let lineEnd = "\n"; // the opened file's line ends; the editor shows line feeds
let dirty = false; // changed since it was opened, saved or begun
let timer = 0, saveTimer = 0;
let announced = "";
let result = null;
// This tab's draft: its own until New or a draft opened from the list
// gives it another.
const newDraftId = () => String(Date.now()) + Math.random().toString(36).slice(2, 8);
let tabId = sessionStorage.getItem(STORAGE + "tab") || newDraftId();
sessionStorage.setItem(STORAGE + "tab", tabId);
function useDraft(id) {
  tabId = id;
  sessionStorage.setItem(STORAGE + "tab", tabId);
}
// renderMs: from the check's start to its result shown; resultMs: from the
// last change; where: "page" or "worker".
const timing = { checkMs: 0, renderMs: 0, resultMs: 0, checks: 0, openStarted: 0, changedAt: 0, where: "page" };

// The tool's check, on text (or bytes), in a module (this page's, or the
// worker's copy of it): returns its result. Self-contained, as the worker is
// given its source.
function checkIn(module, dump, offsetText, path, asText = false, reportLimit = 0) {
  const newUTF8 = (s) => {
    const bytes = new TextEncoder().encode(s);
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    return at;
  };
  let at, size;
  if (dump.inModule) {
    // Bytes the caller keeps in the module's memory.
    ({ at, size } = dump);
  } else if (dump instanceof Uint8Array) {
    size = dump.length;
    at = module._malloc(size + 1);
    module.HEAPU8.set(dump, at);
  } else {
    // Encoded straight into the module's memory: no copy of a large text.
    // Room for ASCII first, as dumps are; three bytes a character if not.
    const encoder = new TextEncoder();
    let room = dump.length + 1;
    at = module._malloc(room);
    let done = encoder.encodeInto(dump, module.HEAPU8.subarray(at, at + room));
    if (done.read < dump.length) {
      module._free(at);
      room = dump.length * 3 + 1;
      at = module._malloc(room);
      done = encoder.encodeInto(dump, module.HEAPU8.subarray(at, at + room));
    }
    size = done.written;
  }
  const textOffset = newUTF8(offsetText), textPath = newUTF8(path);
  const json = module.UTF8ToString(module._dumpcheck_check(at, size, textOffset, textPath, reportLimit));
  if (!dump.inModule) module._free(at);
  module._free(textOffset);
  module._free(textPath);
  return asText ? json : JSON.parse(json);
}

function check(dump, offsetText, path) {
  const started = performance.now();
  const checked = checkIn(wasm, dump, offsetText, path);
  timing.checkMs = performance.now() - started;
  return checked;
}

// A text this long is checked in a worker, with its own copy of the module,
// so that the page goes on taking keys while it is checked; a shorter one
// takes a few milliseconds, and is checked here at once.
const WORKER_CHARS = 256 * 1024;
// A check's result from the worker holds the first EDITOR_MARKS report
// lines; the rest are asked for as the report is shown further (wanted).
const checker = { worker: null, ready: false, busy: false, again: false, posted: null, checks: 0, wanted: null };
// Every change to the text, as the worker applies them to its copy: where
// each begins in the text as changed so far, how much it replaces, and what.
function sendChanges(update) {
  if (!checker.worker) return;
  const changes = [];
  const bytes = [];
  update.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    // A long piece (a file opened, a paste) as bytes: see textBytes.
    const piece = inserted.length > 1 << 16 ? textBytes(inserted, inserted.length, "\n") : inserted.toString();
    if (typeof piece !== "string") bytes.push(piece.buffer);
    changes.push([fromB, toA - fromA, piece]);
  });
  checker.worker.postMessage({ changes }, bytes);
}
const inWorkerNow = () => checker.ready && view.state.doc.length > WORKER_CHARS;
function startWorker() {
  const module = document.getElementById("module-script");
  if (!module || typeof Worker !== "function") return;
  const source = `"use strict";
const checkIn = ${checkIn.toString()};
var Module = { onRuntimeInitialized() { keepAsBytes(); postMessage({ ready: true }); } };
// The worker keeps its own copy of the text, kept up to date by the
// editor's changes, so that the page never has to hand it the whole text.
// While the text is ASCII, as a dump is, the copy is its bytes in the
// module's memory, edited in place, which a check with line feeds for line
// ends reads where they are; any other text is kept as a string, encoded
// for each check. Until the module is ready, it is a string.
let text = "", checked = 0;
const kept = { at: 0, size: 0, room: 0 };
function ascii(piece) {
  if (typeof piece === "string") {
    for (let i = 0; i < piece.length; ++i) if (piece.charCodeAt(i) > 0x7F) return false;
  } else {
    for (let i = 0; i < piece.length; ++i) if (piece[i] > 0x7F) return false;
  }
  return true;
}
function keepRoom(size) {
  if (size <= kept.room) return;
  const room = Math.max(size, 2 * kept.room, 1 << 16);
  const at = Module._malloc(room);
  Module.HEAPU8.copyWithin(at, kept.at, kept.at + kept.size);
  Module._free(kept.at);
  kept.at = at;
  kept.room = room;
}
function keepAsBytes() {
  if (!ascii(text)) return;
  keepRoom(text.length);
  new TextEncoder().encodeInto(text, Module.HEAPU8.subarray(kept.at));
  kept.size = text.length;
  text = null;
}
function asString() {
  if (text !== null) return;
  text = new TextDecoder().decode(Module.HEAPU8.subarray(kept.at, kept.at + kept.size));
  Module._free(kept.at);
  kept.at = kept.size = kept.room = 0;
}
function change(from, length, insert) {
  if (text === null && ascii(insert)) {
    const size = kept.size - length + insert.length;
    keepRoom(size);
    const heap = Module.HEAPU8;
    heap.copyWithin(kept.at + from + insert.length, kept.at + from + length, kept.at + kept.size);
    if (typeof insert === "string") new TextEncoder().encodeInto(insert, heap.subarray(kept.at + from));
    else heap.set(insert, kept.at + from);
    kept.size = size;
    return;
  }
  asString();
  text = text.slice(0, from) + (typeof insert === "string" ? insert : new TextDecoder().decode(insert)) +
    text.slice(from + length);
}
onmessage = (event) => {
  const message = event.data;
  if (message.text) change(0, 0, message.text); // once, before any change
  for (const [from, length, insert] of message.changes || []) change(from, length, insert);
  // Results go back as JSON in UTF-8, handed over: a browser posts a large
  // object, or a long string, far more slowly than bytes.
  const answer = (reply, json) => {
    reply.json = new TextEncoder().encode(json);
    postMessage(reply, [reply.json.buffer]);
  };
  if (message.more) {
    const { from, count, check } = message.more;
    // The report lines of the check that the page shows, or none.
    answer({ more: check }, check === checked ? Module.UTF8ToString(Module._dumpcheck_report(from, count)) : "[]");
  }
  if (!message.check) return;
  const { end, lineEnd, offset, path, reportLimit, id } = message.check;
  if (lineEnd !== "\\n") asString();
  let dump = text === null ? { inModule: true, at: kept.at, size: end } : text.slice(0, end);
  if (lineEnd !== "\\n") dump = dump.replace(/\\n/g, lineEnd);
  checked = id;
  answer({ checked: id }, checkIn(Module, dump, offset, path, true, reportLimit));
};
${module.textContent}`;
  try {
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    checker.worker = new Worker(url);
    URL.revokeObjectURL(url);
    // The text once, as UTF-8 bytes handed over: a long string costs the
    // browser far more to post than to encode. From now on, its changes.
    const bytes = textBytes(view.state.doc, view.state.doc.length, "\n");
    checker.worker.postMessage({ text: bytes }, [bytes.buffer]);
  } catch (e) {
    checker.worker = null; // checked here, then
    return;
  }
  checker.worker.onmessage = (event) => {
    if (event.data.ready) {
      checker.ready = true;
      document.body.dataset.worker = "ready";
      return;
    }
    if (event.data.more !== undefined) {
      const wanted = checker.wanted;
      checker.wanted = null;
      if (wanted && event.data.more === wanted.check) wanted.done(JSON.parse(new TextDecoder().decode(event.data.json)));
      return;
    }
    checker.busy = false;
    const posted = checker.posted;
    // A result for a text that has changed since is not shown: its places
    // would be wrong. The latest text is checked instead.
    if (checker.again || posted.doc !== view.state.doc || posted.offset !== offset.value) {
      checker.again = false;
      if (!timer) run();
      return;
    }
    result = JSON.parse(new TextDecoder().decode(event.data.json));
    result.check = posted.id;
    timing.checkMs = performance.now() - posted.at;
    shown(result, posted.holding, posted.started, "worker");
  };
  // A worker that fails leaves the checks to the page.
  checker.worker.onerror = () => {
    const waiting = checker.busy;
    checker.worker = null;
    checker.ready = false;
    checker.busy = false;
    if (waiting) run();
  };
}

const isSpace = (c) => c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\v" || c === "\f";
const text = () => view.state.doc.toString();
const dumpText = (t) => (lineEnd === "\n" ? t : t.replace(/\n/g, lineEnd));

// The editor's position of a line and a byte column (both from 1).
function positionOf(at) {
  const doc = view.state.doc;
  if (at.line > doc.lines) return doc.length;
  const line = doc.line(at.line);
  let bytes = at.column - 1, index = 0;
  while (bytes > 0 && index < line.text.length) {
    const code = line.text.codePointAt(index);
    bytes -= code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    index += code >= 0x10000 ? 2 : 1;
  }
  return line.from + index;
}

// From a place to the end of the field there (at least one character).
function fieldRange(from, to = from) {
  const doc = view.state.doc, start = positionOf(from);
  let end = positionOf(to);
  const line = doc.lineAt(end);
  while (end < line.to && !isSpace(line.text[end - line.from])) ++end;
  return { from: start, to: Math.max(end, Math.min(start + 1, line.to)) };
}

function select(range) {
  view.dispatch({ selection: { anchor: range.from, head: range.to }, scrollIntoView: true });
  view.focus();
}

// The field being typed is not judged until it is finished: the one field
// that the caret ends at the very end of the text, with no white space after
// it. The rule is the text's and the caret's, whatever the last change was
// (a keystroke, a deletion, an undo); every other field is judged as it is.
// tail: the text's end, from the index tailStart on (all of it, or enough
// to hold the last field).
function unfinishedField(tail, tailStart = 0) {
  const caret = view.state.selection.main.head - tailStart;
  if (caret <= 0 || caret !== tail.length || isSpace(tail[caret - 1])) return null;
  let start = caret;
  while (start > 0 && !isSpace(tail[start - 1])) --start;
  return { start: tailStart + start, end: tailStart + caret };
}

// A text (the editor's, or a piece of it) up to end as UTF-8 bytes with
// those line ends, a slice at a time: for a long text, far cheaper than one
// string.
function textBytes(doc, end, lineEnd) {
  const SLICE = 1 << 20;
  const encoder = new TextEncoder();
  for (let room = end + (lineEnd.length - 1) * doc.lines + 1; ; room *= 3) {
    const bytes = new Uint8Array(room);
    let at = 0, fits = true;
    for (let from = 0; from < end && fits; from += SLICE) {
      const piece = doc.sliceString(from, Math.min(end, from + SLICE), lineEnd);
      const done = encoder.encodeInto(piece, bytes.subarray(at));
      at += done.written;
      fits = done.read === piece.length;
    }
    if (fits) return bytes.subarray(0, at);
  }
}

function run() {
  timer = 0;
  const started = performance.now();
  const inWorker = inWorkerNow();
  // One check at a time in the worker: a change made meanwhile is checked
  // after it.
  if (inWorker && checker.busy) {
    checker.again = true;
    return null;
  }
  if (inWorker) {
    // The field being typed, from the text's end: as much of it as holds
    // the last field.
    const doc = view.state.doc;
    let typing;
    for (let from = Math.max(0, doc.length - 4096); ; from = Math.max(0, from - 65536)) {
      typing = unfinishedField(doc.sliceString(from), from);
      if (!typing || typing.start > from || from === 0) break;
    }
    checker.busy = true;
    checker.again = false;
    checker.posted = { doc: view.state.doc, offset: offset.value, holding: typing !== null, started,
      at: performance.now() };
    checker.posted.id = ++checker.checks;
    checker.worker.postMessage({ check: { end: typing ? typing.start : doc.length, lineEnd,
      offset: offset.value.trim(), path: fileName || "dump", reportLimit: EDITOR_MARKS, id: checker.posted.id } });
    return null;
  }
  const whole = text();
  const typing = unfinishedField(whole);
  const checked = typing ? whole.slice(0, typing.start) : whole;
  result = check(dumpText(checked), offset.value.trim(), fileName || "dump");
  shown(result, typing !== null, started);
  return result;
}

// A check's result in the page, and how long it took from the change.
function shown(checked, holding, started, where = "page") {
  timing.where = where;
  delete document.body.dataset.pending;
  render(checked, holding);
  const now = performance.now();
  timing.renderMs = now - started;
  timing.resultMs = now - timing.changedAt;
  timing.checks += 1;
  document.body.dataset.checks = String(timing.checks);
}

function button(content, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.addEventListener("click", onClick);
  for (const part of [].concat(content)) b.append(part);
  return b;
}

function item(list, content, onClick, className) {
  const li = document.createElement("li");
  if (className) li.className = className;
  if (onClick) li.appendChild(button(content, onClick));
  else for (const part of [].concat(content)) li.append(part);
  list.appendChild(li);
  return li;
}

// "line 17": kept whole when a message wraps.
function place(line) {
  const span = document.createElement("span");
  span.className = "place";
  span.textContent = "line " + line;
  return span;
}

function toolLine(lineText) {
  const code = document.createElement("code");
  code.className = "tool-line";
  code.textContent = lineText;
  return code;
}

function reportItem(list, entry) {
  item(list, [place(entry.from.line), " · " + entry.words + " · ", toolLine(entry.text)],
    () => select(fieldRange(entry.from, entry.to)));
}

// The report in its order, each run of lines that follow from one slip
// folded under its first line; REPORT_PAGE lines at a time.
function renderReport(checked, shownFrom = 0, list = report) {
  const entries = checked.report, total = reportCount(checked);
  let group = null, groupSlip = -2;
  const end = Math.min(entries.length, shownFrom + REPORT_PAGE);
  for (let i = shownFrom; i < end; ++i) {
    const entry = entries[i];
    if (entry.slip >= 0 && entry.slip === groupSlip) {
      if (!group) {
        const li = document.createElement("li");
        li.className = "fallout";
        const details = document.createElement("details");
        const summary = document.createElement("summary");
        group = document.createElement("ol");
        details.append(summary, group);
        li.appendChild(details);
        list.appendChild(li);
      }
      reportItem(group, entry);
      const count = group.children.length;
      group.parentElement.firstChild.textContent =
        "and " + count + (count === 1 ? " more line that follows" : " more lines that follow") + " from it";
      continue;
    }
    group = null;
    groupSlip = entry.slip;
    reportItem(list, entry);
  }
  if (end < total) {
    const more = item(list, "show the next " + Math.min(REPORT_PAGE, total - end) + " of " +
      (total - end) + " more report lines", () => {
      if (end < entries.length) {
        more.remove();
        renderReport(checked, end, list);
        return;
      }
      // Lines past those the worker handed on come from it, while this
      // result is still the one shown.
      if (!checker.worker) return;
      checker.wanted = { check: checked.check, done: (lines) => {
        if (result !== checked || lines.length === 0) return;
        entries.push(...lines);
        more.remove();
        renderReport(checked, end, list);
      } };
      checker.worker.postMessage({ more: { from: entries.length, count: EDITOR_MARKS, check: checked.check } });
    }, "more");
  }
}
const reportCount = (checked) => (checked.reportCount === undefined ? checked.report.length : checked.reportCount);

// A slip's candidate fixes, likeliest first, as the analysis gives them:
// each the edits that make it, applied as one undoable change, or the offset
// to use. A fix that only the print can give has no button.
function quickFixes(slip) {
  const fixes = [];
  for (const fix of slip.fixes || []) {
    if (fix.offset !== undefined) {
      fixes.push({ name: fix.words, apply: () => { offset.value = fix.offset; changed(); view.focus(); } });
    } else if (fix.edits.length > 0) {
      fixes.push({ name: fix.words, apply: () => {
        const changes = fix.edits.map((e) => ({ from: positionOf(e.from), to: positionOf(e.to), insert: e.text }));
        view.dispatch({ changes, userEvent: "input.fix", scrollIntoView: true });
        view.focus();
      } });
    }
  }
  return fixes;
}

// Findings in the editor: the slips as errors on the field to fix, the
// report lines that follow from them as warnings, a stop as an error.
function diagnostics(shownSlips, entries, stop) {
  const marks = [];
  for (const slip of shownSlips)
    marks.push({ ...fieldRange(slip.at), severity: "error", message: "line " + slip.at.line + ": " + slip.text,
      actions: quickFixes(slip).map((fix) => ({ name: fix.name, apply: () => fix.apply() })) });
  if (stop) marks.push({ ...fieldRange(stop.at), severity: "error", message: stop.text });
  for (const entry of entries) {
    if (marks.length >= EDITOR_MARKS) break;
    marks.push({ ...fieldRange(entry.to), severity: entry.slip >= 0 ? "info" : "warning",
      message: "line " + entry.from.line + ": " + entry.words + " (" + entry.text + ")" });
  }
  marks.sort((a, b) => a.from - b.from);
  return marks;
}

// Marks beside the scroll bar for findings anywhere in the text.
function renderRuler(marks) {
  const lines = view.state.doc.lines, seen = new Set();
  ruler.replaceChildren();
  for (const mark of marks) {
    const top = Math.floor((view.state.doc.lineAt(mark.from).number - 1) / Math.max(lines, 1) * 200);
    const key = top + mark.severity;
    if (seen.has(key)) continue;
    seen.add(key);
    const span = document.createElement("span");
    span.className = "mark " + mark.severity;
    span.style.top = (top / 2) + "%";
    ruler.appendChild(span);
  }
}

// holding: a field being typed is left out of the check.
function render(checked, holding = false) {
  report.replaceChildren();
  slips.replaceChildren();
  firstSlip.replaceChildren();

  if (checked.offsetError) {
    item(report, checked.offsetError, null, "diagnostic");
    setStatus("the offset is not a hexadecimal number", "bad", checked.offsetError);
    offsetNote.textContent = "";
    view.dispatch(setDiagnostics(view.state, []));
    renderRuler([]);
    return;
  }
  offsetNote.textContent = checked.offsetFromAddress && checked.firstAddress
    ? "offset " + checked.offset + ", from the first address " + checked.firstAddress : "";

  // Typing: the text ends inside the dump. That alone is not a fault, unless
  // an FFFF typed as the closing field was read as something else.
  const typing = !checked.closed && checked.stop === "end" && !checked.closingMisread;
  const shownSlips = checked.slips.filter((slip) => !(typing && slip.endsEarly));
  const entries = checked.report;

  shownSlips.forEach((slip, i) => {
    const go = () => select(fieldRange(slip.at));
    const li = item(slips, [place(slip.at.line), " · " + slip.text], go, "slip");
    const fixes = quickFixes(slip);
    if (fixes.length > 0) {
      const bar = document.createElement("span");
      bar.className = "fixes";
      for (const fix of fixes) bar.appendChild(button(fix.name, fix.apply));
      li.appendChild(bar);
    }
    if (i === 0) firstSlip.appendChild(button([place(slip.at.line), " · " + slip.text], go));
  });
  for (const note of checked.notes)
    if (!note.startsWith("offset ")) item(slips, note, null, "note");
  renderReport(checked);

  let stop = null;
  if (!checked.closed) {
    const at = checked.at;
    const go = () => { const p = positionOf(at); select({ from: p, to: p }); };
    if (typing) {
      // No fault, only what is still to come, in the typist's words rather
      // than the tool's message for a file that ends short.
      const words = checked.firstAddress === undefined
        ? "Type the dump here, or open a file; it ends with the closing field FFFF."
        : "line " + at.line + ": next comes " + checked.expected + "; the dump ends with the closing field FFFF";
      item(report, [words], go, "pending");
    } else {
      item(report, [checked.diagnostic], go, "diagnostic");
      stop = { at, text: checked.diagnostic };
    }
  }

  const mismatches = reportCount(checked), slipCount = shownSlips.length;
  const records = checked.records + (checked.records === 1 ? " record" : " records");
  const found = mismatches === 1 ? "1 mismatch" : mismatches + " mismatches";
  if (stop) {
    setStatus("stopped at line " + checked.at.line + ", column " + checked.at.column, "bad",
      "stopped at line " + checked.at.line + ": " + checked.diagnostic);
  } else if (typing || (holding && mismatches === 0 && slipCount === 0)) {
    // A field held back is never called clean.
    setStatus("typing: " + records + ", " + (mismatches ? found : "no mismatch") + " so far",
      mismatches || slipCount ? "bad" : "pending", slipCount ? shownSlips[0].text : found);
  } else if (mismatches > 0) {
    setStatus(found, "bad", slipCount ? shownSlips[0].text : found);
  } else if (slipCount > 0) {
    // What no sum covers: the report is empty, but the addresses are not.
    setStatus("no mismatch, but " + (slipCount === 1 ? "a likely slip" : slipCount + " likely slips"), "bad",
      shownSlips[0].text);
  } else {
    setStatus("clean: " + records + " in " + checked.blocks + (checked.blocks === 1 ? " block" : " blocks"), "",
      "clean");
  }

  const marks = diagnostics(shownSlips, entries, stop);
  shownMarks = marks;
  view.dispatch(setDiagnostics(view.state, marks));
  renderRuler(marks);
}

// F8 and Shift+F8: the editor moves to the finding, and a screen reader
// hears what it says.
let shownMarks = [];
function goToFinding(command) {
  return (target) => {
    const moved = command(target);
    const at = target.state.selection.main.from;
    const mark = shownMarks.find((m) => m.from === at);
    if (moved && mark) announce.textContent = mark.message;
    return moved;
  };
}

// The visible status changes with every check; screen readers hear only
// when the findings do: the likeliest slip once, when it first appears or
// changes, not again with every record that follows from it.
function setStatus(words, className, findings) {
  status.textContent = words;
  status.className = className;
  if (findings !== announced) {
    announced = findings;
    announce.textContent = findings;
  }
}

// Each tab keeps its own draft, so that two tabs never overwrite each other;
// a new tab starts from the latest one.
function draftKeys() {
  const drafts = [];
  for (let i = 0; i < localStorage.length; ++i) {
    const key = localStorage.key(i);
    if (key.startsWith(STORAGE + "meta.")) {
      try {
        drafts.push({ id: key.slice((STORAGE + "meta.").length), meta: JSON.parse(localStorage.getItem(key)) });
      } catch (e) { /* not ours */ }
    }
  }
  return drafts.sort((a, b) => b.meta.time - a.meta.time);
}

// Whether the browser's storage for this page has room left at all: every
// page opened from a file shares it, so another may have filled it.
function storageHasRoom() {
  try {
    localStorage.setItem(STORAGE + "probe", "x".repeat(1024));
    localStorage.removeItem(STORAGE + "probe");
    return true;
  } catch (e) {
    return false;
  }
}

let tooLargeFrom = Infinity;
// A draft's time is that of its last change, or of the tab's closing: a tab
// that is only hidden behind another does not make its draft the latest.
let changedSinceKept = false;
function keep(leaving = false) {
  if (saveTimer) { clearTimeout(saveTimer); saveTimer = 0; }
  if (unchangedCopy) return;
  const textKey = STORAGE + "text." + tabId, metaKey = STORAGE + "meta." + tabId;
  let before = null;
  try { before = JSON.parse(localStorage.getItem(metaKey)); } catch (e) { /* none */ }
  const meta = { offset: offset.value, name: fileName, lineEnd, dirty,
    time: changedSinceKept || leaving || !before ? Date.now() : before.time, tooLarge: false, full: false,
    keptAt: Date.now() };
  changedSinceKept = false;
  const length = view.state.doc.length;
  if (length === 0 && !offset.value) {
    dropDraft(tabId);
    renderDrafts();
    return;
  }
  try {
    // A text as long as one that did not fit is not tried again.
    if (length >= tooLargeFrom) throw new Error("too large");
    localStorage.setItem(textKey, text());
  } catch (e) {
    // The last copy that fitted stays: a good copy is never given up for
    // one that cannot be kept. Restoring it says how old it is.
    const full = !storageHasRoom();
    if (!full) tooLargeFrom = Math.min(tooLargeFrom, length);
    meta.tooLarge = !full;
    meta.full = full;
    meta.keptAt = localStorage.getItem(textKey) !== null && before ? before.keptAt || before.time : 0;
    showNotice((full
      ? "The browser's storage for this page is full (every page opened from a file shares it), so this text " +
        "is not kept"
      : "This text is too large to keep in the browser (" + (length / 1e6).toFixed(1) + " MB)") +
      ": save it to a file, or it is lost when the page closes." +
      (meta.keptAt ? " The copy kept is the last one that fitted." : ""));
  }
  try {
    localStorage.setItem(metaKey, JSON.stringify(meta));
  } catch (e) { /* the notice says it */ }
  renderDrafts();
}

// Drafts are dropped only when empty, or when the typist removes one.
function dropDraft(id) {
  localStorage.removeItem(STORAGE + "meta." + id);
  localStorage.removeItem(STORAGE + "text." + id);
}

// The list of every draft in this browser, the latest first: its first line,
// size and time; any can be opened here, and any but this tab's removed.
function renderDrafts() {
  const list = $("draft-list");
  list.replaceChildren();
  const drafts = draftKeys();
  $("drafts-count").textContent = String(drafts.length);
  for (const draft of drafts) {
    const kept = localStorage.getItem(STORAGE + "text." + draft.id) || "";
    const first = kept.split("\n", 1)[0].trim() || "(a text too large to keep)";
    const words = first.slice(0, 40) + " · " + kept.length + " bytes · " + new Date(draft.meta.time).toLocaleString();
    const li = document.createElement("li");
    if (draft.id === tabId) {
      li.append(words + " (this one)");
    } else {
      li.appendChild(button(words, () => openDraft(draft.id)));
      const remove = button("remove", () => { dropDraft(draft.id); renderDrafts(); });
      remove.setAttribute("aria-label", "remove the draft " + first.slice(0, 40));
      li.append(" ", remove);
    }
    list.appendChild(li);
  }
}

function openDraft(id) {
  keep();
  const metaText = localStorage.getItem(STORAGE + "meta." + id);
  if (metaText === null) return renderDrafts();
  const meta = JSON.parse(metaText);
  useDraft(id);
  unchangedCopy = false;
  offset.value = meta.offset || "";
  fileName = meta.name || "";
  lineEnd = meta.lineEnd || "\n";
  dirty = !!meta.dirty;
  replaceText(localStorage.getItem(STORAGE + "text." + id) || "", "input.open");
  run();
  keep();
}

function keepSoon() {
  if (view.state.doc.length <= SAVE_AT_ONCE_BYTES) return keep();
  if (!saveTimer) saveTimer = setTimeout(keep, 1000);
}

// A new tab starts from the latest draft, as a copy that is kept only once
// it is changed, so that opening tabs adds no drafts.
let unchangedCopy = false;
function restore() {
  const own = localStorage.getItem(STORAGE + "meta." + tabId);
  const source = own ? { id: tabId, meta: JSON.parse(own) } : draftKeys()[0];
  if (!source) return "";
  unchangedCopy = !own;
  offset.value = source.meta.offset || "";
  fileName = source.meta.name || "";
  lineEnd = source.meta.lineEnd || "\n";
  dirty = !!source.meta.dirty;
  const kept = localStorage.getItem(STORAGE + "text." + source.id);
  const why = source.meta.full ? "did not fit in the browser's full storage" : "was too large to keep in the browser";
  if (kept === null && (source.meta.tooLarge || source.meta.full))
    showNotice("The last text " + why + " and is not here: open its file again.");
  else if (kept !== null && (source.meta.tooLarge || source.meta.full))
    showNotice("The last text " + why + ": this is the last copy that fitted, from " +
      new Date(source.meta.keptAt || source.meta.time).toLocaleString() + ". Open its file again if you saved one.");
  return kept || "";
}

let noticeLasts = true; // false for one that a later edit makes stale
function showNotice(message, action, onAction, lasts = true) {
  noticeLasts = lasts;
  notice.replaceChildren(message);
  if (action) notice.append(" ", button(action, () => { hideNotice(); onAction(); }));
  notice.hidden = false;
}
function hideNotice() { notice.hidden = true; notice.replaceChildren(); }

function changed(pause = DEBOUNCE_MS) {
  timing.changedAt = performance.now();
  dirty = true;
  changedSinceKept = true;
  unchangedCopy = false;
  keepSoon();
  if (timer) clearTimeout(timer);
  document.body.dataset.pending = "1";
  timer = setTimeout(run, pause);
}

// The offset is short and typed in one go: the text is checked against it
// once the typist has left the box or paused for longer than between keys,
// never against its first digit alone.
function offsetChanged() {
  changed(OFFSET_PAUSE_MS);
}
function offsetDone() {
  if (!timer) return;
  clearTimeout(timer);
  run();
}

// The whole text at once. A paste is checked as typing is; an open or New
// is checked by its caller, with no second check after the pause.
let quiet = false;
function replaceText(newText, userEvent) {
  quiet = userEvent !== "input.paste";
  // The whole text replaced is an undo step of its own, never merged with
  // the keys typed just before it.
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: newText }, selection: { anchor: 0 },
    userEvent, scrollIntoView: true, annotations: isolateHistory.of("full") });
  quiet = false;
}

// checked: the tool's result on the file's bytes, when the editor's text is
// those very bytes (UTF-8, line feeds, no mark), so that it need not run again.
function load(name, decoded, checked) {
  lineEnd = decoded.includes("\r\n") ? "\r\n" : decoded.includes("\r") ? "\r" : "\n";
  fileName = name;
  replaceText(decoded.replace(/\r\n?/g, "\n"), "input.open");
  dirty = false;
  if (checked) {
    if (timer) clearTimeout(timer);
    timer = 0;
    result = checked;
    shown(checked, false, performance.now());
  } else {
    run();
  }
  // Kept at once, not a second later: the typist waits on the opening
  // anyway, and a text too large for the browser's storage costs its first
  // try (over 100 ms in Firefox on 10 MB), which would otherwise freeze the
  // page under the first keys typed after it.
  keep();
}

// The file's own bytes go through the tool's reader first, so that what it
// cannot read (UTF-16 text) gets the tool's own message; then an offer to
// convert it.
async function open(file) {
  if (!file) return;
  timing.openStarted = performance.now();
  const bytes = new Uint8Array(await file.arrayBuffer());
  const raw = check(bytes, offset.value.trim(), file.name);
  if (raw.stop === "utf16") {
    const encoding = bytes[0] === 0xFF ? "utf-16le" : "utf-16be";
    showNotice(raw.diagnostic, "Convert it from UTF-16 and check it", () =>
      load(file.name, new TextDecoder(encoding).decode(bytes)));
    return;
  }
  hideNotice();
  let exact = !bytes.includes(13) && !(bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF);
  let decoded;
  try {
    decoded = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch (e) {
    exact = false;
    decoded = new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
  }
  load(file.name, decoded, exact && raw.offset !== undefined ? raw : null);
}

function save() {
  const blob = new Blob([dumpText(text())], { type: "text/plain" });
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = (fileName ? fileName.replace(/\.[^.]*$/, "") : "dump") + ".txt";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  dirty = false;
  keep();
}

// New empties the editor as one change that undo takes back, in the editor
// (Ctrl+Z) or, with the offset and the file's name too, from the notice.
// New keeps the old text as a draft of its own and starts another; its undo
// (the notice's button, or Ctrl+Z) goes back to that draft, offset and all.
let beforeNew = null;
function startNew() {
  keep();
  beforeNew = { id: tabId, offset: offset.value, fileName, lineEnd, dirty, text: text() };
  useDraft(newDraftId());
  unchangedCopy = false;
  replaceText("", "delete.new");
  hideNotice();
  offset.value = "";
  fileName = "";
  lineEnd = "\n";
  dirty = false;
  run();
  keep();
  showNotice("New: the old text is kept as a draft, and one undo away (Ctrl+Z).", "Undo", () => undo(view), false);
}

// After an undo: back to the draft that New left, when its text is back.
function undidNew() {
  if (!beforeNew || text() !== beforeNew.text) return false;
  const empty = tabId;
  useDraft(beforeNew.id);
  ({ offset: offset.value, fileName, lineEnd, dirty } = beforeNew);
  beforeNew = null;
  dropDraft(empty);
  return true;
}

function start() {
  const initial = restore();
  view = new EditorView({
    parent: $("text"),
    state: EditorState.create({
      doc: initial,
      extensions: [
        lineNumbers(), highlightActiveLineGutter(), lintGutter(), history(), drawSelection(), search(),
        keymap.of([
          { key: "F8", run: goToFinding(nextDiagnostic), preventDefault: true },
          { key: "Shift-F8", run: goToFinding(previousDiagnostic), preventDefault: true },
          ...searchKeymap, ...historyKeymap, ...defaultKeymap,
        ]),
        // The text box itself is described by the status, and focusable for
        // its scrolling region's sake.
        EditorView.contentAttributes.of({ "aria-label": "Dump text", "aria-describedby": "status", spellcheck: "false",
          tabindex: "0" }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) sendChanges(update);
          if (!update.docChanged || quiet) return;
          if (update.transactions.some((t) => t.isUserEvent("undo"))) undidNew();
          if (!noticeLasts && !update.transactions.some((t) => t.isUserEvent("delete.new"))) hideNotice();
          // A text checked in the worker is checked at once: the check
          // costs the page nothing, and a pause would only add to the wait.
          changed(inWorkerNow() ? 0 : DEBOUNCE_MS);
        }),
      ],
    }),
  });

  // The findings' tooltips, CodeMirror's own, get their role, so that a
  // screen reader says what they are.
  new MutationObserver(() => {
    for (const tip of view.dom.querySelectorAll(".cm-tooltip-lint:not([role])")) tip.setAttribute("role", "tooltip");
  }).observe(view.dom, { childList: true, subtree: true });

  offset.addEventListener("input", offsetChanged);
  offset.addEventListener("change", offsetDone);
  $("open").addEventListener("change", (event) => open(event.target.files[0]));
  $("save").addEventListener("click", save);
  $("new").addEventListener("click", startNew);
  window.addEventListener("pagehide", () => keep(true));
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "hidden") keep(); });
  const area = $("drop-area");
  area.addEventListener("dragover", (event) => { event.preventDefault(); area.classList.add("dragging"); });
  area.addEventListener("dragleave", () => area.classList.remove("dragging"));
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    area.classList.remove("dragging");
    open(event.dataTransfer.files[0]);
  });

  // For the tests and the curious: the check itself, the editor, and how
  // long it all took.
  window.dumpcheckPage = {
    check, run, timing, view,
    text,
    selected: () => view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to),
    setText: (t) => replaceText(t, "input.paste"),
  };
  run();
  renderDrafts();
  startWorker();
  document.body.dataset.ready = "true";
}

// The module's script, after this one, takes this object as its own and
// fills in its functions and memory (HEAPU8 is replaced as memory grows).
const wasm = { onRuntimeInitialized: start };
globalThis.Module = wasm;
