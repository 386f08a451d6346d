// SPDX-License-Identifier: GPL-3.0-or-later
// Loopback HTTP server for the built sites, the soundbase media and the player stand-in.
import fs from "node:fs/promises";
import http from "node:http";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".svg": "image/svg+xml",
  ".webpL": "image/webp",
  ".ogg": "audio/ogg",
  ".xml": "application/xml; charset=utf-8",
};

// What the station's web server would answer for a missing file: a page, but not a site page.
const NOT_FOUND = "<!DOCTYPE html><html><head><title>Introuvable</title></head><body><p>404</p></body></html>";

/**
 * Serves each mount (URL prefix ending in "/" -> directory) on 127.0.0.1 at the given port, or at
 * a free one by default. Mounts are looked up longest prefix first and may be added after the
 * start, so sites whose addresses name the port can be built once the port is known.
 */
export async function startServer({ port: wanted = 0 } = {}) {
  const mounts = [];
  const server = http.createServer((req, res) => {
    serve(mounts, req, res).catch((error) => {
      res.writeHead(500, { "Content-Type": "text/plain" });
      res.end(String(error));
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(wanted, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    port,
    base: `http://127.0.0.1:${port}`,
    mount(prefix, dir) {
      mounts.push({ prefix, dir: path.resolve(dir) });
      mounts.sort((a, b) => b.prefix.length - a.prefix.length);
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

async function serve(mounts, req, res) {
  const pathname = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
  const found = mounts.find((m) => pathname.startsWith(m.prefix));
  if (found !== undefined) {
    // The player address may end in "/" and gets "/app.js" appended: "/player//app.js".
    const rest = pathname.slice(found.prefix.length).replace(/^\/+/, "");
    const file = path.resolve(found.dir, rest);
    if (file.startsWith(found.dir + path.sep)) {
      try {
        const body = await fs.readFile(file);
        res.writeHead(200, {
          "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
          "Cache-Control": "no-store",
        });
        res.end(req.method === "HEAD" ? undefined : body);
        return;
      } catch (error) {
        if (error.code !== "ENOENT" && error.code !== "EISDIR") throw error;
      }
    }
  }
  res.writeHead(404, { "Content-Type": TYPES[".html"], "Cache-Control": "no-store" });
  res.end(NOT_FOUND);
}
