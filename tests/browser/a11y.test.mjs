// SPDX-License-Identifier: GPL-3.0-or-later
// Accessibility: axe-core's WCAG 2.1 A and AA rules on every page, the names that assistive
// technology reads, and the tile controls driven from the keyboard alone.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { FIXTURE, SHARE_ALERT, startHarness, waitForPlayer } from "./lib/harness.mjs";

const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const WCAG21 = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

async function axeViolations(page) {
  await page.addScriptTag({ path: axeSource });
  return page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary}`),
    }));
  }, WCAG21);
}

// Each test has its own browser context: they run side by side.
describe("axe-core finds no serious or critical violation", { concurrency: 4 }, () => {
  // Plain pages at a phone's size, pages with the player at a desktop's.
  const states = [
    { name: "plain, phone", player: "404", ...PHONE },
    { name: "with the player, desktop", player: "load", viewport: { width: 1280, height: 900 } },
  ];
  for (const site of ["root", "radio", "elsewhere", "example"]) {
    for (const { name, ...options } of states) {
      test(`${site} site, every page, ${name}`, async () => {
        const r = await h.open(options);
        try {
          const files = h.pages(site);
          assert.ok(files.length >= 13);
          for (const file of files) {
            await r.page.goto(h.url(site, file));
            if (options.player === "load") await waitForPlayer(r.page);
            if (file === "/programme.html") await r.page.waitForSelector("#link-Lundi.selectedTab");
            const head = await r.page.evaluate(() => ({
              lang: document.documentElement.lang,
              viewport: document.querySelector("head > meta[charset] + meta[name='viewport']")?.content ?? null,
            }));
            assert.deepEqual(head, { lang: "fr", viewport: "width=device-width, initial-scale=1" }, file);
            const serious = (await axeViolations(r.page)).filter((v) => ["serious", "critical"].includes(v.impact));
            assert.deepEqual(serious, [], `${file}:\n${JSON.stringify(serious, null, 1)}`);
          }
          assert.deepEqual(r.errors, []);
        } finally {
          await r.close();
        }
      });
    }
  }
});

describe("pictures and icon links carry the names a screen reader reads", () => {
  const earth = ["earth.svg", "image par défaut"];
  const cases = [
    {
      file: "/index.html",
      // Four episode tiles and two series tiles; the logo is named after the station.
      named: { "img:Radio l'Escale": 1, "button:Écouter": 4, "link:Voir l'épisode": 4, "link:Voir l'émission": 2 },
      pictures: [earth, earth, earth, earth, earth, earth],
    },
    {
      file: "/serie/reveil.html",
      named: { "button:Écouter": 3, "button:Partager": 3, "link:Télécharger": 3, "link:Voir l'épisode": 3 },
      // The episode's own picture is decorative: its title stands beside it.
      pictures: [["reveil.webpL", ""], earth, earth],
    },
    {
      file: "/serie/index.html",
      named: { "button:Partager": 3, "link:Voir l'émission": 3 },
      pictures: [earth, earth, earth],
    },
  ];
  for (const c of cases) {
    test(c.file, async () => {
      const r = await h.open();
      try {
        await r.page.goto(h.url("root", c.file));
        await waitForPlayer(r.page);
        for (const [key, count] of Object.entries(c.named)) {
          const [role, name] = key.split(/:(.*)/);
          assert.equal(await r.page.getByRole(role, { name, exact: true }).count(), count, key);
        }
        const pictures = await r.page.evaluate(() =>
          [...document.querySelectorAll(".single_serie > img")].map((i) => [
            i.src.split("/").pop(),
            i.getAttribute("alt"),
          ]),
        );
        assert.deepEqual(pictures, c.pictures);
      } finally {
        await r.close();
      }
    });
  }
});

/** What the focused element is, as a person would name it. */
function focused() {
  const e = document.activeElement;
  if (e === null || e === document.body) return null;
  const label = e.textContent.trim() || e.querySelector("img")?.alt || e.tagName.toLowerCase();
  return e.getAttribute("role") === "button" ? `[${label}]` : label;
}

/** The focus stops met by pressing Tab from the top of the page until the focus leaves it. */
async function tabStops(page) {
  await page.evaluate(() => document.activeElement?.blur());
  const stops = [];
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate(focused);
    if (stop === null) break;
    stops.push(stop);
  }
  return stops;
}

describe("the tile controls from the keyboard", () => {
  const menu = ["Radio l'Escale", "Émissions", "Programme", "Infos pratiques", "Rechercher"];
  const footer = ["Tavu-Radio", "Gestion de la radio"];

  test("Tab reaches play and share of every tile, in the tile's order", async () => {
    const r = await h.open();
    try {
      await r.page.goto(h.url("root", "/serie/reveil.html"));
      await waitForPlayer(r.page);
      const tile = ["Le Réveil", "[Écouter]", "[Partager]", "Télécharger", "Voir l'épisode"];
      const subscribe = "S'abonner au podcast";
      assert.deepEqual(await tabStops(r.page), [
        ...menu,
        subscribe,
        ...tile,
        ...tile,
        ...tile,
        ...footer,
      ]);
    } finally {
      await r.close();
    }
  });

  test("without the player the hidden play controls are skipped, share is reached", async () => {
    const r = await h.open({ player: "404" });
    try {
      await r.page.goto(h.url("root", "/serie/index.html"));
      const tile = (name) => [name, "[Partager]", "Voir l'émission"];
      assert.deepEqual(await tabStops(r.page), [
        ...menu,
        ...tile("3 épisodes"),
        ...tile("2 épisodes"),
        ...tile("0 épisodes"),
        ...footer,
      ]);
    } finally {
      await r.close();
    }
  });

  /** Presses Tab until the focus is on selector; fails if it never gets there. */
  async function tabTo(page, selector) {
    await page.evaluate(() => document.activeElement?.blur());
    for (let i = 0; i < 200; i++) {
      await page.keyboard.press("Tab");
      if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    }
    assert.fail(`Tab never reached ${selector}`);
  }

  test("Enter and Space on play call the player with the episode's fic name and title", async () => {
    const { fic, title } = FIXTURE.tricky;
    // A phone, so that the page is longer than the screen and a stray Space would scroll it.
    const r = await h.open(PHONE);
    try {
      await r.page.goto(h.url("radio", "/serie/soirees.html"));
      await waitForPlayer(r.page);
      await tabTo(r.page, `.single_serie:has(a[href$='/episode/${fic}.html']) a[onclick*='playPodcast']`);
      const where = () => r.page.evaluate(() => [location.href, window.scrollY]);
      const before = await where();
      await r.page.keyboard.press("Enter");
      assert.deepEqual(await r.page.evaluate(() => window.TAVU_DATA.player.calls), [["playPodcast", fic, title]]);
      await r.page.keyboard.press(" ");
      assert.deepEqual(await r.page.evaluate(() => window.TAVU_DATA.player.calls), [
        ["playPodcast", fic, title],
        ["playPodcast", fic, title],
      ]);
      assert.deepEqual(await where(), before, "the page neither follows the link nor scrolls");
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
  });

  for (const c of [
    { player: "load", file: "/serie/reveil.html", tile: "/episode/reveil-02.html" },
    { player: "404", file: "/serie/index.html", tile: "/serie/soirees.html" },
  ]) {
    test(`Enter and Space on share confirm the copy (player ${c.player}, ${c.tile} tile)`, async () => {
      const r = await h.open({ player: c.player, ...PHONE });
      try {
        await r.page.goto(h.url("root", c.file));
        if (c.player === "load") await waitForPlayer(r.page);
        await tabTo(r.page, `.single_serie:has(.actions a[href$='${c.tile}']) a[onclick*='openShare']`);
        const where = () => r.page.evaluate(() => [location.href, window.scrollY]);
        const before = await where();
        await r.page.keyboard.press("Enter");
        await r.page.keyboard.press(" ");
        for (let i = 0; i < 100 && r.dialogs.length < 2; i++) await r.page.waitForTimeout(20);
        assert.deepEqual(r.dialogs, [SHARE_ALERT, SHARE_ALERT]);
        assert.deepEqual(await where(), before, "the page neither follows the link nor scrolls");
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});
