// Mivo DM Launcher — the page's script. Handlers are attributes in the markup; this
// script defines the functions they call and adds the one start-up listener.
'use strict';

// ---------------------------------------------------------------- window controls

// Each wrapper tests that the launcher's bound function exists, so the page also runs in
// a plain browser (where these controls do nothing). Promises are neither awaited nor read.
function callBound(name, ...args) {
  if (typeof window[name] === 'function') {
    Promise.resolve(window[name](...args)).catch(function () {});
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

// What had the focus when each dialog opened: it gets the focus back when it closes. Kept
// after the close too, for a dialog opened from inside one that has closed.
const modalOpeners = new Map();
let busyControl = null;  // the control whose request runs now (whileBusy)

function isShown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// The dialog's controls that Tab reaches, in tab order (document order): links too, never
// what is taken out of the order (tabindex -1, such as the robot check's box), and of a
// radio group only the one Tab lands on (the checked one, else the first).
function focusableIn(container) {
  const selector = 'a[href], input:not([type=hidden]), button, select, textarea, [tabindex]';
  const radioGroups = new Set();
  return Array.from(container.querySelectorAll(selector)).filter((element) => {
    if (element.disabled || element.tabIndex < 0 || !isShown(element)) return false;
    if (element.type !== 'radio' || !element.name) return true;
    if (radioGroups.has(element.name)) return false;
    const group = Array.from(container.querySelectorAll('input[type=radio]'))
      .filter((radio) => radio.name === element.name && !radio.disabled && isShown(radio));
    const landing = group.find((radio) => radio.checked) || group[0];
    if (landing !== element) return false;
    radioGroups.add(element.name);
    return true;
  });
}

// While a dialog is open, everything else on the page is inert: out of the keyboard's and
// a screen reader's reach. The dialog on top is the one that stays live.
function updateInertness() {
  const modal = topModal();
  for (const element of document.body.children) {
    element.inert = Boolean(modal) && element !== modal;
  }
}

// What a dialog opened now gives the focus back to: the focused control; while a control's
// request runs (the control disabled, the browser has moved the focus to the page), that
// control; for a control inside a dialog that has closed, what opened that dialog.
function openerOf(focused) {
  let opener = focused && focused !== document.body ? focused : busyControl;
  for (let hops = 0; opener && hops < 4; hops += 1) {
    const dialog = opener.closest ? opener.closest('.modal-backdrop') : null;
    if (!dialog || dialog.classList.contains('is-open')) break;
    opener = modalOpeners.get(dialog.id) || null;
  }
  return opener;
}

function openModal(id) {
  const modal = document.getElementById(id);
  if (!modal) return;
  if (!modal.classList.contains('is-open')) modalOpeners.set(id, openerOf(document.activeElement));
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
  // The focus in the dialog, or lost to the page while one of its controls was busy.
  const active = document.activeElement;
  const hadFocus = modal.contains(active) || !active || active === document.body;
  modal.classList.remove('is-open');
  updateInertness();
  const opener = modalOpeners.get(id);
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

function openRegModal() {
  openModal('modal-reg');
  keepProofReady('reg');
}
function openRecoveryModal() {
  // The address the player typed (or signed in with last on this PC) starts the reset;
  // nothing else is ever put there for them.
  const recovery = document.getElementById('rec-email-input');
  if (recovery && recovery.value.trim() === '') recovery.value = fieldValue('auth-email').trim();
  openModal('modal-recovery');
  if (document.getElementById('rec-step-1').style.display !== 'none') keepProofReady('rec');
}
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
  // Idle, a press sends nothing: said so to assistive technology (never disabled, so the
  // button keeps its place in the Tab order).
  button.setAttribute('aria-disabled', String(!ready));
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
// No address of the service answered at all (the launcher tried each): the player's
// connection, or a block on the way, which a proxy may get around.
const UNREACHABLE_TEXT = 'Не удаётся связаться с сервером аккаунтов. Проверьте подключение к интернету или укажите прокси в настройках.';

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

// One request and its class: { kind: 'accepted' | 'refused' | 'unavailable', reply, message,
// status }; an unavailable one is `unreachable` when nothing answered at all.
async function accountCall(path, body) {
  let answer;
  try {
    answer = await postAccount(path, body);
  } catch (error) {
    return { kind: 'unavailable', reply: null, message: '', unreachable: true };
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
  const classed = (kind) => (kind === 'unavailable'
    ? { kind: kind, reply: null, message: '', status: status }
    : { kind: kind, reply: reply, message: message, status: status });
  if (status >= 400 && status < 500) return classed('refused');
  if (!(status >= 200 && status < 300)) return classed('unavailable');
  if (reply && reply.ok === false) return classed('refused');
  if (STRICT_REQUESTS.includes(path)) {
    if (!isJson) return classed('unavailable');
    if (!reply || reply.ok !== true) return classed('refused');
  }
  return classed('accepted');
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
  const outer = busyControl;
  busyControl = button;
  try {
    await work();
  } finally {
    busyControl = outer;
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

// The texts that say why an account could not be checked, or a request not made.
function uncheckedText(result) {
  return result.unreachable ? UNREACHABLE_TEXT : UNCHECKED_TEXT;
}
function unavailableText(result) {
  return result.unreachable ? UNREACHABLE_TEXT : UNAVAILABLE_TEXT;
}

function openPinStep(result) {
  if (result.kind === 'unavailable') console.log('Local/fallback mode');
  say('pin-message', result.kind === 'unavailable' ? uncheckedText(result) : '');
  document.getElementById('pin-settings').hidden = !result.unreachable;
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
    const result = await accountCall('register', withProof(body, await takeProof('reg')));
    if (result.kind === 'refused') {
      say('reg-message', result.message || 'Не удалось зарегистрироваться');
      keepProofReady('reg');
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
    keepSignInAddress(activeAuthEmail);
    showDashboard(name, username || activeAuthEmail, result.kind === 'unavailable' ? uncheckedText(result) : '');
  });
}

// ---------------------------------------------------------------- the kept sign-in

let currentSession = null;  // { token, username } while signed in with a token

// With "Запомнить меня" and not "Чужой компьютер", the launcher keeps the sign-in for the
// next start; otherwise nothing is kept (and nothing kept from before stays).
function keepSession(token, name) {
  currentSession = token ? { token: token, username: name } : null;
  if (token && isChecked('chk-remember') && !isChecked('chk-stranger')) {
    callBound('saveSession', token, name);
  } else {
    callBound('forgetSession');
  }
}

// The address of the last sign-in on this PC fills the sign-in field at the next start
// (the player's own typing, never anything else); on "Чужой компьютер" it is not kept.
function keepSignInAddress(email) {
  if (email && !isChecked('chk-stranger')) callBound('saveLastSignIn', email);
}

async function restoreSignInAddress() {
  if (typeof window.loadLastSignIn !== 'function') return;
  let kept = '';
  try {
    kept = JSON.parse(await window.loadLastSignIn());
  } catch (error) {
    kept = '';
  }
  const field = document.getElementById('auth-email');
  if (typeof kept !== 'string' || !kept || !field) return;
  // The value to come back to after "Выйти" too; a field the player has typed in
  // meanwhile keeps what they typed.
  field.defaultValue = kept;
  checkAuthInputs();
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
  showDashboard(name, name, result.kind === 'unavailable' ? uncheckedText(result) : '');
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
    const proof = await takeProof('rec');
    const result = await accountCall('send-code', withProof({ email: email, purpose: 'сброса' }, proof));
    if (result.kind !== 'accepted') {
      say('rec-message', result.kind === 'refused' ? result.message || 'Не удалось отправить код' : unavailableText(result));
      keepProofReady('rec');
      return;
    }
    document.getElementById('rec-step-1').style.display = 'none';
    document.getElementById('rec-step-2').style.display = 'block';
    // The pressed button has gone with its step: the focus goes on to the code's field.
    document.getElementById('rec-code-input').focus();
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
      say('rec-message', unavailableText(result));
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

// ---------------------------------------------------------------- the robot check

// A proof of work of the service's own (no third party, no tracking): the service signs a
// challenge; the page finds a nonce such that SHA-256("<challenge>:<nonce>") starts with
// the challenge's number of zero bits, and sends both with register and send-code.

// The solver, written so that it runs in a Web Worker (its source is this function's) or,
// where no worker can start, on the page in slices. SHA-256 of the challenge's full
// 64-byte blocks is computed once; each nonce then costs one or two blocks.
function proofSolver(scope) {
  const K = new Int32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ]);
  const INITIAL = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
  const W = new Int32Array(64);

  // One 64-byte block of `bytes` at `at` into the state `h`.
  function compress(h, bytes, at) {
    for (let i = 0; i < 16; i += 1) {
      const j = at + 4 * i;
      W[i] = (bytes[j] << 24) | (bytes[j + 1] << 16) | (bytes[j + 2] << 8) | bytes[j + 3];
    }
    for (let i = 16; i < 64; i += 1) {
      const a = W[i - 15];
      const b = W[i - 2];
      const s0 = ((a >>> 7) | (a << 25)) ^ ((a >>> 18) | (a << 14)) ^ (a >>> 3);
      const s1 = ((b >>> 17) | (b << 15)) ^ ((b >>> 19) | (b << 13)) ^ (b >>> 10);
      W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0;
    }
    let a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (let i = 0; i < 64; i += 1) {
      const s1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const t1 = (k + s1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) | 0;
      const s0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const t2 = (s0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
    }
    h[0] = (h[0] + a) | 0; h[1] = (h[1] + b) | 0; h[2] = (h[2] + c) | 0; h[3] = (h[3] + d) | 0;
    h[4] = (h[4] + e) | 0; h[5] = (h[5] + f) | 0; h[6] = (h[6] + g) | 0; h[7] = (h[7] + k) | 0;
  }

  // The first nonce in [start, start + count) that solves `challenge` (ASCII), or -1.
  scope.solveRange = function (challenge, difficulty, start, count) {
    const prefix = new Uint8Array(challenge.length + 1);
    for (let i = 0; i < challenge.length; i += 1) prefix[i] = challenge.charCodeAt(i) & 0x7f;
    prefix[challenge.length] = 0x3a;  // ':'
    const whole = Math.floor(prefix.length / 64) * 64;
    const middle = new Int32Array(INITIAL);
    for (let at = 0; at < whole; at += 64) compress(middle, prefix, at);
    const tail = prefix.length - whole;
    const buffer = new Uint8Array(128);
    buffer.set(prefix.subarray(whole));
    const state = new Int32Array(8);
    for (let nonce = start; nonce < start + count; nonce += 1) {
      const digits = String(nonce);
      let length = tail;
      for (let i = 0; i < digits.length; i += 1) buffer[length++] = digits.charCodeAt(i);
      const bits = (prefix.length + digits.length) * 8;
      buffer[length++] = 0x80;
      const end = length + 8 <= 64 ? 64 : 128;
      buffer.fill(0, length, end - 4);
      buffer[end - 4] = bits >>> 24; buffer[end - 3] = (bits >>> 16) & 255;
      buffer[end - 2] = (bits >>> 8) & 255; buffer[end - 1] = bits & 255;
      state.set(middle);
      compress(state, buffer, 0);
      if (end === 128) compress(state, buffer, 64);
      if (difficulty === 0 || (state[0] >>> (32 - difficulty)) === 0) return nonce;
    }
    return -1;
  };
}

const PROOF_SLICE = 20000;       // nonces per slice when solving on the page itself
// A challenge lives as long as the service says (five minutes): a newer one is taken after
// four fifths of that, and after four minutes at most.
const PROOF_FRESH_MS = 4 * 60000;
const proofs = {};  // per form ('reg', 'rec'): { promise, at, freshFor, generation }, until taken
const latestProof = {};  // per form: the newest proof's number, whose state the badge shows
let proofGeneration = 0;

// Solves in a worker when one can start, else on the page a slice at a time.
function solveProof(challenge, difficulty) {
  return new Promise(function (resolve) {
    try {
      const source = proofSolver.toString() + '\nproofSolver(self);\n' +
        'self.onmessage = function (event) { self.postMessage(self.solveRange(event.data[0], event.data[1], 0, Number.MAX_SAFE_INTEGER)); };';
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      const worker = new Worker(url);
      worker.onmessage = function (event) { worker.terminate(); URL.revokeObjectURL(url); resolve(event.data); };
      worker.onerror = function (event) {
        event.preventDefault();
        worker.terminate();
        URL.revokeObjectURL(url);
        solveOnPage(challenge, difficulty, resolve);
      };
      worker.postMessage([challenge, difficulty]);
    } catch (error) {
      solveOnPage(challenge, difficulty, resolve);
    }
  });
}

function solveOnPage(challenge, difficulty, resolve) {
  const solver = {};
  proofSolver(solver);
  let start = 0;
  (function slice() {
    const found = solver.solveRange(challenge, difficulty, start, PROOF_SLICE);
    if (found >= 0) return resolve(found);
    start += PROOF_SLICE;
    setTimeout(slice, 0);
  })();
}

// The registration form's badge: "проверка…" while solving, ticked when found.
function showRobotCheck(state) {
  const box = document.getElementById('robot-check');
  const status = document.getElementById('robot-status');
  if (!box || !status) return;
  box.checked = state === 'solved';
  status.textContent = state === 'solving' ? 'проверка…' : state === 'solved' ? 'проверка пройдена' : '';
  status.classList.toggle('is-done', state === 'solved');
}

// Starts a new proof for `form`: a challenge from the service, then its solution. The
// promise gives { challenge, nonce }, or null without a challenge (the service unavailable
// or not asking), when the request goes without one as it always has.
function startProof(form) {
  const generation = ++proofGeneration;
  latestProof[form] = generation;
  if (form === 'reg') showRobotCheck('solving');
  const promise = accountCall('challenge', {}).then(async function (result) {
    const reply = result.kind === 'accepted' ? result.reply : null;
    const challenge = reply && typeof reply.challenge === 'string' && /^[\x21-\x7e]{1,200}$/.test(reply.challenge) ? reply.challenge : '';
    const difficulty = reply && Number.isInteger(reply.difficulty) && reply.difficulty >= 0 && reply.difficulty <= 32 ? reply.difficulty : -1;
    const seconds = reply && Number.isFinite(reply.seconds) && reply.seconds > 0 ? reply.seconds : 300;
    if (proofs[form] && proofs[form].generation === generation) {
      proofs[form].freshFor = Math.min(PROOF_FRESH_MS, seconds * 800);
    }
    const proof = challenge && difficulty >= 0
      ? { challenge: challenge, nonce: String(await solveProof(challenge, difficulty)) } : null;
    if (form === 'reg' && latestProof[form] === generation) showRobotCheck(proof ? 'solved' : 'none');
    return proof;
  });
  proofs[form] = { promise: promise, at: Date.now(), freshFor: PROOF_FRESH_MS, generation: generation };
  return promise;
}

function proofIsFresh(form) {
  return Boolean(proofs[form]) && Date.now() - proofs[form].at < proofs[form].freshFor;
}

// When a form that needs a proof opens (or after a try used one): found before the player
// presses the button, usually.
function keepProofReady(form) {
  if (!proofIsFresh(form)) startProof(form);
}

// The proof to send now (waited for if still being found); it is used up by the request.
async function takeProof(form) {
  const promise = proofIsFresh(form) ? proofs[form].promise : startProof(form);
  delete proofs[form];
  return promise;
}

function withProof(body, proof) {
  return proof ? Object.assign({}, body, { challenge: proof.challenge, nonce: proof.nonce }) : body;
}

// ---------------------------------------------------------------- dashboard and play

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
  if (button.disabled) return;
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

// From the code step when nothing answered: the settings (the proxy) instead.
function openSettingsFromPin() {
  closeModal('modal-pin');
  openSettingsModal();
}

// ---------------------------------------------------------------- proxy

function proxyAvailable() {
  return typeof window.getProxy === 'function' && typeof window.saveProxy === 'function';
}

// The address and the sign-in only for a proxy the player names.
function showProxyFields() {
  const named = fieldValue('set-proxy-mode') === 'named';
  document.getElementById('set-proxy-address').disabled = !named;
  document.getElementById('set-proxy-login').hidden = !named;
}

async function loadProxyIntoModal() {
  const proxy = JSON.parse(await window.getProxy());
  const named = proxy.proxy !== 'system' && proxy.proxy !== 'none';
  document.getElementById('set-proxy-mode').value = named ? 'named' : proxy.proxy;
  document.getElementById('set-proxy-address').value = named ? proxy.proxy : '';
  document.getElementById('set-proxy-user').value = proxy.user || '';
  // The kept password never comes back to the page: an empty field keeps it.
  const password = document.getElementById('set-proxy-password');
  password.value = '';
  password.placeholder = proxy.hasPassword ? 'Пароль сохранён' : 'Пароль';
  say('set-proxy-status', proxy.forThisRun ? 'Сейчас действует прокси из командной строки' : '');
  showProxyFields();
}

// Saves the proxy; true when it was taken (its message shown otherwise).
async function saveProxyFromModal() {
  const mode = fieldValue('set-proxy-mode');
  const record = { proxy: mode === 'named' ? fieldValue('set-proxy-address').trim() : mode };
  if (mode === 'named') {
    record.user = fieldValue('set-proxy-user').trim();
    const password = fieldValue('set-proxy-password');
    if (password) record.password = password;
  }
  const status = document.getElementById('set-proxy-status');
  try {
    const answer = JSON.parse(await window.saveProxy(JSON.stringify(record)));
    status.className = answer.ok ? 'set-status' : 'set-status is-invalid';
    status.textContent = answer.ok ? '' : String(answer.message || 'Не удалось сохранить настройки прокси');
    if (answer.ok) await loadProxyIntoModal();
    return answer.ok === true;
  } catch (error) {
    status.className = 'set-status is-invalid';
    status.textContent = 'Не удалось сохранить настройки прокси';
    return false;
  }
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
  document.getElementById('set-proxy').hidden = !proxyAvailable();
  openModal('modal-settings');
  if (proxyAvailable()) {
    try {
      await loadProxyIntoModal();
    } catch (error) {
      say('set-proxy-status', 'Не удалось прочитать настройки прокси');
    }
  }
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
  // The proxy first, on its own: it must be savable while nothing else can be.
  if (proxyAvailable() && !(await saveProxyFromModal())) return;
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
  callBound('openUrl', link.href);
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
  restoreSignInAddress();
  restoreSession();
});
window.addEventListener('resize', fitPageToWindow);
document.addEventListener('keydown', handleKeyboard);
