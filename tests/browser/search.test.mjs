// SPDX-License-Identifier: GPL-3.0-or-later
// The search page: its index under search/, queried as one types, with the query in the address.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { buildSite, launchBrowser, repoRoot, waitForPlayer, browserDir } from "./lib/harness.mjs";
import { listenOnLoadablePort } from "./lib/ports.mjs";
import { startServer } from "./lib/server.mjs";

const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const FOLD_CASES = JSON.parse(fs.readFileSync(path.join(repoRoot, "src/search/testdata/fold_cases.json"), "utf8"));

// A station of its own: accents and apostrophes, a title with every character that escapes, and
// 120 episodes that share a word, for more results than a page shows.
function writeStation(dir, omitted = "") {
  const files = {
    "fic/_website-_config.fic":
      "PrettyName : Radio Quai\nWebsiteUrl : https://quai.example/\nMainColor : #0b5394\n" +
      "BackgroundColor : #ffffff\nTextColor : #111111\nItemBackground : #eeeeee\nTitreBefore : \n" +
      "TitreAfter : \nTexteAccueil : Vide\nTextePresentation : Vide\nTexteContact : Vide\n" +
      "LastSeriesInHome : 2\nLastEpisodesInHome : 2\n",
    "fic/_series-_index.fic": "PodcastsStatiques : jazz archives concerts\n",
    "fic/estaque.fic":
      "TextePod : Ça swingue à l'Estaque\nDate : 12 mai 2024\nCreation : 1715500000\nOgg : ok\n" +
      "PhotoPod : photo estaque\nTexte : estaque\n",
    "fic/bal.fic": "TextePod : Le bal du port\nCreation : 1715400000\nTexte : bal\n",
    "fic/tricky.fic": `TextePod : L'été "brûlant" <live> & rappels\nCreation : 1715300000\nOgg : ok\n`,
    "txt/estaque.txt": "<p>Un soir d&rsquo;été sur le quai, <em>guitare</em> et contrebasse.</p>",
    "txt/bal.txt":
      "<p>On danse à l’Estaque&nbsp;: accordéon.</p><p>Le 1<sup>er</sup> <abbr>Ch</abbr>apitre, " +
      "🎙️Interview d&rsquo;un ﬂûtiste &hearts;</p>",
  };
  const archive = [];
  for (let i = 1; i <= 120; i++) {
    const key = `archive-${String(i).padStart(3, "0")}`;
    if (key === omitted) continue;
    archive.push(key);
    files[`fic/${key}.fic`] = `TextePod : Archive numéro ${i}\nCreation : ${1600000000 + i * 3600}\n`;
  }
  // Three concerts of one year, the one of 7/1/2018 the oldest.
  for (const day of [7, 8, 9]) {
    files[`fic/concert-${day}.fic`] =
      `TextePod : Concert du ${day}\nDate : ${day}/1/2018\nCreation : ${1515000000 + day * 86400}\n`;
  }
  files["fic/concerts.fic"] = "Titre : Les concerts\nEpisodes : concert-7 concert-8 concert-9\n";
  files["fic/jazz.fic"] = "Titre : Le Club Jazz\nEpisodes : estaque bal tricky\n";
  files["fic/archives.fic"] = `Titre : Les archives\nEpisodes : ${archive.join(" ")}\n`;
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
}

let work;
let server;
let browser;
const url = (file) => `${server.base}/quai${file}`;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-search-"));
  writeStation(path.join(work, "sb"));
  buildSite(path.join(work, "site"), {
    soundbase: path.join(work, "sb"),
    prefix: "/quai",
    soundbasePrefix: "/quai/media",
    playerUrl: "/player/",
  });
  server = await listenOnLoadablePort((port) => startServer({ port }));
  server.mount("/quai/", path.join(work, "site"));
  server.mount("/player/", path.join(browserDir, "player"));
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (work !== undefined) fs.rmSync(work, { recursive: true, force: true });
});

async function open({ player = false, ...options } = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(10_000);
  await context.route("**/*", (route) => {
    const u = new URL(route.request().url());
    if (u.origin !== server.base) return route.abort("blockedbyclient");
    if (!player && /\/(app\.js|chunk-vendors\.js|app\.css)$/.test(u.pathname)) {
      return route.fulfill({ status: 404, contentType: "text/plain", body: "absent" });
    }
    return route.continue();
  });
  const page = await context.newPage();
  const record = { page, errors: [], close: () => context.close() };
  page.on("pageerror", (e) => record.errors.push(e.message));
  return record;
}

/** What the search page shows: its status line, the titles of its results, its button. */
function shown() {
  return {
    status: document.getElementById("search-status").textContent,
    titles: [...document.querySelectorAll("#search-results .single_serie h4")].map((h) => h.textContent),
    more: !document.getElementById("search-more").hidden,
    query: document.getElementById("search-query").value,
    address: location.pathname + location.search,
  };
}

async function waitForStatus(page, status) {
  await page.waitForFunction((s) => document.getElementById("search-status")?.textContent === s, status);
  return page.evaluate(shown);
}

async function typeQuery(page, text) {
  await page.fill("#search-query", "");
  await page.type("#search-query", text);
}

test("the folding table of the index splits the shared cases as the builder does", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html"));
    const got = await r.page.evaluate(async (cases) => {
      const manifest = await (await fetch("search/index.json")).json();
      const table = searchFoldTable(manifest.folding);
      return cases.map((c) => ({ name: c.name, words: searchWords(table, c.text) }));
    }, FOLD_CASES);
    assert.deepEqual(got, FOLD_CASES.map((c) => ({ name: c.name, words: c.words })));
  } finally {
    await r.close();
  }
});

test("the ranking of words whose lists are bitmaps or gaps is the plain one", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html"));
    const mismatches = await r.page.evaluate(() => {
      const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
      // As the builder writes a list: gaps less one, or "~" and a bitmap when shorter.
      const encode = (episodes) => {
        let list = "";
        let previous = -1;
        for (const e of episodes) {
          let v = e - previous - 1;
          previous = e;
          do {
            let d = v & 31;
            v = Math.floor(v / 32);
            if (v !== 0) d |= 32;
            list += digits[d];
          } while (v !== 0);
        }
        if (episodes.length === 0) return list;
        const bitmap = new Array(Math.floor(episodes.at(-1) / 6) + 1).fill(0);
        for (const e of episodes) bitmap[Math.floor(e / 6)] |= 1 << e % 6;
        return bitmap.length + 1 < list.length ? "~" + bitmap.map((b) => digits[b]).join("") : list;
      };
      // A small generator with a seed, so that a failure comes back.
      let seed = 7;
      const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
      const count = 600;
      const mismatches = [];
      for (let round = 0; round < 40; round++) {
        // Two or three words, each one or two lines (a prefix's words), dense or sparse.
        const words = [];
        const grades = [];
        for (let w = 0; w < 2 + (round % 2); w++) {
          const lists = [];
          const grade = new Uint8Array(count);
          for (let line = 0; line < 1 + (round % 3 === 0 ? 1 : 0); line++) {
            const density = [0.9, 0.3, 0.02][Math.floor(random() * 3)];
            const fields = [[], [], []];
            for (let e = 0; e < count; e++) {
              if (random() < density) fields[Math.floor(random() * 3)].push(e);
            }
            fields.forEach((episodes, f) => {
              if (episodes.length === 0) return;
              lists.push([f + 1, encode(episodes)]);
              for (const e of episodes) if (grade[e] === 0 || grade[e] > f + 1) grade[e] = f + 1;
            });
          }
          words.push(lists);
          grades.push(grade);
        }
        const expected = [];
        for (let field = 1; field <= 3; field++) {
          for (let e = count - 1; e >= 0; e--) {
            if (grades.every((g) => g[e] !== 0) && Math.max(...grades.map((g) => g[e])) === field) expected.push(e);
          }
        }
        const got = searchRank(words, count);
        if (JSON.stringify(got) !== JSON.stringify(expected)) mismatches.push({ round, got: got.length, expected: expected.length });
      }
      return mismatches;
    });
    assert.deepEqual(mismatches, []);
  } finally {
    await r.close();
  }
});

describe("queries", () => {
  const estaque = "Ça swingue à l'Estaque";
  const cases = [
    // A one-letter word waits; a two-letter one matches as a prefix while it is the last.
    { query: "c", status: "", titles: [] },
    { query: "ca", status: "1 épisode", titles: [estaque] },
    { query: "swingue estaque", status: "1 épisode", titles: [estaque] },
    { query: "l'estaque", status: "2 épisodes", titles: [estaque, "Le bal du port"] },
    { query: "SWINGUÉ", status: "1 épisode", titles: [estaque] },
    // The title first, then the description (here through its decoded references).
    { query: "estaque", status: "2 épisodes", titles: [estaque, "Le bal du port"] },
    { query: "ete", status: "2 épisodes", titles: ["L'été \"brûlant\" <live> & rappels", estaque] },
    // The series title matches, and every word must.
    { query: "club jazz bal", status: "1 épisode", titles: ["Le bal du port"] },
    { query: "12 mai", status: "1 épisode", titles: [estaque] },
    // A query that is an episode's whole Date finds it first among the episodes of its year.
    { query: "7/1/2018", status: "3 épisodes", titles: ["Concert du 7", "Concert du 9", "Concert du 8"] },
    { query: "8/1/2018", status: "3 épisodes", titles: ["Concert du 8", "Concert du 9", "Concert du 7"] },
    { query: "2018", status: "3 épisodes", titles: ["Concert du 9", "Concert du 8", "Concert du 7"] },
    // A last word still being typed finds what the whole word finds.
    { query: "contrebasse", status: "1 épisode", titles: [estaque] },
    { query: "contreba", status: "1 épisode", titles: [estaque] },
    { query: "bal port", status: "1 épisode", titles: ["Le bal du port"] },
    { query: "bal po", status: "1 épisode", titles: ["Le bal du port"] },
    // Words the markup of a description does not break, nor an emoji or a ligature hide.
    { query: "1er chapitre", status: "1 épisode", titles: ["Le bal du port"] },
    { query: "interview flutiste", status: "1 épisode", titles: ["Le bal du port"] },
    { query: "estaque zzz", status: "Aucun épisode ne correspond à « estaque zzz ».", titles: [] },
    { query: "zzz", status: "Aucun épisode ne correspond à « zzz ».", titles: [] },
  ];
  for (const c of cases) {
    test(JSON.stringify(c.query), async () => {
      const r = await open();
      try {
        await r.page.goto(url(`/recherche.html?q=${encodeURIComponent(c.query)}`));
        await r.page.waitForFunction(() => window.searchPage?.manifest !== undefined);
        const got = c.status === "" ? await r.page.evaluate(shown) : await waitForStatus(r.page, c.status);
        assert.equal(got.status, c.status);
        assert.deepEqual(got.titles, c.titles);
        assert.equal(got.query, c.query);
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

test("a result is the very tile the pages show", async () => {
  const r = await open();
  try {
    for (const [query, episode] of [
      ["swingue", "estaque"],
      ["brulant", "tricky"],
      ["numero 77", "archive-077"],
    ]) {
      await r.page.goto(url(`/recherche.html?q=${encodeURIComponent(query)}`));
      await r.page.waitForSelector("#search-results .single_serie");
      const [drawn, rendered] = await r.page.evaluate(async (file) => {
        const html = await (await fetch(`episode/${file}.html`)).text();
        const tile = new DOMParser().parseFromString(html, "text/html").querySelector(".single .single_serie");
        return [document.querySelector("#search-results .single_serie").outerHTML, tile.outerHTML];
      }, episode);
      assert.equal(drawn, rendered, episode);
      // Byte for byte, as the builder writes it: the page's text holds the script's markup.
      const markup = await r.page.evaluate(async (file) => {
        const manifest = await (await fetch("search/index.json")).json();
        for (let k = 0; k < manifest.chunks.length; k++) {
          const chunk = await (await fetch(`search/${manifest.chunks[k]}`)).json();
          const episode = chunk.episodes.find((e) => e[0] === file);
          if (episode) return searchTile(episode, chunk.series[episode[4]], "/quai", "/quai/media");
        }
        return null;
      }, episode);
      const page = fs.readFileSync(path.join(work, `site/episode/${episode}.html`), "utf8");
      assert.ok(page.includes(markup + "\n"), `${episode}:\n${markup}`);
    }
  } finally {
    await r.close();
  }
});

test("more than fifty results: fifty at a time, the newest first", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html?q=archive"));
    let got = await waitForStatus(r.page, "120 épisodes");
    assert.equal(got.titles.length, 50);
    assert.equal(got.titles[0], "Archive numéro 120");
    assert.equal(got.titles[49], "Archive numéro 71");
    assert.equal(got.more, true);
    await r.page.click("#search-more");
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 100);
    // The focus goes to the first of the new results.
    assert.equal(
      await r.page.evaluate(() => document.activeElement.closest(".single_serie")?.querySelector("h4").textContent),
      "Archive numéro 70",
    );
    await r.page.click("#search-more");
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 120);
    got = await r.page.evaluate(shown);
    assert.equal(got.titles[119], "Archive numéro 1");
    assert.equal(got.more, false);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("clicks while results are arriving add each result once, in order", async () => {
  const expected = Array.from({ length: 120 }, (_, i) => `Archive numéro ${120 - i}`);
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html?q=archive"));
    await waitForStatus(r.page, "120 épisodes");
    // Three clicks, each before what the one before asked has arrived.
    await r.page.evaluate(() => {
      const more = document.getElementById("search-more");
      more.click();
      more.click();
      more.click();
    });
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length >= 120);
    await r.page.evaluate(() => searchPage.drawing);
    const got = await r.page.evaluate(shown);
    assert.deepEqual(got.titles, expected);
    assert.equal(got.more, false);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("the index's files are fetched by the names its manifest gives, each named by its bytes", async () => {
  const r = await open();
  try {
    const asked = [];
    r.page.on("request", (request) => {
      const u = new URL(request.url());
      if (u.pathname.startsWith("/quai/search/")) asked.push(u.pathname.slice("/quai/search/".length) + u.search);
    });
    await r.page.goto(url("/recherche.html?q=archive"));
    await waitForStatus(r.page, "120 épisodes");
    await r.page.click("#search-more");
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 100);
    const named = await r.page.evaluate(async () => {
      const manifest = await (await fetch("search/index.json")).json();
      const names = [...manifest.chunks];
      for (const parts of Object.values(manifest.shards)) names.push(...parts.map((part) => part[1]));
      names.push(...Object.values(manifest.unions));
      return names;
    });
    assert.ok(asked.some((name) => /^e\d+\./.test(name)), asked.join(" "));
    for (const name of asked) {
      assert.ok(name === "index.json" || named.includes(name), name);
    }
    // An address never changes meaning: its token is the start of the SHA-256 of what it holds.
    const mismatched = await r.page.evaluate(async (names) => {
      const wrong = [];
      for (const name of names) {
        const bytes = await (await fetch(`search/${name}`)).arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        const hex = [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
        if (name.split(".")[1] !== hex.slice(0, 16)) wrong.push(name);
      }
      return wrong;
    }, named);
    assert.deepEqual(mismatched, []);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("a page left open across a rebuild finds only matching episodes, in files that are there", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-rebuilt-"));
  const build = () =>
    buildSite(path.join(dir, "site"), {
      soundbase: path.join(dir, "sb"),
      prefix: "/quai2",
      soundbasePrefix: "/quai2/media",
      playerUrl: "/player/",
    });
  writeStation(path.join(dir, "sb"));
  build();
  server.mount("/quai2/", path.join(dir, "site"));
  const r = await open();
  try {
    const failed = [];
    r.page.on("response", (response) => {
      if (new URL(response.url()).pathname.startsWith("/quai2/search/") && !response.ok()) failed.push(response.url());
    });
    await r.page.goto(`${server.base}/quai2/recherche.html?q=archive`);
    await waitForStatus(r.page, "120 épisodes");
    fs.rmSync(path.join(dir, "sb"), { recursive: true });
    writeStation(path.join(dir, "sb"), "archive-112");
    build();
    for (const [query, words] of [
      ["archive 11", [/\barchive\b/i, /\b11/]],
      ["numero 12", [/\bnuméro\b/i, /\b12/]],
    ]) {
      const before = await r.page.evaluate(shown);
      await typeQuery(r.page, query);
      await r.page.waitForFunction(
        (s) => /épisode/.test(document.getElementById("search-status").textContent) &&
          document.getElementById("search-status").textContent !== s,
        before.status,
      );
      await r.page.evaluate(() => searchPage.drawing);
      const got = await r.page.evaluate(shown);
      assert.ok(got.titles.length > 0, query);
      for (const title of got.titles) {
        assert.ok(words.every((w) => w.test(title)), `${query}: ${title}`);
      }
    }
    assert.deepEqual(failed, []);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("typing replaces the history entry, Enter adds one, and the back button goes to the last query", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html"));
    await r.page.waitForFunction(() => window.searchPage?.manifest !== undefined);
    const length = () => r.page.evaluate(() => history.length);
    const start = await length();
    await typeQuery(r.page, "estaque");
    let got = await waitForStatus(r.page, "2 épisodes");
    assert.equal(got.address, "/quai/recherche.html?q=estaque");
    assert.equal(await length(), start, "typing replaces the entry");
    await r.page.press("#search-query", "Enter");
    await r.page.waitForFunction((n) => history.length === n, start + 1);
    await typeQuery(r.page, "archive");
    got = await waitForStatus(r.page, "120 épisodes");
    assert.equal(got.address, "/quai/recherche.html?q=archive");
    assert.equal(await length(), start + 1);
    await r.page.goBack({ waitUntil: "commit" });
    got = await waitForStatus(r.page, "2 épisodes");
    assert.deepEqual([got.address, got.query], ["/quai/recherche.html?q=estaque", "estaque"]);
    // A reload, or the address shared, shows the same.
    await r.page.reload();
    got = await waitForStatus(r.page, "2 épisodes");
    assert.equal(got.query, "estaque");
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("while a word is typed, the results are those of its start", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html"));
    await r.page.waitForFunction(() => window.searchPage?.manifest !== undefined);
    const estaque = "Ça swingue à l'Estaque";
    await typeQuery(r.page, "est");
    await r.page.waitForFunction(() => location.search === "?q=est");
    let got = await waitForStatus(r.page, "2 épisodes");
    assert.deepEqual([got.titles, got.address], [[estaque, "Le bal du port"], "/quai/recherche.html?q=est"]);
    // The rest of the word and the start of the next narrow it.
    await r.page.type("#search-query", "aque sw");
    got = await waitForStatus(r.page, "1 épisode");
    assert.deepEqual([got.titles, got.query], [[estaque], "estaque sw"]);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("loaded in place with the player, and back from a result to the query", async () => {
  const r = await open({ player: true });
  try {
    await r.page.goto(url("/index.html"));
    await waitForPlayer(r.page);
    await r.page.click("#mainmenu a[href$='/recherche.html']");
    await r.page.waitForSelector("#search-form:not([hidden])");
    assert.equal(await r.page.evaluate(() => document.querySelector("#search-nojs").hidden), true);
    await typeQuery(r.page, "bal");
    await waitForStatus(r.page, "1 épisode");
    // With the player, a result offers its play control as the player's hand-over made the other
    // tiles do.
    assert.deepEqual(
      await r.page.evaluate(() => {
        const play = document.querySelector("#search-results a[onclick*='playPodcast']");
        return [play.getAttribute("style"), play.classList.contains("toshow"), getComputedStyle(play).display];
      }),
      ["display: initial !important;", false, "block"],
    );
    await r.page.click("#search-results a[href$='/episode/bal.html']");
    await r.page.waitForFunction(() => document.querySelector("#maincontent h2")?.textContent === "Le bal du port");
    await r.page.goBack({ waitUntil: "commit" });
    const got = await waitForStatus(r.page, "1 épisode");
    assert.deepEqual([got.query, got.titles], ["bal", ["Le bal du port"]]);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("back from an episode opened after more results: the results shown, where they were", async () => {
  const r = await open({ player: true });
  try {
    await r.page.goto(url("/index.html"));
    await waitForPlayer(r.page);
    await r.page.click("#mainmenu a[href$='/recherche.html']");
    await r.page.waitForSelector("#search-form:not([hidden])");
    await typeQuery(r.page, "archive");
    await waitForStatus(r.page, "120 épisodes");
    await r.page.click("#search-more");
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 100);
    const tile = "#search-results a[href$='/episode/archive-040.html']";
    await r.page.locator(tile).first().scrollIntoViewIfNeeded();
    const scrolled = await r.page.evaluate(() => window.scrollY);
    assert.ok(scrolled > 0);
    await r.page.waitForFunction((y) => window.history.state?.scroll === y, scrolled);
    await r.page.locator(tile).first().click();
    await r.page.waitForFunction(() => document.querySelector("#maincontent h2")?.textContent === "Archive numéro 40");
    await r.page.goBack({ waitUntil: "commit" });
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 100);
    await r.page.waitForFunction((y) => window.scrollY === y, scrolled);
    const got = await r.page.evaluate(shown);
    assert.equal(got.titles[80], "Archive numéro 40");
    assert.equal(got.more, true);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.close();
  }
});

test("without JavaScript the page leads to the list of all episodes", async () => {
  const r = await open({ javaScriptEnabled: false });
  try {
    await r.page.goto(url("/recherche.html"));
    const got = await r.page.evaluate(() => ({
      text: document.getElementById("search-nojs").textContent,
      shown: document.getElementById("search-nojs").checkVisibility(),
      link: document.querySelector("#search-nojs a").getAttribute("href"),
      form: document.getElementById("search-form").checkVisibility(),
    }));
    assert.deepEqual(got, {
      text: "La recherche a besoin de JavaScript : voici la liste de tous les épisodes.",
      shown: true,
      link: "/quai/episode/index.html",
      form: false,
    });
  } finally {
    await r.close();
  }
});

test("from the keyboard alone: the field, Enter, the results and the button", async () => {
  const r = await open();
  try {
    await r.page.goto(url("/recherche.html"));
    await r.page.waitForFunction(() => window.searchPage?.manifest !== undefined);
    for (let i = 0; i < 20 && !(await r.page.evaluate(() => document.activeElement?.id === "search-query")); i++) {
      await r.page.keyboard.press("Tab");
    }
    assert.equal(await r.page.evaluate(() => document.activeElement.id), "search-query");
    assert.equal(
      await r.page.evaluate(() => document.activeElement.labels[0].textContent),
      "Rechercher un épisode",
    );
    await r.page.keyboard.type("archive");
    await r.page.keyboard.press("Enter");
    await waitForStatus(r.page, "120 épisodes");
    for (let i = 0; i < 400 && !(await r.page.evaluate(() => document.activeElement?.id === "search-more")); i++) {
      await r.page.keyboard.press("Tab");
    }
    assert.equal(await r.page.evaluate(() => document.activeElement.textContent), "Plus de résultats");
    await r.page.keyboard.press("Enter");
    await r.page.waitForFunction(() => document.querySelectorAll("#search-results .single_serie").length === 100);
    assert.equal(await r.page.evaluate(() => document.getElementById("search-status").getAttribute("role")), "status");
  } finally {
    await r.close();
  }
});

test("axe-core finds no serious or critical violation, results shown", async () => {
  for (const options of [{ viewport: { width: 390, height: 844 }, isMobile: true }, { viewport: { width: 1280, height: 900 } }]) {
    const r = await open(options);
    try {
      for (const query of ["", "archive", "zzz"]) {
        await r.page.goto(url(`/recherche.html?q=${query}`));
        await r.page.waitForFunction(() => window.searchPage?.manifest !== undefined);
        if (query !== "") await r.page.waitForFunction(() => document.getElementById("search-status").textContent !== "");
        await r.page.addScriptTag({ path: axeSource });
        const serious = await r.page.evaluate(async () => {
          const result = await window.axe.run(document, {
            runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
          });
          return result.violations.filter((v) => ["serious", "critical"].includes(v.impact)).map((v) => v.id);
        });
        assert.deepEqual(serious, [], query);
      }
    } finally {
      await r.close();
    }
  }
});
