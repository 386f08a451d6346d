// SPDX-License-Identifier: GPL-3.0-or-later
// The search page's benchmark on a large station served by tools/preview.sh: what a query fetches
// with an empty cache, how soon its results are drawn once the files are cached, and what the
// first page of the episode index costs. Not a test: it reports. "Cached" is timed twice: in a new
// page, its files in the browser's cache; then in that page again once the query was cleared,
// its files already read by the page. bench/search.sh runs it as
//   node search-bench.mjs SITE_URL [PAGED_SITE_URL]
// (SITE_URL: a site built without --index-page-size; PAGED_SITE_URL: with --index-page-size 200).
import { launchBrowser } from "./lib/harness.mjs";

// Two words each, as a listener types them: common words of the titles, common words of the
// descriptions, rare ones, with and without their accents; five end in a word of two letters,
// whose every word beginning so the index must fetch.
const QUERIES = [
  "jazz quartier", "de musique", "la rivière", "cinéma été", "voix hulotte",
  "polemique de", "et bombardier", "pour statuèrent", "école tamponneur", "matinale péjoratives",
  "lumière étanchassiez", "chanson avec", "enregistrée le", "refluent dans", "bibliothèque farfouillerez",
  "théâtre parfumions", "forêt bivouaquée", "les siégeaient", "cuisine recriés", "mémoire collationnerions",
];

const [site, paged] = process.argv.slice(2);
if (site === undefined) {
  console.error("usage: node search-bench.mjs SITE_URL [PAGED_SITE_URL]");
  process.exit(2);
}

// Bytes a page's resources took, by kind: as sent (compressed) and as read.
function transfers() {
  const kinds = {};
  const add = (kind, e) => {
    const k = (kinds[kind] ??= { files: 0, sent: 0, body: 0 });
    k.files += 1;
    k.sent += e.encodedBodySize;
    k.body += e.decodedBodySize;
  };
  const nav = performance.getEntriesByType("navigation")[0];
  add("page", nav);
  for (const e of performance.getEntriesByType("resource")) {
    const p = new URL(e.name).pathname;
    add(p.includes("/search/") ? "index" : /\.(webpL|svg)$/.test(p) ? "pictures" : /\.js$/.test(p) ? "script" : "other", e);
  }
  return { kinds, load: nav.loadEventEnd - nav.startTime };
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const kb = (n) => (n / 1024).toFixed(1);

const browser = await launchBrowser();
const rows = [];
try {
  for (const query of QUERIES) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // Empty cache: the page with the query in its address, until its results are drawn.
    await page.goto(`${site}/recherche.html?q=${encodeURIComponent(query)}`);
    await page.waitForFunction(() => document.getElementById("search-status").textContent !== "", null, { timeout: 60_000 });
    const cold = await page.evaluate(transfers);
    const status = await page.evaluate(() => document.getElementById("search-status").textContent);
    // Cached: a new page of the same browser, the query typed; from the end of the debounce to the
    // results in the page, and to the next frame drawn.
    const again = await context.newPage();
    await again.goto(`${site}/recherche.html`);
    await again.waitForFunction(() => window.searchPage?.manifest !== undefined);
    const typed = (q) => again.evaluate(async (q) => {
      const run = window.searchRun;
      const timing = {};
      const done = new Promise((resolve) => {
        window.searchRun = (text) => {
          timing.start = performance.now();
          return run(text).then(() => {
            timing.drawn = performance.now();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
          });
        };
      });
      const input = document.getElementById("search-query");
      input.value = q;
      input.dispatchEvent(new Event("input"));
      await done;
      timing.painted = performance.now();
      const index = performance.getEntriesByType("resource").filter((e) => e.name.includes("/search/") && !e.name.includes("index.json"));
      return { drawn: timing.drawn - timing.start, painted: timing.painted - timing.start, fetched: index.reduce((n, e) => n + e.transferSize, 0) };
    }, q);
    const warm = await typed(query);
    // A one-letter query clears the results without asking the index.
    await again.evaluate(() => {
      const input = document.getElementById("search-query");
      input.value = "x";
      input.dispatchEvent(new Event("input"));
    });
    await again.waitForFunction(() => document.getElementById("search-results").children.length === 0);
    const inPage = await typed(query);
    rows.push({ query, status, cold, warm, inPage });
    await context.close();
  }
} finally {
  await browser.close();
}

console.log("query                          | results        | index sent KB (files, read KB) | page+script KB | pictures KB | cached: drawn ms, painted ms | read by the page: drawn ms");
for (const r of rows) {
  const k = r.cold.kinds;
  const index = k.index ?? { files: 0, sent: 0, body: 0 };
  const pageScript = (k.page?.sent ?? 0) + (k.script?.sent ?? 0);
  console.log(
    `${r.query.padEnd(30)} | ${r.status.padEnd(14)} | ${kb(index.sent).padStart(7)} (${index.files}, ${kb(index.body)}) | ${kb(pageScript).padStart(8)} | ${kb(k.pictures?.sent ?? 0).padStart(6)} | ${r.warm.drawn.toFixed(1)}, ${r.warm.painted.toFixed(1)}${r.warm.fetched ? ` (${r.warm.fetched} bytes refetched)` : ""} | ${r.inPage.drawn.toFixed(1)}`,
  );
}
const sent = rows.map((r) => r.cold.kinds.index?.sent ?? 0);
console.log(`index sent: median ${kb(median(sent))} KB, most ${kb(Math.max(...sent))} KB; cached, drawn: median ${median(rows.map((r) => r.warm.drawn)).toFixed(1)} ms, most ${Math.max(...rows.map((r) => r.warm.drawn)).toFixed(1)} ms; painted: median ${median(rows.map((r) => r.warm.painted)).toFixed(1)} ms; read by the page, drawn: median ${median(rows.map((r) => r.inPage.drawn)).toFixed(1)} ms`);

if (paged !== undefined) {
  const b = await launchBrowser();
  try {
    // The one page of every episode is left out: at 50,000 episodes (49 MB, a quarter of a million
    // pictures) Chromium's page gives up before it has loaded.
    for (const [name, url] of [["--index-page-size 200", `${paged}/episode/index.html`]]) {
      const loads = [];
      let last;
      for (let i = 0; i < 5; i++) {
        const context = await b.newContext();
        const page = await context.newPage();
        await page.goto(url, { waitUntil: "load", timeout: 300_000 });
        last = await page.evaluate(transfers);
        loads.push(last.load);
        await context.close();
      }
      const k = last.kinds;
      const notPictures = Object.entries(k).filter(([kind]) => kind !== "pictures").reduce((n, [, v]) => n + v.sent, 0);
      console.log(`episode index, ${name}: load ${median(loads).toFixed(0)} ms (median of 5), ${kb(notPictures)} KB without pictures, ${k.pictures?.files ?? 0} pictures asked`);
    }
  } finally {
    await b.close();
  }
}
