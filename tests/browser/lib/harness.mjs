// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the browser tests: builds the fixture sites with the drovik2 binary, serves
// them on loopback and opens pages in headless Chromium that record what the page says.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { listenOnLoadablePort } from "./ports.mjs";
import { startServer } from "./server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const browserDir = path.resolve(here, "..");
export const repoRoot = path.resolve(browserDir, "../..");
export const drovik2 = process.env.DROVIK2 ?? path.join(repoRoot, "build/src/main/drovik2");
export const soundbase = path.join(browserDir, "fixtures/soundbase");
const exampleSoundbase = path.join(repoRoot, "examples/soundbase");
export const screenshotDir = path.join(repoRoot, "build/browser-screenshots");

/** Texts of the fixture soundbase that the tests compare against. */
export const FIXTURE = {
  prettyName: "Radio l'Escale",
  websiteUrl: "https://escale.example/l'antenne/",
  tricky: { fic: "rock-live", title: `L'été "brûlant" <live> & rappels` },
};

export const SHARE_ALERT = "L’adresse a été copiée dans le presse-papier";
export const NAVIGATION_ALERT = "Erreur de navigation, essayez la version simple du site web";

/**
 * The sites built from the fixture. "root" has the default, empty website prefix; "radio" lives
 * under "/radio"; "elsewhere" is served under "/elsewhere" but its website prefix names the same
 * server as "localhost", so its links lie outside the origin of a page loaded from 127.0.0.1.
 * "example" is the repository's example station (its pictures are not part of it).
 */
const SITES = {
  root: { mount: "/", prefix: () => "", soundbasePrefix: "/media", playerUrl: "/player/" },
  radio: { mount: "/radio/", prefix: () => "/radio", soundbasePrefix: "/radio/media", playerUrl: "/radio/tavu" },
  elsewhere: {
    mount: "/elsewhere/",
    prefix: (port) => `http://localhost:${port}/elsewhere`,
    soundbasePrefix: "/media",
    playerUrl: "/player/",
  },
  example: {
    mount: "/example/",
    soundbase: exampleSoundbase,
    prefix: () => "/example",
    soundbasePrefix: "/example/media",
    playerUrl: "/player/",
  },
};

const PLAYER_FILE = /\/(app\.js|chunk-vendors\.js|app\.css)$/;

/** Chromium from CHROMIUM_PATH or PATH: no browser is ever downloaded. */
function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  const found = (process.env.PATH ?? "")
    .split(path.delimiter)
    .map((dir) => path.join(dir, "chromium"))
    .find((file) => {
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return true;
      } catch {
        return false;
      }
    });
  if (found === undefined) throw new Error("chromium not found on PATH (tools/install-deps.sh --browser)");
  return found;
}

/**
 * Headless Chromium that looks up no names: only the loopback servers are ever reached
 * ("localhost" included, for the sites whose prefix names it).
 */
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--host-resolver-rules=MAP localhost 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
  });
}

/**
 * Builds a site from the fixture soundbase (or site.soundbase) into out with the given website
 * prefix ("" for none), soundbase prefix and player address.
 */
export function buildSite(out, site) {
  const args = ["--soundbase-path", site.soundbase ?? soundbase, "--output", out];
  if (site.prefix !== "") args.push("--website-prefix", site.prefix);
  args.push("--soundbase-prefix", site.soundbasePrefix, "--player-url", site.playerUrl);
  const run = spawnSync(drovik2, args, { encoding: "utf8" });
  if (run.error !== undefined) {
    throw new Error(
      `cannot run ${drovik2} (${run.error.message}); build it first ` +
        "(cmake --preset dev && cmake --build --preset dev --target drovik2) or set DROVIK2",
    );
  }
  if (run.status !== 0) throw new Error(`drovik2 ${args.join(" ")} failed (${run.status}):\n${run.stderr}`);
}

/** Every page file of a built site, as addresses relative to the site ("/serie/reveil.html"). */
function listPages(dir, rel = "") {
  const pages = [];
  for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const name = `${rel}/${entry.name}`;
    if (entry.isDirectory()) pages.push(...listPages(dir, name));
    else if (name.endsWith(".html")) pages.push(name);
  }
  return pages.sort();
}

/**
 * Builds the sites into a fresh temporary folder, serves them and starts Chromium.
 * Call close() when done: it stops the browser and the server and removes the folder.
 */
export async function startHarness() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-browser-"));
  const outputs = {};
  let server;
  let browser;
  try {
    server = await listenOnLoadablePort((port) => startServer({ port }));
    server.mount("/player/", path.join(browserDir, "player"));
    server.mount("/radio/tavu/", path.join(browserDir, "player"));
    server.mount("/media/", soundbase);
    server.mount("/radio/media/", soundbase);
    for (const [key, site] of Object.entries(SITES)) {
      outputs[key] = path.join(work, key);
      buildSite(outputs[key], { ...site, prefix: site.prefix(server.port) });
      server.mount(site.mount, outputs[key]);
    }
    browser = await launchBrowser();
  } catch (error) {
    await browser?.close();
    await server?.close();
    fs.rmSync(work, { recursive: true, force: true });
    throw error;
  }

  const { base, port } = server;
  const ownOrigins = [base, `http://localhost:${port}`];

  return {
    base,
    port,
    browser,
    /** Address of a file of a site, as the browser loads it ("/index.html" -> "http://.../radio/index.html"). */
    url(site, file) {
      return `${base}${SITES[site].mount.replace(/\/$/, "")}${file}`;
    },
    /** Page files of a built site. */
    pages(site) {
      return listPages(outputs[site]);
    },
    /**
     * A fresh context and page. player: "load" serves the stand-in, "404" answers its files with
     * 404, "hang" never answers them; extraOrigins are reached besides the harness's server.
     * Everything the page logs, alerts and throws is recorded.
     */
    async open({ player = "load", permissions, extraOrigins = [], ...contextOptions } = {}) {
      const origins = new Set([...ownOrigins, ...extraOrigins]);
      const context = await browser.newContext(contextOptions);
      // Fail a stuck wait well before the test runner would.
      context.setDefaultTimeout(10_000);
      if (permissions !== undefined) {
        for (const origin of origins) await context.grantPermissions(permissions, { origin });
      }
      await context.route("**/*", (route) => {
        const u = new URL(route.request().url());
        if (!origins.has(u.origin)) return route.abort("blockedbyclient");
        if (player !== "load" && PLAYER_FILE.test(u.pathname)) {
          if (player === "404") return route.fulfill({ status: 404, contentType: "text/plain", body: "absent" });
          return undefined; // "hang": the request stays unanswered.
        }
        return route.continue();
      });
      const page = await context.newPage();
      const record = { context, page, logs: [], dialogs: [], errors: [], failures: [] };
      page.on("console", (m) => {
        if (m.type() === "log") record.logs.push(m.text());
      });
      page.on("dialog", async (d) => {
        record.dialogs.push(d.message());
        await d.accept();
      });
      page.on("pageerror", (e) => record.errors.push(e.message));
      page.on("response", (r) => {
        if (r.status() >= 400) record.failures.push(`${r.status()} ${r.url()}`);
      });
      page.on("requestfailed", (r) => record.failures.push(`${r.failure()?.errorText} ${r.url()}`));
      record.close = () => context.close();
      return record;
    },
    async close() {
      await browser.close();
      await server.close();
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}

/** Waits until the stand-in player has loaded and handed over to the site. */
export async function waitForPlayer(page) {
  await page.waitForFunction(
    () => window.TAVU_DATA?.player !== undefined && document.querySelector("#app .tavu-stand-in"),
  );
}

/**
 * Marks the window and the parts of the page that an in-place load must leave alone, and the
 * main content that it must replace; marks() reads them back.
 */
export async function mark(page) {
  await page.evaluate(() => {
    window.__mark = "kept";
    for (const sel of ["#mainmenu", "#app", "footer", "#maincontent"]) document.querySelector(sel).__mark = "kept";
  });
}

export async function marks(page) {
  return page.evaluate(() => {
    const of = (sel) => document.querySelector(sel)?.__mark ?? null;
    return {
      window: window.__mark ?? null,
      menu: of("#mainmenu"),
      app: of("#app"),
      footer: of("footer"),
      main: of("#maincontent"),
      player: document.querySelector("#app .tavu-stand-in") !== null,
    };
  });
}

/** Marks after an in-place load: everything kept except the main content, which is new. */
export const REPLACED_IN_PLACE = {
  window: "kept",
  menu: "kept",
  app: "kept",
  footer: "kept",
  main: null,
  player: true,
};

/**
 * Scrolls the page from top to bottom, a screen at a time, so that its lazily loaded pictures
 * (the episode pictures of the tiles) are asked for, waits until every picture has loaded or
 * failed, and scrolls back to the top.
 */
export async function loadEveryPicture(page) {
  await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    for (let y = 0; y <= document.scrollingElement.scrollHeight; y += window.innerHeight) {
      window.scrollTo(0, y);
      await frame();
    }
    await Promise.all(
      [...document.images].map((i) =>
        i.complete
          ? null
          : new Promise((resolve) => {
              i.addEventListener("load", resolve);
              i.addEventListener("error", resolve);
            }),
      ),
    );
    window.scrollTo(0, 0);
  });
}
