// SPDX-License-Identifier: GPL-3.0-or-later
// The two alerts of the site script: the share confirmation and the failed in-place load.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { NAVIGATION_ALERT, SHARE_ALERT, mark, marks, startHarness, waitForPlayer } from "./lib/harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

async function waitFor(check, what) {
  for (let i = 0; i < 500 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(check(), what);
}

/**
 * The clipboard's text once it equals expected, or its last text after a few seconds. The page
 * does not wait for its copy, so the clipboard is polled. (waitForFunction cannot do it: it takes
 * the promise of an async check as a truthy answer.)
 */
async function clipboardOnceCopied(page, expected) {
  let text;
  for (let i = 0; i < 200; i++) {
    text = await page.evaluate(() => navigator.clipboard.readText());
    if (text === expected) break;
    await page.waitForTimeout(20);
  }
  return text;
}

const shareOf = (href) => `.single_serie:has(.actions a[href$='${href}']) img[alt='Partager']`;

describe("share links copy the page address", () => {
  const cases = [
    {
      site: "root",
      player: "load",
      from: "/index.html",
      tile: "/episode/reveil-02.html",
      copied: "/episode/reveil-02.html",
    },
    {
      site: "root",
      player: "404",
      from: "/serie/index.html",
      tile: "/serie/silence.html",
      copied: "/serie/silence.html",
    },
    {
      site: "radio",
      player: "load",
      from: "/episode/rock-live.html",
      tile: "/episode/rock-live.html",
      copied: "/radio/episode/rock-live.html",
    },
    {
      site: "radio",
      player: "404",
      from: "/index.html",
      tile: "/serie/soirees.html",
      copied: "/radio/serie/soirees.html",
    },
  ];
  for (const c of cases) {
    test(`${c.site} site, player ${c.player}: ${c.tile} tile on ${c.from}`, async () => {
      const r = await h.open({ player: c.player, permissions: ["clipboard-read", "clipboard-write"] });
      try {
        await r.page.goto(h.url(c.site, c.from));
        if (c.player === "load") await waitForPlayer(r.page);
        await mark(r.page);
        await r.page.click(shareOf(c.tile));
        await waitFor(() => r.dialogs.length > 0, "an alert is shown");
        assert.deepEqual(r.dialogs, [SHARE_ALERT]);
        const expected = h.base + c.copied;
        assert.equal(await clipboardOnceCopied(r.page, expected), expected);
        assert.equal((await marks(r.page)).window, "kept", "a share link does not navigate");
        assert.equal((await marks(r.page)).main, "kept");
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }

  // Pages served over plain http from a public host have no clipboard at all; a browser may also
  // refuse the copy later. Neither is reported: the confirmation shows in any case.
  const refusals = [
    {
      name: "the copy is refused",
      init: () => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
      },
    },
    {
      name: "there is no clipboard",
      init: () => {
        Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
      },
    },
  ];
  for (const c of refusals) {
    test(`${c.name}: the confirmation shows, without a script error`, async () => {
      const r = await h.open();
      try {
        await r.page.addInitScript(c.init);
        await r.page.goto(h.url("root", "/serie/reveil.html"));
        await waitForPlayer(r.page);
        await r.page.click(shareOf("/episode/reveil-02.html"));
        await waitFor(() => r.dialogs.length > 0, "an alert is shown");
        await r.page.waitForTimeout(200);
        assert.deepEqual(r.dialogs, [SHARE_ALERT]);
        assert.deepEqual(r.errors, []);
      } finally {
        await r.close();
      }
    });
  }
});

describe("a failed in-place load keeps the content and says so", () => {
  const cases = [
    {
      name: "the answer has no maincontent",
      site: "root",
      to: "/serie/index.html",
      logged: (to) => `Error: no maincontent in ${to}`,
      answer: (route) =>
        route.fulfill({
          contentType: "text/html",
          body: "<!DOCTYPE html><title>Autre</title><main id='ailleurs'>x</main>",
        }),
    },
    {
      name: "the request fails",
      site: "radio",
      to: "/serie/index.html",
      logged: () => "TypeError: Failed to fetch",
      answer: (route) => route.abort("connectionreset"),
    },
    {
      name: "the server has no such page (404)",
      site: "radio",
      to: "/episode/absent.html",
      logged: (to) => `Error: HTTP 404 for ${to}`,
    },
    // Error answers that hold a "maincontent" all the same: not pages of the site.
    {
      name: "a 404 answer whose page holds a maincontent",
      site: "root",
      to: "/serie/index.html",
      logged: (to) => `Error: HTTP 404 for ${to}`,
      answer: (route) =>
        route.fulfill({
          status: 404,
          contentType: "text/html",
          body: "<!DOCTYPE html><title>Introuvable</title><main id='maincontent'><h2>Introuvable</h2></main>",
        }),
    },
    {
      name: "a 500 answer carrying the real page",
      site: "radio",
      to: "/page/infos.html",
      logged: (to) => `Error: HTTP 500 for ${to}`,
      answer: async (route) => route.fulfill({ response: await route.fetch(), status: 500 }),
    },
  ];
  for (const c of cases) {
    test(`${c.site} site: ${c.name}`, async () => {
      const r = await h.open();
      try {
        const to = h.url(c.site, c.to);
        if (c.answer !== undefined) await r.page.route(to, c.answer);
        await r.page.goto(h.url(c.site, "/episode/jazz-nuit.html"));
        await waitForPlayer(r.page);
        await mark(r.page);
        const before = await r.page.evaluate(() => ({ title: document.title, history: history.length }));
        if (c.answer !== undefined) await r.page.click(`#mainmenu a[href$='${c.to}']`);
        else await r.page.evaluate((u) => internalNavigation(u), to);
        await waitFor(() => r.dialogs.length > 0, "an alert is shown");
        assert.deepEqual(r.dialogs, [NAVIGATION_ALERT]);
        assert.deepEqual(await marks(r.page), {
          window: "kept",
          menu: "kept",
          app: "kept",
          footer: "kept",
          main: "kept",
          player: true,
        });
        const after = await r.page.evaluate(() => ({
          title: document.title,
          history: history.length,
          url: location.href,
        }));
        // The entry pushed before the load stays.
        assert.deepEqual(after, { title: before.title, history: before.history + 1, url: to });
        // The error is logged third: its message, then the browser's own lines of its stack.
        assert.equal(r.logs.length, 3, "the error is logged");
        assert.deepEqual(
          [r.logs[0], r.logs[1], r.logs[2].split("\n")[0]],
          ["pushstate", `fetchAndLoad ${to}`, c.logged(to)],
        );
        assert.deepEqual(r.errors, []);

        // The site goes on working: the next link loads in place.
        await r.page.click("#mainmenu a[href$='/programme.html']");
        await r.page.waitForFunction(() => document.querySelector("#maincontent #prog") !== null);
        assert.equal((await marks(r.page)).window, "kept");
        assert.equal(r.dialogs.length, 1);
      } finally {
        await r.close();
      }
    });
  }
});
