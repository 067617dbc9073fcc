// The sign-in screen and the account flows: the wallpapers, the sign-in fields, the calls
// to the account service (through the launcher), the kept sign-in and signing out.
'use strict';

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
  stopWaiting('');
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
