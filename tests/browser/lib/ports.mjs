// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the browser tests get a port: Chromium refuses to load anything from some ports
// ("net::ERR_UNSAFE_PORT"), so a server that lands on one of them cannot be reached from a page.

/**
 * Every port Debian's Chromium 156 refuses; a scan of all ports from 1 to 65535 found no other
 * (ports.test.mjs checks each of them and their neighbours).
 */
export const REFUSED_PORTS = Object.freeze([
  1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95, 101, 102, 103, 104,
  109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515,
  526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049,
  3659, 4045, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6697, 10080,
]);
const refused = new Set(REFUSED_PORTS);

/** Whether Chromium loads pages from `port`. */
export function chromiumLoads(port) {
  return !refused.has(port);
}

const taken = (error) => error?.code === "EADDRINUSE" || error?.code === "EACCES";

/**
 * Starts a server on a port Chromium loads from. `start(port)` starts one on `port`, 0 letting the
 * system pick, and resolves to an object with the `port` it listens on and a `close()`; it rejects
 * with the code "EADDRINUSE" or "EACCES" when the port is taken. The ports are tried in order,
 * those Chromium refuses skipped; a server on a refused port the system picked is closed and the
 * next one tried. Rejects with "EADDRINUSE" when none is left.
 */
export async function listenOnLoadablePort(start, ports = Array(20).fill(0)) {
  for (const port of ports) {
    if (!chromiumLoads(port)) continue;
    let server;
    try {
      server = await start(port);
    } catch (error) {
      if (taken(error)) continue;
      throw error;
    }
    if (chromiumLoads(server.port)) return server;
    await server.close();
  }
  throw Object.assign(new Error(`no free port that Chromium loads from (${ports.length} tried)`), {
    code: "EADDRINUSE",
  });
}
