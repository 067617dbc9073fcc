// Mivo DM Launcher — the page's script. Handlers are attributes in the markup; this
// script defines the functions they call and adds the one start-up listener.
'use strict';

// ---------------------------------------------------------------- window controls

// Each wrapper tests that the launcher's bound function exists, so the page also runs in
// a plain browser (where these controls do nothing). Promises are neither awaited nor read.
function callBound(name) {
  if (typeof window[name] === 'function') {
    Promise.resolve(window[name]()).catch(function () {});
  }
}

function winMin() { callBound('minimizeWindow'); }
function winMax() { callBound('toggleMaximize'); }
function winClose() { callBound('closeWindow'); }

function winDrag(event) {
  const target = event && event.target;
  if (target && target.closest && target.closest('button, .modal-card')) return;
  callBound('dragWindow');
}

// ---------------------------------------------------------------- dialogs

// What had the focus when each dialog opened: it gets the focus back when it closes.
const modalOpeners = new Map();

function isShown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// The dialog's controls that take the keyboard focus, in tab order (document order).
function focusableIn(container) {
  const selector = 'input:not([type=hidden]), button, select, textarea, [tabindex="0"]';
  return Array.from(container.querySelectorAll(selector))
    .filter((element) => !element.disabled && isShown(element));
}

// While a dialog is open, everything else on the page is inert: out of the keyboard's and
// a screen reader's reach. The dialog on top is the one that stays live.
function updateInertness() {
  const modal = topModal();
  for (const element of document.body.children) {
    element.inert = Boolean(modal) && element !== modal;
  }
}

function openModal(id) {
  const modal = document.getElementById(id);
  if (!modal) return;
  if (!modal.classList.contains('is-open')) modalOpeners.set(id, document.activeElement);
  modal.classList.add('is-open');
  updateInertness();
  // Its first field (the code step: its first box), else its primary button.
  const controls = focusableIn(modal);
  const first = controls.find((element) => element.matches('input:not([type=checkbox])')) ||
    controls.find((element) => element.classList.contains('modal-primary')) || controls[0];
  if (first) first.focus();
}

function closeModal(id) {
  const modal = document.getElementById(id);
  if (!modal) return;
  const hadFocus = modal.contains(document.activeElement);
  modal.classList.remove('is-open');
  updateInertness();
  const opener = modalOpeners.get(id);
  modalOpeners.delete(id);
  if (hadFocus && opener && opener.focus && document.contains(opener) && isShown(opener)) opener.focus();
}

// The dialog on top, if any: the last open one in the document.
function topModal() {
  const open = document.querySelectorAll('.modal-backdrop.is-open');
  return open.length ? open[open.length - 1] : null;
}

// The keyboard: Tab stays inside an open dialog; Enter signs in from the sign-in fields
// and performs a dialog's primary button from its fields; Enter or Space presses the
// controls that are not buttons by nature. Escape closes nothing: typed input is never
// lost to a stray key.
function handleKeyboard(event) {
  const target = event.target;
  const modal = topModal();
  if (event.key === 'Tab' && modal) {
    const controls = focusableIn(modal);
    if (!controls.length) return;
    const first = controls[0];
    const last = controls[controls.length - 1];
    if (!modal.contains(target)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && target === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && target === last) {
      event.preventDefault();
      first.focus();
    }
    return;
  }
  if ((event.key === 'Enter' || event.key === ' ') && target.getAttribute &&
      target.getAttribute('role') === 'button') {
    event.preventDefault();
    target.click();
    return;
  }
  if (event.key !== 'Enter' || !target.matches || !target.matches('input:not([type=checkbox])')) return;
  if (!modal && (target.id === 'auth-email' || target.id === 'auth-pass')) {
    event.preventDefault();
    doAuthLogin();
    return;
  }
  if (modal && modal.contains(target) && !target.form) {
    // Fields of a form submit it themselves; the others press their dialog's primary button.
    const primary = Array.from(modal.querySelectorAll('.modal-primary')).find(isShown);
    if (primary) {
      event.preventDefault();
      primary.click();
    }
  }
}

function openRegModal() { openModal('modal-reg'); }
function openRecoveryModal() { openModal('modal-recovery'); }
function openOldPlayersInfo() { openModal('modal-info'); }

// ---------------------------------------------------------------- wallpapers

// The pictures live once in the style sheet (custom properties); the table takes their
// data URIs from there.
function pictureData(property) {
  const value = getComputedStyle(document.documentElement).getPropertyValue(property).trim();
  const match = /^url\(\s*(['"]?)(.*)\1\s*\)$/.exec(value);
  return match ? match[2] : '';
}

const WALLPAPERS = [
  { name: '{{SLIDE_1}}', data: pictureData('--picture-a') },
  { name: '{{SLIDE_2}}', data: pictureData('--picture-b') },
  { name: '{{SLIDE_3}}', data: pictureData('--picture-c') },
  { name: '{{SLIDE_4}}', data: pictureData('--picture-d') },
];

let currentWpIdx = 0;
let activeLayer = 1;
let slideInterval = null;

function setLayerPicture(layer, data) {
  layer.style.backgroundImage = 'url("' + data + '")';
}

function initSlideshow() {
  const first = document.getElementById('bg-layer-1');
  if (first) {
    setLayerPicture(first, WALLPAPERS[0].data);
    first.classList.add('active');
  }
  slideInterval = setInterval(nextWallpaper, 15000);
}

function nextWallpaper() {
  currentWpIdx = (currentWpIdx + 1) % WALLPAPERS.length;
  switchWallpaperTo(currentWpIdx);
}

function cycleWallpaper() {
  clearInterval(slideInterval);
  nextWallpaper();
  slideInterval = setInterval(nextWallpaper, 15000);
}

function switchWallpaperTo(idx) {
  currentWpIdx = idx;
  const entry = WALLPAPERS[idx];
  const nextLayer = activeLayer === 1 ? 2 : 1;
  const current = document.getElementById('bg-layer-' + activeLayer);
  const next = document.getElementById('bg-layer-' + nextLayer);
  if (current && next) {
    setLayerPicture(next, entry.data);
    next.classList.add('active');
    current.classList.remove('active');
    activeLayer = nextLayer;
  }
  const label = document.getElementById('watermark-scene-text');
  if (label) {
    label.style.opacity = '0';
    setTimeout(function () {
      label.textContent = entry.name;
      label.style.opacity = '1';
    }, 350);
  }
}

// ---------------------------------------------------------------- sign-in fields

function checkAuthInputs() {
  const email = document.getElementById('auth-email');
  const pass = document.getElementById('auth-pass');
  const button = document.getElementById('btn-login');
  if (!email || !pass || !button) return;
  const ready = email.value.trim() !== '' && pass.value.trim() !== '';
  button.classList.toggle('is-ready', ready);
}

function togglePassVisibility() {
  const pass = document.getElementById('auth-pass');
  if (!pass) return;
  pass.type = pass.type === 'password' ? 'text' : 'password';
  const button = document.querySelector('.toggle-pass-btn');
  if (button) button.setAttribute('aria-label', pass.type === 'password' ? 'Показать пароль' : 'Скрыть пароль');
}

// ---------------------------------------------------------------- account service

// The account service (its address is a build setting). Each answer is one of three:
// accepted; refused (the service said no, with a message for the player or not); or
// unavailable (no answer, a server error, or a sign-in answer that is not JSON), when the
// page goes on as it always has, so that the launcher stays playable without the service.
const ACCOUNT_SERVICE = '{{ACCOUNT_URL}}/api/auth/';
const ACCOUNT_PATH = '/api/auth/';
// Requests whose acceptance must be said in so many words: {"ok": true}.
const STRICT_REQUESTS = ['login', 'session'];
const UNAVAILABLE_TEXT = 'Сервис аккаунтов недоступен. Попробуйте позже.';
const UNCHECKED_TEXT = 'Не удалось проверить аккаунт: сервис аккаунтов недоступен.';

let activeAuthEmail = '';
let countdownInterval = null;
let pendingSession = null;  // the code step's token and user name, until kept or not

// In the launcher the request goes through it (accountRequest): the page's document has
// no origin its browser would let reach the service. In a plain browser, fetch.
async function postAccount(path, body) {
  if (typeof window.accountRequest === 'function') {
    const answer = JSON.parse(await window.accountRequest(ACCOUNT_PATH + path, JSON.stringify(body)));
    return { status: answer.status, text: answer.body };
  }
  const response = await fetch(ACCOUNT_SERVICE + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return { status: response.status, text: await response.text() };
}

// One request and its class: { kind: 'accepted' | 'refused' | 'unavailable', reply, message }.
async function accountCall(path, body) {
  let answer;
  try {
    answer = await postAccount(path, body);
  } catch (error) {
    return { kind: 'unavailable', reply: null, message: '' };
  }
  let parsed;
  let isJson = true;
  try {
    parsed = JSON.parse(answer.text);
  } catch (error) {
    isJson = false;
  }
  const reply = isJson && parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
  const message = reply && typeof reply.message === 'string' ? reply.message.slice(0, 300) : '';
  const status = Number(answer.status);
  if (status >= 400 && status < 500) return { kind: 'refused', reply: reply, message: message };
  if (!(status >= 200 && status < 300)) return { kind: 'unavailable', reply: null, message: '' };
  if (reply && reply.ok === false) return { kind: 'refused', reply: reply, message: message };
  if (STRICT_REQUESTS.includes(path)) {
    if (!isJson) return { kind: 'unavailable', reply: null, message: '' };
    if (!reply || reply.ok !== true) return { kind: 'refused', reply: reply, message: message };
  }
  return { kind: 'accepted', reply: reply, message: message };
}

// A message for the player: text only, announced politely (its element is a status).
function say(id, text) {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

// Runs `work` with `button` disabled, so that a double click sends one request.
async function whileBusy(button, work) {
  if (button && button.disabled) return;
  if (button) button.disabled = true;
  try {
    await work();
  } finally {
    if (button) button.disabled = false;
  }
}

function fieldValue(id) {
  const field = document.getElementById(id);
  return field ? field.value : '';
}

function isChecked(id) {
  const box = document.getElementById(id);
  return Boolean(box && box.checked);
}

function rememberEmail(email) {
  activeAuthEmail = email;
  const shown = document.getElementById('pin-email-disp');
  if (shown) shown.textContent = email;
}

function nameFromEmail(email) {
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

function openPinStep(result) {
  if (result.kind === 'unavailable') console.log('Local/fallback mode');
  say('pin-message', result.kind === 'unavailable' ? UNCHECKED_TEXT : '');
  for (const box of document.querySelectorAll('.l-pin')) box.value = '';
  openModal('modal-pin');
  startPinTimer();
}

async function doAuthLogin() {
  const login = fieldValue('auth-email').trim();
  const pass = fieldValue('auth-pass').trim();
  if (!login || !pass) return;
  await whileBusy(document.getElementById('btn-login'), async function () {
    say('auth-message', '');
    const result = await accountCall('login', { login: login, pass: pass });
    if (result.kind === 'refused') {
      say('auth-message', result.message || 'Неверный email или пароль');
      return;
    }
    rememberEmail(login);
    openPinStep(result);
  });
}

async function handleLauncherReg(event) {
  event.preventDefault();
  const email = fieldValue('l-reg-email').trim();
  const body = {
    email: email,
    username: fieldValue('l-reg-user').trim(),
    pass: fieldValue('l-reg-pass').trim(),
    birth: fieldValue('l-reg-birth'),
    gender: fieldValue('l-reg-gender'),
  };
  await whileBusy(document.querySelector('#l-reg-form .reg-submit'), async function () {
    say('reg-message', '');
    const result = await accountCall('register', body);
    if (result.kind === 'refused') {
      say('reg-message', result.message || 'Не удалось зарегистрироваться');
      return;
    }
    rememberEmail(email);
    closeModal('modal-reg');
    openPinStep(result);
  });
}

function twoDigits(value) {
  return (value < 10 ? '0' : '') + value;
}

function startPinTimer() {
  if (countdownInterval) clearInterval(countdownInterval);
  let secondsLeft = 300;
  countdownInterval = setInterval(function () {
    secondsLeft -= 1;
    const countdown = document.getElementById('pin-countdown');
    if (secondsLeft <= 0) {
      clearInterval(countdownInterval);
      countdownInterval = null;
      if (countdown) countdown.textContent = '00:00 (Истёк)';
      return;
    }
    if (countdown) countdown.textContent = twoDigits(Math.floor(secondsLeft / 60)) + ':' + twoDigits(secondsLeft % 60);
  }, 1000);
}

function pinStep(box, place) {
  if (box.value.length === 1 && place < 6) {
    const boxes = document.querySelectorAll('.l-pin');
    if (boxes[place]) boxes[place].focus();
  }
}

// The dashboard for `name` (the service's user name, or the e-mail's local part) with the
// first letter of `initialFrom` (that user name, or the e-mail), and a notice when the
// account could not be checked.
function showDashboard(name, initialFrom, notice) {
  closeModal('modal-pin');
  document.getElementById('auth-screen').style.display = 'none';
  document.getElementById('dashboard-screen').style.display = 'flex';
  document.getElementById('dash-username-disp').textContent = name || 'Player';
  const first = Array.from(initialFrom || '')[0];
  document.getElementById('dash-avatar-letter').textContent = first ? first.toUpperCase() : 'M';
  say('dash-account-notice', notice || '');
}

async function handlePinVerify(event) {
  event.preventDefault();
  const boxes = Array.from(document.querySelectorAll('.l-pin'));
  const code = boxes.map(function (box) { return box.value; }).join('');
  await whileBusy(document.querySelector('#l-pin-form .pin-confirm'), async function () {
    say('pin-message', '');
    const result = await accountCall('verify-code', { email: activeAuthEmail, code: code });
    if (result.kind === 'refused') {
      for (const box of boxes) box.value = '';
      if (boxes[0]) boxes[0].focus();
      say('pin-message', result.message || 'Неверный код');
      return;
    }
    const reply = result.kind === 'accepted' ? result.reply : null;
    const token = reply && typeof reply.token === 'string' && reply.token.length <= 512 ? reply.token : '';
    const username = reply && typeof reply.username === 'string' && reply.username ? reply.username : '';
    const name = username || nameFromEmail(activeAuthEmail);
    keepSession(token, name);
    showDashboard(name, username || activeAuthEmail, result.kind === 'unavailable' ? UNCHECKED_TEXT : '');
  });
}

// ---------------------------------------------------------------- the kept sign-in

let currentSession = null;  // { token, username } while signed in with a token

// With "Запомнить меня" and not "Чужой компьютер", the launcher keeps the sign-in for the
// next start; otherwise nothing is kept (and nothing kept from before stays).
function keepSession(token, name) {
  currentSession = token ? { token: token, username: name } : null;
  if (token && isChecked('chk-remember') && !isChecked('chk-stranger')) {
    if (typeof window.saveSession === 'function') Promise.resolve(window.saveSession(token, name)).catch(function () {});
  } else {
    callBound('forgetSession');
  }
}

// At load: a kept sign-in is checked with the service; refused, it is forgotten; without
// the service the player goes on with the kept name.
async function restoreSession() {
  if (typeof window.loadSession !== 'function') return;
  let kept = null;
  try {
    kept = JSON.parse(await window.loadSession());
  } catch (error) {
    kept = null;
  }
  if (!kept || typeof kept.token !== 'string' || !kept.token) return;
  const result = await accountCall('session', { token: kept.token });
  if (result.kind === 'refused') {
    callBound('forgetSession');
    return;
  }
  const given = result.kind === 'accepted' && result.reply && typeof result.reply.username === 'string'
    ? result.reply.username : '';
  const name = given || kept.username;
  currentSession = { token: kept.token, username: name };
  showDashboard(name, name, result.kind === 'unavailable' ? UNCHECKED_TEXT : '');
}

// "Выйти": the service is told (its answer is not waited for), the kept sign-in goes, and
// the sign-in screen shows as at load.
function signOut() {
  if (currentSession) postAccount('logout', { token: currentSession.token }).catch(function () {});
  currentSession = null;
  callBound('forgetSession');
  for (const field of document.querySelectorAll('#auth-screen input')) {
    if (field.type === 'checkbox') field.checked = field.defaultChecked;
    else field.value = field.defaultValue;
  }
  say('auth-message', '');
  say('dash-account-notice', '');
  document.getElementById('dashboard-screen').style.display = 'none';
  document.getElementById('auth-screen').style.display = '';
  checkAuthInputs();
  const email = document.getElementById('auth-email');
  if (email) email.focus();
}

async function handleRecoverySend() {
  const email = fieldValue('rec-email-input').trim();
  if (!email) return;
  await whileBusy(document.querySelector('#rec-step-1 .modal-primary'), async function () {
    say('rec-message', '');
    const result = await accountCall('send-code', { email: email, purpose: 'сброса' });
    if (result.kind === 'refused') {
      say('rec-message', result.message || 'Не удалось отправить код');
      return;
    }
    if (result.kind === 'unavailable') {
      say('rec-message', UNAVAILABLE_TEXT);
      return;
    }
    document.getElementById('rec-step-1').style.display = 'none';
    document.getElementById('rec-step-2').style.display = 'block';
  });
}

async function handleRecoveryConfirm() {
  const body = {
    email: fieldValue('rec-email-input').trim(),
    code: fieldValue('rec-code-input').trim(),
    new_password: fieldValue('rec-pass-input').trim(),
  };
  await whileBusy(document.querySelector('#rec-step-2 .modal-primary'), async function () {
    say('rec-message', '');
    const result = await accountCall('reset-password', body);
    // Success is reported only when the service accepted the new password; otherwise the
    // dialog stays open for another try.
    if (result.kind === 'unavailable') {
      say('rec-message', UNAVAILABLE_TEXT);
      return;
    }
    if (result.kind === 'refused') {
      alert('Не удалось изменить пароль. Проверьте код и попробуйте ещё раз.');
      return;
    }
    alert('Пароль успешно обновлён!');
    closeModal('modal-recovery');
  });
}

// ---------------------------------------------------------------- dashboard and play

const PLAY_MESSAGES = {
  gta_not_found: ['Игра не найдена — укажите папку GTA V в настройках', 'Запуск отменён'],
  launch_failed: ['Не удалось запустить клиент RAGE Multiplayer', 'Лаунчер должен лежать в папке клиента'],
};

function setProgress(status, speed) {
  document.getElementById('dash-prog-status').textContent = status;
  document.getElementById('dash-prog-speed').textContent = speed;
}

// The launcher's answer to Play: "ok" keeps the final texts; a missing game or a client
// that could not start is said plainly (a missing game also opens the settings).
function showPlayOutcome(word) {
  const message = PLAY_MESSAGES[word];
  if (!message) return;
  setProgress(message[0], message[1]);
  if (word === 'gta_not_found') openSettingsModal();
}

function handlePlayClick() {
  const box = document.getElementById('dash-progress-box');
  const button = document.getElementById('dash-play-btn');
  const fill = document.getElementById('dash-prog-fill');
  box.style.display = 'block';
  // The status is announced once, when it settles, not at every step of the progress.
  box.setAttribute('aria-busy', 'true');
  button.disabled = true;
  button.style.opacity = '0.6';
  let percent = 0;
  const timer = setInterval(function () {
    percent = Math.min(percent + 5, 100);
    fill.style.width = percent + '%';
    setProgress('Загрузка игровых ресурсов (' + percent + '%)...', '16.4 МБ/с • ' + percent * 45 + ' МБ / 4.5 ГБ');
    if (percent >= 100) {
      clearInterval(timer);
      setProgress('Все файлы актуальны. Запуск игры!', 'Готово к игре');
      box.setAttribute('aria-busy', 'false');
      button.disabled = false;
      button.style.opacity = '1';
      if (typeof window.playGame === 'function') {
        Promise.resolve(window.playGame()).then(showPlayOutcome, function () {
          showPlayOutcome('launch_failed');
        });
      }
    }
  }, 100);
}

// ---------------------------------------------------------------- settings dialog

function settingsAvailable() {
  return typeof window.getSettings === 'function' && typeof window.saveSettings === 'function';
}

function showGameFolderState(isValid) {
  const status = document.getElementById('set-gta-status');
  status.textContent = isValid ? 'GTA5.exe найден — игра готова к запуску' : 'GTA5.exe в этой папке не найден';
  status.className = 'set-status ' + (isValid ? 'is-valid' : 'is-invalid');
}

async function loadSettingsIntoModal() {
  const settings = JSON.parse(await window.getSettings());
  document.getElementById('set-gta-path').value = settings.gtaPath;
  document.getElementById('set-player-name').value = settings.playerName;
  document.getElementById('set-server-ip').value = settings.serverIp;
  showGameFolderState(settings.isValid === true);
}

async function openSettingsModal() {
  const available = settingsAvailable();
  document.getElementById('set-unavailable').style.display = available ? 'none' : 'block';
  for (const id of ['set-gta-path', 'set-player-name', 'set-server-ip', 'set-browse', 'set-save']) {
    document.getElementById(id).disabled = !available;
  }
  if (!available) document.getElementById('set-gta-status').textContent = '';
  // The log and crash reports, for a player asked by support: only in the launcher.
  document.getElementById('set-log-folder').hidden = typeof window.openLogFolder !== 'function';
  openModal('modal-settings');
  if (available) {
    try {
      await loadSettingsIntoModal();
    } catch (error) {
      document.getElementById('set-gta-status').textContent = 'Не удалось прочитать настройки';
    }
  }
}

async function browseGtaFolder() {
  if (typeof window.selectGtaFolder !== 'function') return;
  try {
    const folder = await window.selectGtaFolder();
    if (folder) document.getElementById('set-gta-path').value = folder;
  } catch (error) {
    // A picker that failed leaves the field as it was.
  }
}

async function saveSettingsFromModal() {
  if (!settingsAvailable()) return;
  const record = {
    gtaPath: fieldValue('set-gta-path'),
    playerName: fieldValue('set-player-name'),
    serverIp: fieldValue('set-server-ip'),
  };
  const showFailure = (text) => {
    const status = document.getElementById('set-gta-status');
    status.textContent = text;
    status.className = 'set-status is-invalid';
  };
  try {
    const saved = await window.saveSettings(JSON.stringify(record));
    // false: the launcher could not write config.json; the dialog stays open with the
    // player's values, so nothing typed is lost.
    if (saved === false) {
      showFailure('Не удалось сохранить настройки: папка лаунчера недоступна для записи');
      return;
    }
    if (saved !== true) throw new Error('not saved');
    await loadSettingsIntoModal();
  } catch (error) {
    showFailure('Не удалось сохранить настройки');
  }
}

// The operator's links: in the launcher the player's own browser opens them (openUrl); in a
// plain browser, the link itself.
function openLink(link) {
  if (typeof window.openUrl !== 'function') return true;
  Promise.resolve(window.openUrl(link.href)).catch(() => {});
  return false;
}

function showLogFolder() {
  if (typeof window.openLogFolder !== 'function') return;
  window.openLogFolder().catch(() => {});
}

// ---------------------------------------------------------------- the launcher's own update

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

// ---------------------------------------------------------------- start

// ---------------------------------------------------------------- window size

const PAGE_WIDTH = 1024;
const PAGE_HEIGHT = 661;

// A window larger than the page (maximised) shows the page scaled uniformly to fit and
// centred, the rest in the page's own black; at the page's size nothing changes. Dialogs
// scale with it: the scaled body is their containing block.
function fitPageToWindow() {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const body = document.body;
  if (width < PAGE_WIDTH || height < PAGE_HEIGHT || (width === PAGE_WIDTH && height === PAGE_HEIGHT)) {
    body.style.transform = '';
    return;
  }
  const scale = Math.min(width / PAGE_WIDTH, height / PAGE_HEIGHT);
  const x = (width - PAGE_WIDTH * scale) / 2;
  const y = (height - PAGE_HEIGHT * scale) / 2;
  body.style.transformOrigin = '0 0';
  body.style.transform = 'translate(' + x + 'px, ' + y + 'px) scale(' + scale + ')';
}

document.addEventListener('DOMContentLoaded', function () {
  initSlideshow();
  checkAuthInputs();
  fitPageToWindow();
  restoreSession();
});
window.addEventListener('resize', fitPageToWindow);
document.addEventListener('keydown', handleKeyboard);
