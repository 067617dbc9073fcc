// Built only into the waiting end-to-end test's launcher, after the shipped page's own
// script: signs in, presses Play while the status host says the server is closed, and then
// does what the configured player name says: "Ждун" waits for the game to start on its own;
// "Передумал" presses Play again (cancels); "Ушёл" signs out. Then it says so in config.json
// (the player name gets " ждёт"), for the test to open its status host, and closes the
// launcher once the status host has said the server is open (3 players online).
(function () {
  'use strict';
  const until = window.mivoTestUntil;  // tests/e2e/page_steps.js
  const byId = (id) => document.getElementById(id);
  const label = () => byId('dash-play-label').textContent;

  window.addEventListener('load', async function () {
    try {
      const settings = JSON.parse(await window.getSettings());
      const name = settings.playerName;
      byId('auth-email').value = 'tester@players.example';
      byId('auth-pass').value = 'correct horse';
      byId('btn-login').click();
      await until(() => byId('modal-pin').classList.contains('is-open'), 10000);
      document.querySelector('.pin-confirm').click();
      await until(() => byId('dashboard-screen').style.display === 'flex', 10000);
      // The first status (at start) says maintenance: Play waits.
      await until(() => label() === 'Играть, когда сервер откроется', 20000);
      byId('dash-play-btn').click();
      if (label() !== 'Отменить ожидание') throw new Error('Play did not wait: ' + label());
      if (name === 'Передумал') byId('dash-play-btn').click();
      if (name === 'Ушёл') signOut();
      await window.saveSettings(JSON.stringify({ gtaPath: settings.gtaPath, playerName: name + ' ждёт', serverIp: settings.serverIp }));
      // The status host opens after a while; the launcher polls every 15 s.
      await until(() => byId('online-counter').innerText === '3', 45000);
      await new Promise((resolve) => setTimeout(resolve, 2000));  // the launcher's answer to Play
    } finally {
      window.closeWindow();
    }
  });
})();
