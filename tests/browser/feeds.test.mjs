// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds from the pages: a series page's alternate link and its subscribe link lead to the
// series' feed, which the browser reads as XML without a parse error.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startHarness } from "./lib/harness.mjs";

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
      for (const url of serie.enclosures) assert.ok(url.startsWith(`${c.media}/ogg/`), url);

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
