// SPDX-License-Identifier: GPL-3.0-or-later
// What is on air: the home page's line and the programme page's mark of the hour, told in the
// station's hours (Europe/Paris) whatever the visitor's zone, changed at the top of each hour
// without a reload (across the change to summer time too) and after an in-place load; without
// JavaScript, nothing.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { buildSite, mark, soundbase, startHarness, waitForPlayer } from "./lib/harness.mjs";
import { listenOnLoadablePort } from "./lib/ports.mjs";
import { startServer } from "./lib/server.mjs";

const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

let h;
// Stations of their own, from the fixture without its grid: one with its own text for an hour
// without a slot, one in Tokyo with a single slot.
let work;
let server;
const OFF_GRID = "du jazz sans interruption";

function ownStation(name, config, slots) {
  const sb = path.join(work, `${name}-sb`);
  fs.cpSync(soundbase, sb, { recursive: true });
  for (const file of fs.readdirSync(path.join(sb, "fic"))) {
    if (file.startsWith("_Grille-")) fs.rmSync(path.join(sb, "fic", file));
  }
  fs.appendFileSync(path.join(sb, "fic/_website-_config.fic"), `\n${config}\n`);
  for (const [slot, text] of Object.entries(slots)) fs.writeFileSync(path.join(sb, `fic/_Grille-${slot}.fic`), text);
  buildSite(path.join(work, name), {
    soundbase: sb,
    prefix: `/${name}`,
    soundbasePrefix: "/media",
    playerUrl: "/player/",
  });
  server.mount(`/${name}/`, path.join(work, name));
}

before(async () => {
  h = await startHarness();
  work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-onair-"));
  server = await listenOnLoadablePort((port) => startServer({ port }));
  ownStation("vide", `TexteHorsGrille : ${OFF_GRID}`, {});
  ownStation("tokyo", "FuseauHoraire : Asia/Tokyo", { Lundi_9h: "Titre : Le matin de Tokyo\n" });
});
after(async () => {
  await h?.close();
  await server?.close();
  if (work !== undefined) fs.rmSync(work, { recursive: true, force: true });
});

const VISITORS = ["America/New_York", "Asia/Tokyo"];
// An instant given in Paris's winter time (UTC+1) or summer time (UTC+2).
const winter = (local) => new Date(`${local}+01:00`);
const summer = (local) => new Date(`${local}+02:00`);

/** The on-air paragraph as a reader gets it: its lines, its links and whether it shows. */
function antenne() {
  const p = document.getElementById("antenne");
  return {
    hidden: p.hidden,
    lines: p.innerText.split("\n"),
    links: [...p.querySelectorAll("a")].map((a) => [a.textContent, a.href]),
  };
}

/** The rows of the programme that carry the mark of the hour, or either half of it. */
function markedRows() {
  return [...document.querySelectorAll("table.program tr.maintenant, table.program tr[aria-current]")].map((tr) => ({
    day: tr.closest(".tabcontent").id,
    hour: tr.cells[0].textContent,
    className: tr.className,
    current: tr.getAttribute("aria-current"),
  }));
}

const row = (day, hour) => [{ day: `tab-${day}`, hour: `${hour}h`, className: "maintenant", current: "time" }];

/** A page in a context whose clock starts at `time` and then runs. */
async function openAt(time, options = {}) {
  const r = await h.open(options);
  await r.page.clock.install({ time });
  return r;
}

async function shownLine(page) {
  await page.waitForFunction(() => document.getElementById("antenne")?.hidden === false);
  return page.evaluate(antenne);
}

async function shownMark(page) {
  await page.waitForFunction(() => document.querySelector("table.program tr.maintenant") !== null);
  return page.evaluate(markedRows);
}

// Stops the clock at `time`, still ahead of it, then lets `ms` pass, firing the timers due.
async function passFrom(page, time, ms) {
  await page.clock.pauseAt(time);
  await page.clock.runFor(ms);
}

const reveil = (site) => ["Le Réveil", h.url(site, "/serie/reveil.html")];

describe("the home page tells the station's hour in the visitor's zone", () => {
  const cases = [
    {
      name: "a series on air links its page; the next slot of the day follows",
      at: winter("2025-01-06T07:30:00"),
      site: "root",
      lines: ["À l'antenne : Le Réveil", "Ensuite, à 20 h : Soirées & Cie"],
      links: () => [reveil("root")],
    },
    {
      name: "below a website prefix",
      at: winter("2025-01-06T07:59:59"),
      site: "radio",
      lines: ["À l'antenne : Le Réveil", "Ensuite, à 20 h : Soirées & Cie"],
      links: () => [reveil("radio")],
    },
    {
      name: "a slot without title shows its name; the next is on another day",
      at: winter("2025-01-11T10:15:00"),
      site: "root",
      lines: ["À l'antenne : _Grille-Samedi_10h", "Ensuite, à 18 h : Dimanche en musique"],
      links: () => [],
    },
    {
      name: "an hour without a slot; the next is found round the week",
      at: winter("2025-01-12T19:00:00"),
      site: "root",
      lines: ["À l'antenne : la programmation musicale", "Ensuite, à 7 h : Le Réveil"],
      links: () => [reveil("root")],
    },
  ];
  for (const timezoneId of VISITORS) {
    for (const c of cases) {
      test(`${timezoneId}: ${c.name}`, async () => {
        const r = await openAt(c.at, { timezoneId, player: "404" });
        try {
          await r.page.goto(h.url(c.site, "/index.html"));
          assert.deepEqual(await shownLine(r.page), { hidden: false, lines: c.lines, links: c.links() });
          assert.deepEqual(r.errors, []);
        } finally {
          await r.close();
        }
      });
    }
  }
});

describe("the line changes at the top of the hour without a reload", () => {
  for (const timezoneId of VISITORS) {
    test(timezoneId, async () => {
      const r = await openAt(winter("2025-01-06T19:59:40"), { timezoneId, player: "404" });
      try {
        await r.page.goto(h.url("root", "/index.html"));
        assert.deepEqual((await shownLine(r.page)).lines, [
          "À l'antenne : la programmation musicale",
          "Ensuite, à 20 h : Soirées & Cie",
        ]);
        await r.page.evaluate(() => {
          window.__kept = true;
        });
        await passFrom(r.page, winter("2025-01-06T19:59:50"), 9_999);
        assert.deepEqual((await r.page.evaluate(antenne)).lines[0], "À l'antenne : la programmation musicale");
        await r.page.clock.runFor(1);
        assert.deepEqual(await r.page.evaluate(antenne), {
          hidden: false,
          lines: ["À l'antenne : Soirées & Cie", "Ensuite, à 7 h : Le Réveil"],
          links: [reveil("root")],
        });
        // The timer is set again for the next hour.
        await r.page.clock.runFor("01:00:00");
        assert.deepEqual((await r.page.evaluate(antenne)).lines, [
          "À l'antenne : la programmation musicale",
          "Ensuite, à 7 h : Le Réveil",
        ]);
        assert.equal(await r.page.evaluate(() => window.__kept), true);
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

describe("the programme page marks the station's hour", () => {
  for (const timezoneId of VISITORS) {
    test(`${timezoneId}: the row of the hour, and the next at the top of the hour`, async () => {
      const r = await openAt(winter("2025-01-06T20:59:40"), { timezoneId, player: "404" });
      try {
        await r.page.goto(h.url("root", "/programme.html"));
        assert.deepEqual(await shownMark(r.page), row("Lundi", 20));
        await passFrom(r.page, winter("2025-01-06T20:59:50"), 10_000);
        assert.deepEqual(await r.page.evaluate(markedRows), row("Lundi", 21));
        await r.page.clock.runFor("03:00:00");
        assert.deepEqual(await r.page.evaluate(markedRows), row("Mardi", 0));
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }

  test("across the change to summer time, 01:59:30 is followed by 03:00", async () => {
    const r = await openAt(winter("2025-03-30T01:59:20"), { timezoneId: "Asia/Tokyo", player: "404" });
    try {
      await r.page.goto(h.url("root", "/programme.html"));
      assert.deepEqual(await shownMark(r.page), row("Dimanche", 1));
      await passFrom(r.page, winter("2025-03-30T01:59:30"), 29_999);
      assert.deepEqual(await r.page.evaluate(markedRows), row("Dimanche", 1));
      await r.page.clock.runFor(1);
      assert.equal(await r.page.evaluate(() => new Date().toISOString()), summer("2025-03-30T03:00:00").toISOString());
      assert.deepEqual(await r.page.evaluate(markedRows), row("Dimanche", 3));
      await r.page.clock.runFor("01:00:00");
      assert.deepEqual(await r.page.evaluate(markedRows), row("Dimanche", 4));
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
  });

  test("the home page's line across the same change", async () => {
    const r = await openAt(winter("2025-03-30T01:59:20"), { timezoneId: "America/New_York", player: "404" });
    try {
      await r.page.goto(h.url("root", "/index.html"));
      const before = await shownLine(r.page);
      await passFrom(r.page, winter("2025-03-30T01:59:30"), 30_000);
      const lines = ["À l'antenne : la programmation musicale", "Ensuite, à 18 h : Dimanche en musique"];
      assert.deepEqual([before.lines, (await r.page.evaluate(antenne)).lines], [lines, lines]);
    } finally {
      await r.close();
    }
  });
});

describe("the line and the mark read well", () => {
  test("the marked row stands out in bold on the tiles' background; axe finds nothing in either", async () => {
    const r = await openAt(winter("2025-01-06T20:30:00"), { player: "404" });
    try {
      await r.page.goto(h.url("root", "/index.html"));
      await shownLine(r.page);
      await r.page.addScriptTag({ path: axeSource });
      const scope = (selector) =>
        r.page.evaluate(async (s) => {
          const tags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
          const result = await window.axe.run({ include: [s] }, { runOnly: { type: "tag", values: tags } });
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
        }, selector);
      assert.deepEqual(await scope("#antenne"), []);
      await r.page.goto(h.url("root", "/programme.html"));
      await shownMark(r.page);
      await r.page.evaluate(() => openTab("Lundi"));
      const look = await r.page.evaluate(() => {
        const style = (tr) => [getComputedStyle(tr).backgroundColor, getComputedStyle(tr).fontWeight];
        const rows = document.querySelectorAll("#tab-Lundi table.program tr");
        return { marked: style(rows[21]), other: style(rows[20]) };
      });
      assert.deepEqual(look, { marked: ["rgb(246, 231, 216)", "700"], other: ["rgba(0, 0, 0, 0)", "400"] });
      await r.page.addScriptTag({ path: axeSource });
      assert.deepEqual(await scope("#tab-Lundi table.program"), []);
    } finally {
      await r.close();
    }
  });
});

describe("in-place loads show the line and the mark of the page loaded", () => {
  test("programme, then home, then programme, then a series from the line", async () => {
    const r = await openAt(winter("2025-01-06T07:59:30"), { timezoneId: "Asia/Tokyo" });
    try {
      await r.page.goto(h.url("root", "/programme.html"));
      await waitForPlayer(r.page);
      assert.deepEqual(await shownMark(r.page), row("Lundi", 7));
      await mark(r.page);
      await r.page.click("#mainmenu li:first-child a");
      assert.deepEqual(await shownLine(r.page), {
        hidden: false,
        lines: ["À l'antenne : Le Réveil", "Ensuite, à 20 h : Soirées & Cie"],
        links: [reveil("root")],
      });
      await r.page.click("#mainmenu a[href$='/programme.html']");
      assert.deepEqual(await shownMark(r.page), row("Lundi", 7));
      // One timer, the programme page's: the hour moves on there.
      await passFrom(r.page, winter("2025-01-06T07:59:50"), 10_000);
      assert.deepEqual(await r.page.evaluate(markedRows), row("Lundi", 8));
      await r.page.click("#mainmenu li:first-child a");
      assert.deepEqual((await shownLine(r.page)).lines, [
        "À l'antenne : la programmation musicale",
        "Ensuite, à 20 h : Soirées & Cie",
      ]);
      // The home page loaded in place follows the hours too, up to a series to come.
      await r.page.clock.runFor("12:00:00");
      assert.deepEqual(await r.page.evaluate(antenne), {
        hidden: false,
        lines: ["À l'antenne : Soirées & Cie", "Ensuite, à 7 h : Le Réveil"],
        links: [reveil("root")],
      });
      await r.page.clock.resume();
      await r.page.click("#antenne a");
      await r.page.waitForFunction(() => document.title.startsWith("Le Réveil"));
      assert.equal(r.page.url(), h.url("root", "/serie/reveil.html"));
      assert.equal(await r.page.evaluate(() => window.__mark), "kept");
      assert.deepEqual(r.errors, []);
    } finally {
      await r.close();
    }
  });
});

describe("a station's own text and zone", () => {
  const cases = [
    {
      name: "without a grid, TexteHorsGrille and no next slot",
      site: "vide",
      at: winter("2025-01-06T07:30:00"),
      lines: [`À l'antenne : ${OFF_GRID}`],
    },
    {
      // 01:30 in Paris, 19:30 the day before in New York.
      name: "in FuseauHoraire's hours; a single slot is not its own next",
      site: "tokyo",
      at: new Date("2025-01-06T09:30:00+09:00"),
      lines: ["À l'antenne : Le matin de Tokyo"],
    },
    {
      name: "the hour before in Tokyo",
      site: "tokyo",
      at: new Date("2025-01-06T08:59:59+09:00"),
      lines: ["À l'antenne : la programmation musicale", "Ensuite, à 9 h : Le matin de Tokyo"],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const context = await h.browser.newContext({ timezoneId: "America/New_York" });
      try {
        await context.clock.install({ time: c.at });
        const page = await context.newPage();
        await page.goto(`${server.base}/${c.site}/index.html`);
        assert.deepEqual(await shownLine(page), { hidden: false, lines: c.lines, links: [] });
        assert.equal(await page.evaluate(() => document.querySelectorAll("#antenne br").length), c.lines.length - 1);
      } finally {
        await context.close();
      }
    });
  }
});

describe("the grid is asked for only where it shows, and nothing shows without JavaScript", () => {
  test("pages without the line or the table never ask for programme.json", async () => {
    const r = await h.open({ player: "404" });
    try {
      const asked = [];
      r.page.on("request", (request) => {
        if (request.url().endsWith("/programme.json")) asked.push(new URL(request.url()).pathname);
      });
      for (const file of ["/serie/index.html", "/episode/index.html", "/recherche.html", "/serie/reveil.html"]) {
        await r.page.goto(h.url("root", file));
        await r.page.waitForLoadState("networkidle");
      }
      assert.deepEqual(asked, []);
      await r.page.goto(h.url("root", "/index.html"));
      await shownLine(r.page);
      assert.deepEqual(asked, ["/programme.json"]);
    } finally {
      await r.close();
    }
  });

  test("without JavaScript the paragraph stays empty and hidden, and no row is marked", async () => {
    const r = await h.open({ javaScriptEnabled: false });
    try {
      await r.page.goto(h.url("root", "/index.html"));
      assert.deepEqual(
        await r.page.evaluate(() => {
          const p = document.getElementById("antenne");
          return { hidden: p.hidden, html: p.innerHTML, shown: p.checkVisibility() };
        }),
        { hidden: true, html: "", shown: false },
      );
      await r.page.goto(h.url("root", "/programme.html"));
      assert.deepEqual(await r.page.evaluate(markedRows), []);
    } finally {
      await r.close();
    }
  });
});
