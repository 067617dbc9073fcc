// Built only into the end-to-end test's launcher, after the shipped page's own script:
// plays the page as a player would (sign in unless a kept sign-in already shows the
// dashboard, confirm the code, press Play) and, when the
// launcher answers that the game is missing, points the settings dialog at the game
// folder next to the configured one ("…/missing" -> "…/game") and saves. Then it closes
// the launcher. The test reads what happened from the files the launcher wrote.
(function () {
  'use strict';
  const until = window.mivoTestUntil;  // tests/e2e/page_steps.js
  const byId = (id) => document.getElementById(id);
  const isOpen = (id) => byId(id).classList.contains('is-open');

  // A newcomer (the configured player name "Новичок") registers instead: the form filled,
  // the robot check's box waited for, the form sent, the code dialog waited for; then the
  // launcher closes.
  async function register() {
    document.querySelector('.btn-reg').click();
    await until(() => isOpen('modal-reg'), 5000);
    const values = { 'l-reg-email': 'novice@mivo.example', 'l-reg-user': 'Новичок', 'l-reg-pass': 'correct horse',
      'l-reg-pass2': 'correct horse', 'l-reg-birth': '2000-01-02', 'l-reg-gender': 'male' };
    for (const [id, value] of Object.entries(values)) byId(id).value = value;
    for (const box of document.querySelectorAll('.reg-consent input')) box.checked = true;
    await until(() => byId('robot-check').checked, 30000);
    document.querySelector('.reg-submit').click();
    await until(() => isOpen('modal-pin'), 15000);
  }

  window.addEventListener('load', async function () {
    try {
      if (JSON.parse(await window.getSettings()).playerName === 'Новичок') {
        await register();
        return;
      }
      const onDashboard = () => byId('dashboard-screen').style.display === 'flex';
      const kept = await until(onDashboard, 3000).then(() => true, () => false);
      if (!kept) {
        // Typed as a player types them: the form starts empty.
        byId('auth-email').value = 'tester@players.example';
        byId('auth-pass').value = 'correct horse';
        byId('btn-login').click();
        await until(() => isOpen('modal-pin'), 10000);
        document.querySelector('.pin-confirm').click();
        await until(onDashboard, 10000);
      }
      byId('dash-play-btn').click();
      await until(() => byId('dash-play-btn').disabled === false, 10000);  // the run has ended
      await new Promise((resolve) => setTimeout(resolve, 500));  // the launcher's answer
      if (byId('dash-prog-status').textContent === 'Игра не найдена — укажите папку GTA V в настройках') {
        await until(() => isOpen('modal-settings') && byId('set-gta-path').value.endsWith('/missing'), 10000);
        const field = byId('set-gta-path');
        field.value = field.value.replace(/\/missing$/, '/game');
        byId('set-save').click();
        await until(() => byId('set-gta-status').classList.contains('is-valid'), 10000);
      }
    } finally {
      window.closeWindow();
    }
  });
})();
