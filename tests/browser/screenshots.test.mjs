// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the main pages at a desktop and a phone size, plain and with the player, written
// to build/browser-screenshots/ for a person to look at; the checks catch what breaks the layout.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { loadEveryPicture, screenshotDir, startHarness, waitForPlayer } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
  fs.mkdirSync(screenshotDir, { recursive: true });
});
after(async () => {
  await h?.close();
});

const SIZES = {
  desktop: { viewport: { width: 1280, height: 800 } },
  // A phone as such: it honours the pages' viewport tag and lays them out at its own width.
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
};
const PAGES = {
  home: "/index.html",
  programme: "/programme.html",
  series: "/serie/reveil.html",
  episode: "/episode/rock-live.html",
};

for (const [size, options] of Object.entries(SIZES)) {
  for (const player of ["404", "load"]) {
    const state = player === "load" ? "enhanced" : "plain";
    describe(`${size}, ${state}`, () => {
      let r;
      before(async () => {
        r = await h.open({ player, ...options });
      });
      after(async () => {
        await r?.close();
      });
      for (const [name, file] of Object.entries(PAGES)) {
        test(name, async () => {
          await r.page.goto(h.url("root", file));
          if (player === "load") await waitForPlayer(r.page);
          if (name === "programme") await r.page.waitForSelector("#link-Lundi.selectedTab");
          // The tiles' pictures load as they come near the screen: every one is asked for first.
          await loadEveryPicture(r.page);
          const layout = await r.page.evaluate(() => ({
            overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
            broken: [...document.images].filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src),
            // The fixed menu must not cover the start of the content.
            menuBottom: document.querySelector("#mainmenu").getBoundingClientRect().bottom,
            contentTop: document.querySelector("#maincontent > *").getBoundingClientRect().top,
          }));
          await r.page.screenshot({ path: path.join(screenshotDir, `${size}-${state}-${name}.png`), fullPage: true });
          assert.ok(layout.overflow <= 0, `no horizontal scrolling (${layout.overflow}px too wide)`);
          assert.deepEqual(layout.broken, []);
          assert.ok(
            layout.contentTop >= layout.menuBottom,
            `content at ${layout.contentTop}px below the menu's ${layout.menuBottom}px`,
          );
          assert.deepEqual(r.errors, []);
        });
      }
    });
  }
}

describe("the example station on a phone", () => {
  // Its menu has five items and wraps to several lines on a phone: it must push the page down,
  // not lie over it, and leave the whole header of the home page on the first screen.
  for (const [name, file] of Object.entries({ home: "/index.html", programme: "/programme.html" })) {
    test(`${name}: the menu leaves the start of the content visible`, async () => {
      const r = await h.open({ player: "404", ...SIZES.phone });
      try {
        await r.page.goto(h.url("example", file));
        await r.page.screenshot({ path: path.join(screenshotDir, `phone-plain-example-${name}.png`) });
        const layout = await r.page.evaluate(() => ({
          menuBottom: document.querySelector("#mainmenu").getBoundingClientRect().bottom,
          contentTop: document.querySelector("#maincontent > *").getBoundingClientRect().top,
          firstBottom: document.querySelector("#maincontent > *").getBoundingClientRect().bottom,
          screen: window.innerHeight,
        }));
        assert.ok(
          layout.contentTop >= layout.menuBottom,
          `content at ${layout.contentTop}px under the menu's ${layout.menuBottom}px`,
        );
        if (name === "home") {
          assert.ok(
            layout.firstBottom <= layout.screen,
            `the header ends at ${layout.firstBottom}px, below the ${layout.screen}px screen`,
          );
        }
      } finally {
        await r.close();
      }
    });
  }
});
