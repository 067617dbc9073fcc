// Built only into the news end-to-end launcher, after the shipped page's own script: once
// the dashboard's news show a title, it is written into config.json as the player name
// (with the count of items shown), for the test to read, and the launcher closes.
(function () {
  'use strict';
  const until = window.mivoTestUntil;  // tests/e2e/page_steps.js
  const byId = (id) => document.getElementById(id);
  window.addEventListener('load', async function () {
    try {
      await until(() => !byId('news-panel').hidden && byId('news-list').querySelector('.news-title'), 20000);
      const settings = JSON.parse(await window.getSettings());
      const title = byId('news-list').querySelector('.news-title').textContent;
      const shown = byId('news-list').querySelectorAll('.news-item').length;
      await window.saveSettings(JSON.stringify({ gtaPath: settings.gtaPath, playerName: `${title} (${shown})`, serverIp: settings.serverIp }));
    } finally {
      window.closeWindow();
    }
  });
})();
