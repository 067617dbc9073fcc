// The dashboard and Play: the play animation, the game started through the launcher, and
// the join pass asked for on the way.
'use strict';

const PLAY_MESSAGES = {
  gta_not_found: ['Игра не найдена — укажите папку GTA V в настройках', 'Запуск отменён'],
  launch_failed: ['Не удалось запустить клиент RAGE Multiplayer', 'Лаунчер должен лежать в папке клиента'],
};

const PLAY_STARTED = ['Все файлы актуальны. Запуск игры!', 'Готово к игре'];

function setProgress(status, speed) {
  document.getElementById('dash-prog-status').textContent = status;
  document.getElementById('dash-prog-speed').textContent = speed;
}

// The launcher's answer to Play: "ok" gives the final texts; a missing game or a client
// that could not start is said plainly (a missing game also opens the settings); an
// answer it does not know is taken as a start that failed.
function showPlayOutcome(word) {
  const message = word === 'ok' ? PLAY_STARTED : PLAY_MESSAGES[word] || PLAY_MESSAGES.launch_failed;
  setProgress(message[0], message[1]);
  if (word === 'gta_not_found') openSettingsModal();
}

// Play: the launcher is asked at once; the box says what is happening (a bar that runs,
// no made-up share, speed or size) until its answer comes.
function handlePlayClick() {
  const box = document.getElementById('dash-progress-box');
  const button = document.getElementById('dash-play-btn');
  const fill = document.getElementById('dash-prog-fill');
  if (button.disabled || playWaitsForServer()) return;
  box.style.display = 'block';
  // The status is announced once, when it settles.
  box.setAttribute('aria-busy', 'true');
  button.disabled = true;
  button.style.opacity = '0.6';
  fill.classList.add('is-running');
  setProgress('Запуск игры…', '');
  const settle = function (word) {
    fill.classList.remove('is-running');
    fill.style.width = '100%';
    box.setAttribute('aria-busy', 'false');
    button.disabled = false;
    button.style.opacity = '1';
    showPlayOutcome(word);
  };
  // Without the launcher (a plain browser) there is nothing to start.
  if (typeof window.playGame !== 'function') {
    settle('ok');
    return;
  }
  // Called at once (the executor runs now); a call that throws counts as a failed start.
  new Promise(function (resolve) { resolve(window.playGame()); })
    .then(settle, function () { settle('launch_failed'); });
  askForJoinPass();
}

// Signed in with a token: the game server is told who comes (a join pass), alongside the
// start, which never waits for it. A refused sign-in (401, 403) is forgotten, as at load;
// without the service the game starts as it always has.
async function askForJoinPass() {
  const session = currentSession;
  if (!session || typeof window.getSettings !== 'function') return;
  let name = '';
  try {
    name = String(JSON.parse(await window.getSettings()).playerName || '');
  } catch (error) {
    return;
  }
  const result = await accountCall('join', { token: session.token, name: name });
  if (result.kind !== 'refused' || currentSession !== session) return;
  // A name another account holds: the player is told which, and stays signed in.
  if (result.status === 409) {
    say('dash-account-notice', result.message || '');
    return;
  }
  if (result.status !== 401 && result.status !== 403) return;
  currentSession = null;
  callBound('forgetSession');
  say('dash-account-notice', result.message || 'Сессия истекла. Войдите снова.');
}
