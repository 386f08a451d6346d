// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in for the external audio player, written from the site's side of the contract only:
// mount in #app, read window.TAVU_CONFIG, publish window.TAVU_DATA.player, then hand over to
// the site with window.enableAdvancedSite(). Every call of the player is recorded for the tests.
(function () {
  if (!window.__tavuStandInVendors) {
    throw new Error("player stand-in: chunk-vendors.js was not loaded first");
  }
  var mount = document.getElementById("app");
  if (mount === null) {
    throw new Error("player stand-in: no element with id app");
  }
  var config = window.TAVU_CONFIG;
  var calls = [];

  var bar = document.createElement("div");
  bar.className = "tavu-stand-in";
  var name = document.createElement("strong");
  name.textContent = config.cleanName;
  var status = document.createElement("span");
  status.textContent = " · à l’arrêt";
  bar.appendChild(name);
  bar.appendChild(status);
  mount.appendChild(bar);

  function record(kind, args) {
    calls.push([kind].concat(Array.prototype.slice.call(args)));
  }

  window.TAVU_DATA = {
    player: {
      calls: calls,
      // What the player saw at start-up, before anything on the page could change it.
      config: { radioHost: config.radioHost, cleanName: config.cleanName, ssl: config.ssl, wsPort: config.wsPort },
      playDirect: function () {
        record("playDirect", arguments);
        status.textContent = " · en direct";
      },
      playPodcast: function (ficName, title) {
        record("playPodcast", arguments);
        status.textContent = " · " + title;
      },
    },
  };
  window.enableAdvancedSite();
})();
