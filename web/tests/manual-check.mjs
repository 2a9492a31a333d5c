// The manual pages in HTML as a reader sees them in Chromium: each is
// screenshotted (kept in OUT_DIR), and checked for the faults that plain
// mandoc output had: headings shown as large underlined links, a blank line
// before each indented line of an example, and a diagnostic's text split
// over two tags.
// Usage: node manual-check.mjs OUT_DIR PAGE.html...
import { mkdirSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./browser.mjs";

const [outDir, ...pages] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const browser = await launchBrowser();
const faults = [];
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  for (const file of pages) {
    await page.goto(pathToFileURL(resolve(file)).href);
    const found = await page.evaluate(() => {
      const heading = document.querySelector("h1.Sh");
      const link = heading.querySelector("a");
      const style = getComputedStyle(link);
      const body = parseFloat(getComputedStyle(document.body).fontSize);
      return {
        headingRatio: parseFloat(getComputedStyle(heading).fontSize) / body,
        underlined: style.textDecorationLine.includes("underline"),
        breaksInExamples: document.querySelectorAll("pre br").length,
        // A tag's words run on into an indented block of their own.
        splitTags: [...document.querySelectorAll("#DIAGNOSTICS ~ p.Pp + div.Bd-indent > b:first-child")].length,
        bodyWidth: document.body.getBoundingClientRect().width,
      };
    });
    const name = basename(file);
    if (found.headingRatio > 1.4) faults.push(`${name}: headings ${found.headingRatio.toFixed(2)} times the text`);
    if (found.underlined) faults.push(`${name}: headings are underlined links`);
    if (found.breaksInExamples) faults.push(`${name}: ${found.breaksInExamples} line breaks inside examples`);
    if (found.splitTags) faults.push(`${name}: ${found.splitTags} diagnostics split over two tags`);
    if (found.bodyWidth > 800) faults.push(`${name}: text ${found.bodyWidth} px wide`);
    await page.screenshot({ path: join(outDir, name.replace(/\.html$/, ".png")), fullPage: true });
  }
} finally {
  await browser.close();
}
for (const fault of faults) console.error(fault);
if (faults.length) process.exit(1);
console.log(`${pages.length} manual pages look right; screenshots in ${outDir}`);
