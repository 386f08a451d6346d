// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds from the pages: a series page's alternate link and its subscribe link lead to the
// series' feed, which the browser reads as XML without a parse error.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { buildSite, startHarness } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

/** In the page: each feed its head announces, fetched and parsed as XML, and the subscribe link. */
async function readFeeds() {
  const feeds = [];
  for (const link of document.querySelectorAll("head link[rel='alternate'][type='application/rss+xml']")) {
    const response = await fetch(link.href);
    const doc = new DOMParser().parseFromString(await response.text(), "application/xml");
    const channel = doc.querySelector("rss > channel");
    const self = channel?.getElementsByTagNameNS("http://www.w3.org/2005/Atom", "link")[0];
    feeds.push({
      title: link.title,
      href: link.href,
      status: response.status,
      parseError: doc.querySelector("parsererror")?.textContent ?? null,
      channel: channel?.querySelector(":scope > title")?.textContent ?? null,
      self: self?.getAttribute("href") ?? null,
      items: [...(channel?.querySelectorAll(":scope > item > title") ?? [])].map((t) => t.textContent),
      enclosures: [...(channel?.querySelectorAll(":scope > item > enclosure") ?? [])].map((e) =>
        e.getAttribute("url"),
      ),
    });
  }
  return { feeds, subscribe: document.querySelector("main p.feed a")?.href ?? null };
}

const cases = [
  {
    site: "root",
    serie: "reveil",
    title: "Le Réveil",
    items: ["Les jardins partagés", "Le marché du lundi"],
    origin: "https://escale.example",
    media: "https://escale.example/media",
  },
  {
    site: "radio",
    serie: "soirees",
    title: "Soirées & Cie",
    items: [`L'été "brûlant" <live> & rappels`, "Jazz de nuit"],
    origin: "https://escale.example/radio",
    media: "https://escale.example/radio/media",
  },
];

for (const c of cases) {
  test(`${c.site} site: the ${c.serie} page's feed links lead to well-formed feeds`, async () => {
    const r = await h.open({ player: "404" });
    try {
      await r.page.goto(h.url(c.site, `/serie/${c.serie}.html`));
      const { feeds, subscribe } = await r.page.evaluate(readFeeds);
      assert.deepEqual(
        feeds.map((f) => [f.title, f.href, f.status, f.parseError]),
        [
          ["Radio l'Escale", h.url(c.site, "/feed.xml"), 200, null],
          [c.title, h.url(c.site, `/feed/${c.serie}.xml`), 200, null],
        ],
      );
      const [station, serie] = feeds;
      assert.equal(station.channel, "Radio l'Escale");
      assert.equal(station.self, `${c.origin}/feed.xml`);
      assert.equal(serie.channel, c.title);
      assert.equal(serie.self, `${c.origin}/feed/${c.serie}.xml`);
      assert.deepEqual(serie.items, c.items);
      for (const url of serie.enclosures) assert.ok(url.startsWith(`${c.media}/mp3/`), url);

      // The subscribe link is a plain link to the same feed.
      assert.equal(subscribe, serie.href);
      const [response] = await Promise.all([
        r.page.waitForResponse((res) => res.url() === serie.href),
        r.page.click("main p.feed a"),
      ]);
      assert.equal(response.status(), 200);
      await r.page.waitForURL(serie.href);
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
  });
}

// A text of accented words holds more bytes than characters: its feeds still keep within the
// 4,000 bytes a directory takes, cut after a whole word.
test("a description of more than 4,000 bytes in fewer characters is cut on a word within 4,000 bytes", async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-feeds-"));
  try {
    const text = "été ".repeat(800); // 3,200 characters, 4,800 bytes
    const files = {
      "fic/_website-_config.fic":
        "PrettyName : Radio Été\nWebsiteUrl : https://ete.example/\nMainColor : #0b5394\n" +
        "BackgroundColor : #ffffff\nTextColor : #111111\nItemBackground : #eeeeee\nTitreBefore : \n" +
        "TitreAfter : \nTexteAccueil : Vide\nTextePresentation : long\nTexteContact : Vide\n" +
        "LastSeriesInHome : 2\nLastEpisodesInHome : 2\n",
      "fic/_series-_index.fic": "PodcastsStatiques : ete\n",
      "fic/ete.fic": "Titre : L'été\nTexte : long\nEpisodes : plage\n",
      "fic/plage.fic": "TextePod : À la plage\nCreation : 1715500000\nOgg : ok\n",
      "txt/long.txt": `<p>${text}</p>`,
    };
    for (const [name, bytes] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(work, "sb", name)), { recursive: true });
      fs.writeFileSync(path.join(work, "sb", name), bytes);
    }
    buildSite(path.join(work, "site"), {
      soundbase: path.join(work, "sb"),
      prefix: "",
      soundbasePrefix: "/media",
      playerUrl: "/player/",
    });
    const r = await h.open({ player: "404" });
    try {
      for (const feed of ["feed.xml", "feed/ete.xml"]) {
        const xml = fs.readFileSync(path.join(work, "site", feed), "utf8");
        const description = await r.page.evaluate((source) => {
          const doc = new DOMParser().parseFromString(source, "application/xml");
          return doc.querySelector("rss > channel > description").textContent;
        }, xml);
        const bytes = Buffer.byteLength(description);
        assert.ok(bytes <= 4000 && bytes > 4000 - 3 - 6, `${feed}: ${bytes} bytes`);
        assert.ok(description.endsWith("été…"), feed);
        assert.ok(text.startsWith(description.slice(0, -1) + " "), `${feed}: cut inside a word`);
      }
    } finally {
      await r.close();
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
