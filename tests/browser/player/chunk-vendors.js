// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in for the external player's vendor bundle: app.js refuses to start without it, so a
// page that loads the two files in the wrong order raises a script error.
window.__tavuStandInVendors = { version: "stand-in" };
