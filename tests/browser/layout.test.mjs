// SPDX-License-Identifier: GPL-3.0-or-later
// Layout from phones to desktops: no page scrolls sideways, the menu covers no part of the page,
// text on phones stays legible and every control is large enough to touch.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { buildSite, browserDir, soundbase, startHarness, waitForPlayer } from "./lib/harness.mjs";
import { listenOnLoadablePort } from "./lib/ports.mjs";
import { startServer } from "./lib/server.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

// The common sizes, and the narrowest phone and a wide desktop screen at the ends of the range.
const SIZES = [
  { name: "phone 320x568", viewport: { width: 320, height: 568 }, phone: true },
  { name: "phone 360x740", viewport: { width: 360, height: 740 }, phone: true },
  { name: "phone 390x844", viewport: { width: 390, height: 844 }, phone: true },
  { name: "tablet 768x1024", viewport: { width: 768, height: 1024 }, phone: false },
  { name: "desktop 1280x900", viewport: { width: 1280, height: 900 }, phone: false, desktop: true },
  { name: "desktop 1920x1080", viewport: { width: 1920, height: 1080 }, phone: false, desktop: true },
];

// One page of each kind, on the fixture station and on the example, whose menu is longer.
const PAGES = {
  root: [
    "/index.html",
    "/programme.html",
    "/serie/index.html",
    "/episode/index.html",
    "/page/infos.html",
    "/serie/reveil.html",
    "/episode/rock-live.html",
  ],
  example: [
    "/index.html",
    "/programme.html",
    "/serie/index.html",
    "/episode/index.html",
    "/page/partenaires.html",
    "/serie/club-jazz.html",
    "/episode/jazz-02.html",
  ],
};

/**
 * What the page shows now: its width, whether the first heading of the main content is the
 * element at its own centre point, where the menu ends and the main content starts.
 */
function placement() {
  const heading = document.querySelector("#maincontent :is(h1, h2, h3, h4, h5, h6)");
  const box = heading.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return {
    scrollWidth: document.scrollingElement.scrollWidth,
    innerWidth: window.innerWidth,
    heading: heading.textContent,
    headingShown: hit !== null && (hit === heading || heading.contains(hit)),
    headingHitBy: hit === null ? null : hit.tagName + (hit.id ? `#${hit.id}` : ""),
    menuBottom: document.querySelector("#mainmenu").getBoundingClientRect().bottom,
    mainTop: document.querySelector("#maincontent").getBoundingClientRect().top,
  };
}

function assertHeadingShown(seen, when) {
  assert.ok(
    seen.headingShown,
    `${when}: heading "${seen.heading}" covered by ${seen.headingHitBy} (menu ends at ${seen.menuBottom}px)`,
  );
}

/** Nothing of the main content lies under the menu: it starts where the menu ends, or lower. */
function assertMainBelowMenu(seen, when) {
  assert.ok(
    seen.mainTop >= seen.menuBottom - 0.5,
    `${when}: main content starts at ${seen.mainTop}px, under the menu ending at ${seen.menuBottom}px`,
  );
}

/** Font sizes below 16px of visible elements that hold text of their own. */
function smallText() {
  const small = [];
  for (const element of document.querySelectorAll("body *")) {
    if (element.closest("#app") || element.checkVisibility?.() === false) continue;
    const ownText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
    const size = parseFloat(getComputedStyle(element).fontSize);
    if (ownText && size < 16) small.push(`${element.tagName} "${element.textContent.trim().slice(0, 30)}" ${size}px`);
  }
  return small;
}

/** Sizes of the visible controls of each group, and the pairs of one group that overlap. */
function targets(groups) {
  const found = {};
  for (const [group, selector] of Object.entries(groups)) {
    const boxes = [...document.querySelectorAll(selector)]
      .filter((e) => e.checkVisibility())
      .map((e) => {
        const b = e.getBoundingClientRect();
        return { name: e.textContent.trim() || e.querySelector("img")?.alt, x: b.x, y: b.y, w: b.width, h: b.height };
      });
    const overlaps = [];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i];
        const b = boxes[j];
        const dx = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
        const dy = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
        if (dx > 0.5 && dy > 0.5) overlaps.push(`${a.name} / ${b.name}`);
      }
    }
    found[group] = { boxes, overlaps };
  }
  return found;
}

function assertTargets(found, group, minimum) {
  const { boxes, overlaps } = found[group];
  for (const b of boxes) {
    assert.ok(
      b.w >= minimum && b.h >= minimum,
      `${group} "${b.name}" is ${b.w.toFixed(1)}x${b.h.toFixed(1)}px, under ${minimum}x${minimum}`,
    );
  }
  assert.deepEqual(overlaps, [], `${group} do not overlap`);
}

for (const size of SIZES) {
  describe(size.name, () => {
    let r;
    before(async () => {
      // Phones and tablets as such: touch, and the viewport tag honoured.
      const touch = !size.desktop;
      r = await h.open({ viewport: size.viewport, isMobile: touch, hasTouch: touch });
    });
    after(async () => {
      await r?.close();
    });
    for (const [site, files] of Object.entries(PAGES)) {
      for (const file of files) {
        test(`${site} ${file}`, async () => {
          await r.page.goto(h.url(site, file));
          await waitForPlayer(r.page);
          if (file === "/programme.html") await r.page.waitForSelector("#link-Lundi.selectedTab");

          const atTop = await r.page.evaluate(placement);
          assert.equal(atTop.innerWidth, size.viewport.width, "laid out at the screen's width, not zoomed out");
          assert.ok(
            atTop.scrollWidth <= atTop.innerWidth,
            `no sideways scrolling: ${atTop.scrollWidth}px wide in ${atTop.innerWidth}px`,
          );
          assertHeadingShown(atTop, "at the top");
          assertMainBelowMenu(atTop, "at the top");

          // A jump to an anchor, then the heading itself scrolled to the top of the window.
          await r.page.evaluate(() => {
            location.hash = "maincontent";
          });
          const atAnchor = await r.page.evaluate(placement);
          assertHeadingShown(atAnchor, "at the anchor #maincontent");
          assertMainBelowMenu(atAnchor, "at the anchor #maincontent");
          await r.page.evaluate(() =>
            document.querySelector("#maincontent :is(h1, h2, h3, h4, h5, h6)").scrollIntoView(),
          );
          assertHeadingShown(await r.page.evaluate(placement), "scrolled to the heading");
          await r.page.evaluate(() => window.scrollTo(0, 0));

          if (size.phone) {
            const body = await r.page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
            assert.ok(body >= 16, `body text ${body}px`);
            assert.deepEqual(await r.page.evaluate(smallText), [], "no text under 16px");
          }

          const found = await r.page.evaluate(targets, {
            menu: "#mainmenu a",
            days: "nav#prog button",
            actions: ".single_serie .actions > a",
            live: "#mainheader button",
            tileLinks: ".single_serie > header a",
            footer: "footer a",
          });
          assert.ok(found.menu.boxes.length >= 4, "the menu's items were measured");
          const tiles = file !== "/programme.html" && !file.startsWith("/page/");
          assert.equal(found.actions.boxes.length > 0, tiles, "the tile actions were measured");
          assertTargets(found, "menu", 24);
          assertTargets(found, "days", 24);
          assertTargets(found, "actions", 44);
          if (size.phone) {
            assertTargets(found, "live", 44);
            assertTargets(found, "tileLinks", 24);
            assertTargets(found, "footer", 24);
          }
          if (file === "/programme.html") assert.equal(found.days.boxes.length, 7);
          assert.deepEqual(r.errors, []);
        });
      }
    }
  });
}

test("the programme's table scrolls inside its own box when it is too wide for a phone", async () => {
  const r = await h.open({ viewport: { width: 320, height: 640 }, isMobile: true, hasTouch: true });
  try {
    await r.page.goto(h.url("root", "/programme.html"));
    await r.page.waitForSelector("#link-Lundi.selectedTab");
    // A slot text that no line break can shorten: too wide for the table's cells.
    const seen = await r.page.evaluate(() => {
      const cell = document.querySelector("#tab-Lundi table.program tr:nth-child(2) td:last-child");
      cell.innerHTML =
        "<span style='white-space: nowrap'>Une très longue émission dont le titre ne se coupe pas</span>";
      const table = document.querySelector("#tab-Lundi table.program");
      return {
        scrollWidth: document.scrollingElement.scrollWidth,
        innerWidth: window.innerWidth,
        tableScrolls: table.scrollWidth > table.clientWidth && getComputedStyle(table).overflowX === "auto",
      };
    });
    assert.ok(seen.scrollWidth <= seen.innerWidth, `page ${seen.scrollWidth}px wide in ${seen.innerWidth}px`);
    assert.ok(seen.tableScrolls, "the table scrolls in its own box");
  } finally {
    await r.close();
  }
});

describe("a menu that wraps to several lines on a wide screen", { concurrency: true }, () => {
  // Custom pages with long titles, as stations name them; the n-th site's menu has the first n.
  const TITLES = [
    "Nous soutenir & adhérer",
    "Devenir bénévole à l'antenne",
    "Les archives de la rédaction",
    "Nos partenaires associatifs",
    "Contact et accès au studio",
    "Programmation musicale",
    "Mentions légales du site",
  ];
  const FILES = ["/index.html", "/page/infos.html"];
  const WIDTHS = [];
  for (let width = 1280; width <= 1920; width += 20) WIDTHS.push(width);

  let work;
  let server;
  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-menus-"));
    server = await listenOnLoadablePort((port) => startServer({ port }));
    server.mount("/media/", soundbase);
    server.mount("/player/", path.join(browserDir, "player"));
    const config = fs.readFileSync(path.join(soundbase, "fic/_website-_config.fic"), "utf8");
    for (let n = 0; n <= TITLES.length; n++) {
      const sb = path.join(work, `sb-${n}`);
      fs.cpSync(soundbase, sb, { recursive: true });
      const names = TITLES.slice(0, n).map((title, i) => {
        fs.writeFileSync(path.join(sb, `fic/page-${i}.fic`), `Titre : ${title}\n`);
        fs.writeFileSync(path.join(sb, `txt/page-${i}.txt`), `<p>${title}</p>\n`);
        return `page-${i}`;
      });
      fs.writeFileSync(
        path.join(sb, "fic/_website-_config.fic"),
        config.replace(/^Pages : .*$/m, `Pages : ${["infos", ...names].join(" ")}`),
      );
      buildSite(path.join(work, `site-${n}`), {
        soundbase: sb,
        prefix: `/menu-${n}`,
        soundbasePrefix: "/media",
        playerUrl: "/player/",
      });
      server.mount(`/menu-${n}/`, path.join(work, `site-${n}`));
    }
  });
  after(async () => {
    await server?.close();
    if (work !== undefined) fs.rmSync(work, { recursive: true, force: true });
  });

  /**
   * Once the page is laid out and drawn at its new width, as when a visitor follows a link: a
   * jump to the first heading of main (whose id is `target`), then the lines of the menu and
   * whether that heading is the element at its centre point.
   */
  async function jumpToHeading(target) {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    location.hash = "";
    location.hash = target;
    const tops = [...document.querySelectorAll("#mainmenu li")].map((li) => Math.round(li.getBoundingClientRect().top));
    const heading = document.getElementById(target);
    const box = heading.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return {
      lines: new Set(tops).size,
      menuBottom: Math.round(document.querySelector("#mainmenu").getBoundingClientRect().bottom),
      headingTop: Math.round(box.top),
      shown: hit !== null && (hit === heading || heading.contains(hit)),
      hitBy: hit === null ? null : hit.tagName + (hit.id ? `#${hit.id}` : ""),
    };
  }

  for (const file of FILES) {
    test(`${file}: after a jump to the first heading of main, at every 20 px from 1280 to 1920`, async () => {
      const viewport = { width: WIDTHS[0], height: 900 };
      const r = await h.open({ viewport, player: "404", extraOrigins: [server.base] });
      try {
        const linesAt = new Map(WIDTHS.map((width) => [width, new Set()]));
        const covered = [];
        for (let n = 0; n <= TITLES.length; n++) {
          await r.page.goto(`${server.base}/menu-${n}${file}`);
          // The jump's target: the heading's own id, or one given to it here.
          const id = await r.page.evaluate(() => {
            const heading = document.querySelector("#maincontent :is(h1, h2, h3, h4, h5, h6)");
            if (heading.id === "") heading.id = "first-heading";
            return heading.id;
          });
          for (const width of WIDTHS) {
            await r.page.setViewportSize({ width, height: 900 });
            const seen = await r.page.evaluate(jumpToHeading, id);
            linesAt.get(width).add(seen.lines);
            if (!seen.shown) {
              covered.push(
                `${n} pages, ${width} px: ${seen.lines} lines of menu down to ${seen.menuBottom} px, ` +
                  `heading at ${seen.headingTop} px under ${seen.hitBy}`,
              );
            }
          }
        }
        assert.deepEqual(covered, []);
        // Every width saw menus of one, two and three lines.
        const missing = WIDTHS.filter((width) => ![1, 2, 3].every((lines) => linesAt.get(width).has(lines)));
        assert.deepEqual(missing, [], "widths without a menu of one, two and three lines");
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});
