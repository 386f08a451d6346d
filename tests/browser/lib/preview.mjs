// SPDX-License-Identifier: GPL-3.0-or-later
// The example station as a webmaster first sees it: built by tools/build-example.sh and served by
// tools/preview.sh, the repository's own scripts, on a free loopback port.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { browserDir, drovik2, launchBrowser, repoRoot } from "./harness.mjs";
import { listenOnLoadablePort } from "./ports.mjs";

export { launchBrowser };

export const exampleSoundbase = path.join(repoRoot, "examples/soundbase");
export const standInPlayer = path.join(browserDir, "player");

/** Every page file of a built site, as addresses ("/serie/club-jazz.html"). */
export function pagesOf(dir, rel = "") {
  const pages = [];
  for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const name = `${rel}/${entry.name}`;
    if (entry.isDirectory()) pages.push(...pagesOf(dir, name));
    else if (name.endsWith(".html")) pages.push(name);
  }
  return pages.sort();
}

/** Builds the example into a fresh folder with tools/build-example.sh (using DROVIK2's binary). */
export function buildExample() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "drovik2-preview-"));
  const site = path.join(work, "site");
  const run = spawnSync(path.join(repoRoot, "tools/build-example.sh"), [site], {
    encoding: "utf8",
    env: { ...process.env, DROVIK2: drovik2 },
  });
  if (run.status !== 0) {
    fs.rmSync(work, { recursive: true, force: true });
    throw new Error(`tools/build-example.sh failed (${run.status ?? run.error}):\n${run.stdout}${run.stderr}`);
  }
  return { work, site, close: () => fs.rmSync(work, { recursive: true, force: true }) };
}

/**
 * Starts tools/preview.sh on a free port that Chromium loads from; resolves once it names its
 * address. stop() ends it. Extra arguments go to the script (e.g. ["--player", dir]).
 */
export function startPreview(site, extra = []) {
  return listenOnLoadablePort((port) => runPreview(site, extra, port));
}

/** tools/preview.sh on `port` (0: one the system picks), as startPreview starts it. */
async function runPreview(site, extra, port) {
  const child = spawn(path.join(repoRoot, "tools/preview.sh"), ["--port", String(port), "--site", site, ...extra], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
  });
  // "close", not "exit": by then stderr has been read to its end.
  const exited = new Promise((resolve) => child.once("close", resolve));
  const base = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const m = /at (http:\/\/127\.0\.0\.1:\d+)\//.exec(line);
      if (m) resolve(m[1]);
    });
    exited.then((code) => {
      const error = new Error(`tools/preview.sh ended (${code}) before serving:\n${stderr}`);
      if (/^tools\/preview\.sh: port \d+ is taken: /.test(stderr)) error.code = "EADDRINUSE";
      reject(error);
    });
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  };
  return { base, port: Number(new URL(base).port), stop, close: stop };
}

export async function openPage(browser, base) {
  const context = await browser.newContext();
  context.setDefaultTimeout(10_000);
  await context.route("**/*", (route) =>
    new URL(route.request().url()).origin === base ? route.continue() : route.abort("blockedbyclient"),
  );
  const page = await context.newPage();
  const record = { page, responses: [], failures: [], errors: [] };
  page.on("response", (r) => {
    record.responses.push({ url: r.url(), status: r.status(), type: r.headers()["content-type"] ?? "" });
    if (r.status() >= 400) record.failures.push(new URL(r.url()).pathname);
  });
  page.on("requestfailed", (r) => record.failures.push(new URL(r.url()).pathname));
  page.on("pageerror", (e) => record.errors.push(e.message));
  record.failed = () => [...new Set(record.failures)].sort();
  record.reset = () => {
    record.responses.length = 0;
    record.failures.length = 0;
    record.errors.length = 0;
  };
  record.close = () => context.close();
  return record;
}
