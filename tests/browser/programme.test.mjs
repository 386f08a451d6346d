// SPDX-License-Identifier: GPL-3.0-or-later
// The weekly programme: day tabs, the "Lundi" tab opened on a full and on an in-place load.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { mark, startHarness, waitForPlayer } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const DAYS = ["Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"];

/** Which day buttons carry the selected style, which day blocks show, as the page draws them. */
function tabState() {
  const px = (e) => getComputedStyle(e).borderTopWidth;
  return {
    selected: [...document.querySelectorAll(".tablink.selectedTab")].map((b) => b.id),
    borders: [...document.querySelectorAll("nav#prog button.tablink")].map((b) => `${b.textContent}:${px(b)}`),
    shown: [...document.querySelectorAll(".tabcontent")]
      .filter((t) => getComputedStyle(t).display !== "none")
      .map((t) => t.id),
  };
}

function selectedOnly(day) {
  return {
    selected: [`link-${day}`],
    borders: DAYS.map((d) => `${d}:${d === day ? "4px" : "1px"}`),
    shown: [`tab-${day}`],
  };
}

describe("a full load opens the Lundi tab after a second", () => {
  for (const c of [
    { site: "root", player: "load" },
    { site: "radio", player: "404" },
  ]) {
    test(`${c.site} site, player ${c.player}`, async () => {
      const r = await h.open({ player: c.player });
      try {
        // Note when the Lundi button first gets the selected style, counted from the navigation start.
        await r.page.addInitScript(() => {
          new MutationObserver(() => {
            if (window.__selectedAt === undefined && document.querySelector("#link-Lundi.selectedTab")) {
              window.__selectedAt = performance.now();
            }
          }).observe(document, { subtree: true, attributes: true, attributeFilter: ["class"] });
        });
        await r.page.goto(h.url(c.site, "/programme.html"));
        if (c.player === "load") await waitForPlayer(r.page);
        await r.page.waitForFunction(() => window.__selectedAt !== undefined, null, { timeout: 6000 });
        const at = await r.page.evaluate(() => window.__selectedAt);
        assert.ok(at >= 1000, `selected after ${at} ms, not before the timer`);
        assert.deepEqual(await r.page.evaluate(tabState), selectedOnly("Lundi"));
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

describe("an in-place load opens the Lundi tab at once", () => {
  for (const site of ["root", "radio"]) {
    test(`${site} site`, async () => {
      const r = await h.open();
      try {
        await r.page.goto(h.url(site, "/index.html"));
        await waitForPlayer(r.page);
        await mark(r.page);
        await r.page.click("#mainmenu a[href$='/programme.html']");
        // The swap and the tab choice happen in one task, long before the fetched page's timer
        // could matter (its inline script is not run by an in-place load anyway).
        await r.page.waitForFunction(() => document.querySelector("#maincontent")?.__mark === undefined);
        assert.deepEqual(await r.page.evaluate(tabState), selectedOnly("Lundi"));
        assert.equal(await r.page.title(), "Programme - Radio l'Escale");
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

describe("each day button shows its own day", () => {
  // What each day's table shows at the hours that have a slot (the others stay empty).
  const slots = {
    Lundi: { "7h": "Le Réveil par Camille Roux", "20h": "Soirées & Cie par Malik Benali" },
    Mardi: { "7h": "Le Réveil par Camille Roux" },
    Mercredi: { "12h": "Le journal de midi" },
    Jeudi: {},
    Vendredi: {},
    Samedi: { "10h": "_Grille-Samedi_10h par Inconnu" },
    Dimanche: { "18h": "Dimanche en musique par Léa Martin" },
  };
  let r;
  before(async () => {
    r = await h.open();
    await r.page.goto(h.url("root", "/programme.html"));
    await waitForPlayer(r.page);
    await r.page.waitForSelector("#link-Lundi.selectedTab");
  });
  after(async () => {
    await r?.close();
  });
  // Clicked from the last day back to the first, so that every click changes the selection.
  for (const day of [...DAYS].reverse()) {
    test(day, async () => {
      await r.page.click(`#link-${day}`);
      assert.deepEqual(await r.page.evaluate(tabState), selectedOnly(day));
      const table = await r.page.evaluate(
        (d) => ({
          heading: document.querySelector(`#tab-${d} h2`).textContent,
          rows: [...document.querySelectorAll(`#tab-${d} table.program tr`)].map((tr) =>
            [...tr.cells].map((c) => c.textContent),
          ),
        }),
        day,
      );
      assert.equal(table.heading, `Programme du ${day}`);
      const hours = Array.from({ length: 24 }, (_, i) => `${i}h`);
      assert.deepEqual(table.rows, [["Heure", "Émission"], ...hours.map((hour) => [hour, slots[day][hour] ?? ""])]);
      assert.deepEqual(r.errors, []);
    });
  }
});
