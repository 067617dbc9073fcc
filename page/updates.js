// The launcher's own update: its progress line and the restart into the new version.
'use strict';

// Told by the launcher, with one object: {state: "downloading", percent} while a new
// version downloads, {state: "ready", version} once it waits for a restart. A plain
// browser never calls it, and nothing shows.
window.mivoUpdate = function (update) {
  const line = document.getElementById('update-progress');
  const notice = document.getElementById('update-notice');
  if (!update || !line || !notice) return;
  if (update.state === 'downloading') {
    const percent = Math.max(0, Math.min(100, Math.round(Number(update.percent) || 0)));
    document.getElementById('update-progress-fill').style.width = percent + '%';
    line.hidden = false;
  } else if (update.state === 'none') {
    // The download failed: the line goes, nothing else shows.
    line.hidden = true;
  } else if (update.state === 'ready') {
    line.hidden = true;
    document.getElementById('update-text').textContent =
      'Доступна новая версия лаунчера ' + String(update.version || '');
    document.getElementById('update-restart').hidden = false;
    notice.hidden = false;
  }
};

async function restartForUpdate() {
  if (typeof window.restartToUpdate !== 'function') return;
  let restarted = false;
  try {
    restarted = (await window.restartToUpdate()) === true;
  } catch (error) {
    restarted = false;
  }
  // true: the launcher is restarting into the new version and this page goes with it.
  if (!restarted) {
    document.getElementById('update-text').textContent = 'Не удалось установить обновление';
    document.getElementById('update-restart').hidden = true;
  }
}
