// The page: the editor, the likely slips and the report around the tool's own
// reader, verifier and slip analysis (compiled in above this code). Every
// result comes from dumpcheck_check(); the page only shows it.
"use strict";

(function () {
  const STORAGE = "dumpcheck.";
  const DEBOUNCE_MS = 150;
  const REPORT_SHOWN = 2000; // report lines put in the page; the rest are counted

  const $ = (id) => document.getElementById(id);
  const text = $("text"), gutter = $("gutter"), offset = $("offset"), offsetNote = $("offset-note");
  const status = $("status"), report = $("report"), slips = $("slips");
  const gutterNumbers = document.createElement("span"), gutterMarksLayer = document.createElement("span");
  gutterMarksLayer.className = "marks";
  gutter.append(gutterMarksLayer, gutterNumbers);
  const LINE_HEIGHT = 20; // px, as the style sheet sets it

  let fileName = "";      // the name of the file opened, or "" for the page's own text
  let lineEnd = "\n";     // the opened file's line ends; the editor shows line feeds
  let dirty = false;      // changed since it was opened, saved or begun
  let timer = 0;
  let gutterLines = -1;
  let gutterMarks = "";
  const timing = { checkMs: 0, renderMs: 0, checks: 0 };

  // Runs the tool's check on text (or bytes) and returns its result.
  function check(dump, offsetText, path) {
    const started = performance.now();
    const bytes = dump instanceof Uint8Array ? dump : new TextEncoder().encode(dump);
    const at = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, at);
    const textOffset = stringToNewUTF8(offsetText);
    const textPath = stringToNewUTF8(path);
    const json = UTF8ToString(_dumpcheck_check(at, bytes.length, textOffset, textPath));
    _free(at);
    _free(textOffset);
    _free(textPath);
    const result = JSON.parse(json);
    timing.checkMs = performance.now() - started;
    return result;
  }

  function stringToNewUTF8(s) {
    const bytes = new TextEncoder().encode(s);
    const at = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    return at;
  }

  function dumpText() {
    return lineEnd === "\n" ? text.value : text.value.replace(/\n/g, lineEnd);
  }

  // The index in the editor of a line and a byte column (both from 1).
  function indexOf(line, column) {
    const value = text.value;
    let index = 0;
    for (let l = 1; l < line; ++l) {
      const next = value.indexOf("\n", index);
      if (next < 0) return value.length;
      index = next + 1;
    }
    let bytes = column - 1;
    while (bytes > 0 && index < value.length && value[index] !== "\n") {
      const code = value.codePointAt(index);
      bytes -= code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
      index += code >= 0x10000 ? 2 : 1;
    }
    return index;
  }

  function select(from, to) {
    text.focus();
    text.setSelectionRange(from, to);
    const line = text.value.slice(0, from).split("\n").length;
    const top = (line - 1) * LINE_HEIGHT;
    if (top < text.scrollTop || top > text.scrollTop + text.clientHeight - 2 * LINE_HEIGHT)
      text.scrollTop = Math.max(0, top - text.clientHeight / 3);
    gutter.scrollTop = text.scrollTop;
  }

  // A record's address up to the end of its check byte; a block sum alone;
  // the field a slip names, or where a missing one belongs.
  function selectPlace(from, to) {
    const start = indexOf(from.line, from.column);
    let end = indexOf(to.line, to.column);
    while (end < text.value.length && !/\s/.test(text.value[end])) ++end;
    select(start, end);
  }

  // Line numbers as one text, redone only when the count changes; the marks
  // of faulty lines laid over them.
  function renderGutter(lineCount, badLines, slipLines) {
    if (lineCount !== gutterLines) {
      gutterLines = lineCount;
      let numbers = "";
      for (let i = 1; i <= lineCount; ++i) numbers += i + "\n";
      gutterNumbers.textContent = numbers;
    }
    const lines = [...badLines].sort((a, b) => a - b).slice(0, REPORT_SHOWN);
    const marks = lines.map((line) => (slipLines.has(line) ? "s" : "") + line).join(",");
    if (marks !== gutterMarks) {
      gutterMarks = marks;
      gutterMarksLayer.replaceChildren(...lines.map((line) => {
        const mark = document.createElement("span");
        mark.className = slipLines.has(line) ? "bad slip" : "bad";
        mark.style.top = (line - 1) * LINE_HEIGHT + "px";
        mark.textContent = String(line);
        return mark;
      }));
    }
    gutter.scrollTop = text.scrollTop;
  }

  function item(list, label, onClick, className) {
    const li = document.createElement("li");
    if (className) li.className = className;
    if (onClick) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = label;
      button.addEventListener("click", onClick);
      li.appendChild(button);
    } else {
      li.textContent = label;
    }
    list.appendChild(li);
  }

  function render(result) {
    report.replaceChildren();
    slips.replaceChildren();
    const badLines = new Set(), slipLines = new Set();
    let lineCount = 1;
    for (let i = text.value.indexOf("\n"); i >= 0; i = text.value.indexOf("\n", i + 1)) ++lineCount;

    if (result.offsetError) {
      item(report, result.offsetError, null, "diagnostic");
      status.textContent = "the offset is not a hexadecimal number";
      status.className = "bad";
      offsetNote.textContent = "";
      renderGutter(lineCount, badLines, slipLines);
      return;
    }

    if (result.offsetFromAddress)
      offsetNote.textContent = result.firstAddress
        ? "offset " + result.offset + ", from the first address " + result.firstAddress : "";
    else offsetNote.textContent = "";

    // The likeliest first, as the analysis ranks them.
    for (const slip of result.slips) {
      item(slips, slip.text, () => selectPlace(slip.at, slip.at), "slip");
      badLines.add(slip.at.line);
      slipLines.add(slip.at.line);
    }
    for (const note of result.notes)
      if (!note.startsWith("offset ")) item(slips, note, null, "note");

    result.report.forEach((entry, i) => {
      badLines.add(entry.from.line);
      if (i < REPORT_SHOWN) item(report, entry.text, () => selectPlace(entry.from, entry.to));
    });
    if (result.report.length > REPORT_SHOWN)
      item(report, "… and " + (result.report.length - REPORT_SHOWN) + " more report lines", null);
    if (!result.closed) {
      const at = result.at;
      item(report, result.diagnostic, () => {
        const index = indexOf(at.line, at.column);
        select(index, index);
      }, "diagnostic");
      badLines.add(at.line);
    }

    const mismatches = result.report.length, slipCount = result.slips.length;
    if (!result.closed) {
      status.textContent = "stopped at line " + result.at.line + ", column " + result.at.column;
      status.className = "bad";
    } else if (mismatches > 0) {
      status.textContent = mismatches + (mismatches === 1 ? " mismatch" : " mismatches");
      status.className = "bad";
    } else if (slipCount > 0) {
      // What no sum covers: the report is empty, but the addresses are not.
      status.textContent = "no mismatch, but " + (slipCount === 1 ? "a likely slip" : slipCount + " likely slips");
      status.className = "bad";
    } else {
      status.textContent = "clean: " + result.records + (result.records === 1 ? " record" : " records") +
        " in " + result.blocks + (result.blocks === 1 ? " block" : " blocks");
      status.className = "";
    }
    renderGutter(lineCount, badLines, slipLines);
  }

  function run() {
    timer = 0;
    delete document.body.dataset.pending;
    const started = performance.now();
    const result = check(dumpText(), offset.value.trim(), fileName || "dump");
    render(result);
    timing.renderMs = performance.now() - started;
    timing.checks += 1;
    document.body.dataset.checks = String(timing.checks);
    return result;
  }

  function keep() {
    try {
      localStorage.setItem(STORAGE + "text", text.value);
      localStorage.setItem(STORAGE + "offset", offset.value);
      localStorage.setItem(STORAGE + "name", fileName);
      localStorage.setItem(STORAGE + "lineEnd", lineEnd);
      localStorage.setItem(STORAGE + "dirty", dirty ? "1" : "");
    } catch (e) {
      offsetNote.textContent = "(too large to keep in this browser: save it)";
    }
  }

  function changed() {
    dirty = true;
    if (timer) clearTimeout(timer);
    document.body.dataset.pending = "1";
    timer = setTimeout(() => { run(); keep(); }, DEBOUNCE_MS);
  }

  function load(name, bytes) {
    const decoded = new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
    lineEnd = decoded.includes("\r\n") ? "\r\n" : decoded.includes("\r") ? "\r" : "\n";
    text.value = decoded.replace(/\r\n?/g, "\n");
    fileName = name;
    dirty = false;
    text.scrollTop = 0;
    run();
    keep();
  }

  async function open(file) {
    if (file) load(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  function save() {
    const blob = new Blob([dumpText()], { type: "text/plain" });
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

  function start() {
    text.value = localStorage.getItem(STORAGE + "text") || "";
    offset.value = localStorage.getItem(STORAGE + "offset") || "";
    fileName = localStorage.getItem(STORAGE + "name") || "";
    lineEnd = localStorage.getItem(STORAGE + "lineEnd") || "\n";
    dirty = localStorage.getItem(STORAGE + "dirty") === "1";

    text.addEventListener("input", changed);
    offset.addEventListener("input", changed);
    text.addEventListener("scroll", () => { gutter.scrollTop = text.scrollTop; });
    $("open").addEventListener("change", (event) => open(event.target.files[0]));
    $("save").addEventListener("click", save);
    $("new").addEventListener("click", () => {
      if (dirty && text.value !== "" && !confirm("Discard the text that has not been saved?")) return;
      text.value = "";
      offset.value = "";
      fileName = "";
      lineEnd = "\n";
      dirty = false;
      run();
      keep();
    });
    const area = $("drop-area");
    area.addEventListener("dragover", (event) => { event.preventDefault(); area.classList.add("dragging"); });
    area.addEventListener("dragleave", () => area.classList.remove("dragging"));
    area.addEventListener("drop", (event) => {
      event.preventDefault();
      area.classList.remove("dragging");
      open(event.dataTransfer.files[0]);
    });

    // For the tests and the curious: the check itself, and how long it took.
    window.dumpcheckPage = { check, run, timing };
    run();
    document.body.dataset.ready = "true";
  }

  if (runtimeInitialized) start();
  else Module.onRuntimeInitialized = start;
})();
