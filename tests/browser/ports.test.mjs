// SPDX-License-Identifier: GPL-3.0-or-later
// The ports the tests stay away from are the ones Chromium refuses: every listed port is refused
// and its unlisted neighbours are not, a page on a listed port does not load while the same
// server's pages load one port further, and the helper that picks ports never hands one out.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser } from "./lib/harness.mjs";
import { REFUSED_PORTS, chromiumLoads, listenOnLoadablePort } from "./lib/ports.mjs";
import { startServer } from "./lib/server.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

/**
 * Chromium's error for a request to each port of a host that no name resolves to: it refuses an
 * unsafe port before it looks the host up, so no connection is ever made.
 */
async function errorsFor(ports) {
  const page = await browser.newPage();
  try {
    await page.goto("data:text/html,<title>ports</title>");
    const errors = new Map();
    const all = new Promise((resolve) => {
      page.on("requestfailed", (r) => {
        errors.set(Number(new URL(r.url()).port || 80), r.failure()?.errorText);
        if (errors.size === ports.length) resolve();
      });
    });
    await page.evaluate(
      (list) => list.forEach((p) => fetch(`http://unresolvable.test:${p}/`, { mode: "no-cors" }).catch(() => {})),
      ports,
    );
    await all;
    return errors;
  } finally {
    await page.close();
  }
}

test("Chromium refuses every listed port and neither neighbour of one that is not listed", async () => {
  const neighbours = [...new Set(REFUSED_PORTS.flatMap((p) => [p - 1, p + 1]))].filter(
    (p) => p > 0 && chromiumLoads(p),
  );
  const errors = await errorsFor([...REFUSED_PORTS, ...neighbours]);
  const wrong = [];
  for (const p of REFUSED_PORTS) if (errors.get(p) !== "net::ERR_UNSAFE_PORT") wrong.push(`${p}: ${errors.get(p)}`);
  for (const p of neighbours) if (errors.get(p) !== "net::ERR_NAME_NOT_RESOLVED") wrong.push(`${p}: ${errors.get(p)}`);
  assert.deepEqual(wrong, []);
});

test("a page served on a refused port does not load; the same server's page one port further does", async () => {
  const servers = [];
  // A page of its own for each load: a refused one leaves Chromium's error page behind.
  const load = async (url) => {
    const page = await browser.newPage();
    try {
      const answer = await page.goto(url);
      return { status: answer.status(), title: await page.title() };
    } finally {
      await page.close();
    }
  };
  try {
    // Those of the listed ports that are free here (below 1024 only for root).
    for (const port of [21, 2049, 6000, 6666, 10080]) {
      try {
        servers.push(await startServer({ port }));
      } catch (error) {
        if (error.code !== "EADDRINUSE" && error.code !== "EACCES") throw error;
      }
    }
    assert.ok(servers.length >= 2, "at least two refused ports were free to listen on");
    for (const server of servers) {
      await assert.rejects(load(`${server.base}/index.html`), /net::ERR_UNSAFE_PORT/, server.base);
    }
    const loadable = await listenOnLoadablePort((port) => startServer({ port }), [servers[0].port + 1, 0]);
    servers.push(loadable);
    // The server's own answer for a missing page.
    assert.deepEqual(await load(`${loadable.base}/index.html`), { status: 404, title: "Introuvable" });
  } finally {
    for (const server of servers) await server.close();
  }
});

test("the port helper skips the refused ports it is given and those the system picks", async () => {
  const tried = [];
  const closed = [];
  // Stands for a server: the system's picks come from `picks`, any other port is taken as asked.
  const fake = (picks) => async (port) => {
    tried.push(port);
    const at = port === 0 ? picks.shift() : port;
    return { port: at, close: async () => closed.push(at) };
  };
  const picked = await listenOnLoadablePort(fake([6000, 10080, 40000]));
  assert.equal(picked.port, 40000);
  assert.deepEqual(closed, [6000, 10080], "the servers on refused ports were closed");

  tried.length = 0;
  const given = await listenOnLoadablePort(fake([]), [2049, 5060, 5061, 5062]);
  assert.equal(given.port, 5062);
  assert.deepEqual(tried, [5062], "no refused port was tried");

  const takenAll = () => Promise.reject(Object.assign(new Error("taken"), { code: "EADDRINUSE" }));
  await assert.rejects(listenOnLoadablePort(takenAll, [4000, 4001]), { code: "EADDRINUSE" });
  await assert.rejects(listenOnLoadablePort(fake([]), [6665, 6666]), { code: "EADDRINUSE" });
  const broken = () => Promise.reject(Object.assign(new Error("broken"), { code: "EINVAL" }));
  await assert.rejects(listenOnLoadablePort(broken, [4000, 4001]), { code: "EINVAL" });
});
