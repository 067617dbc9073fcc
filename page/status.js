// The server's live state on the dashboard: players online out of its slots, a
// maintenance notice with the time left in the player's own time, a full server, and
// waiting to play: Play starts the game on its own once the server opens.
'use strict';

const PLAY_LABEL = 'Играть';
const PLAY_WHEN_OPEN_LABEL = 'Играть, когда сервер откроется';
const CANCEL_WAITING_LABEL = 'Отменить ожидание';

let serverStatus = null;    // the last status the launcher handed over; null: none (yet)
let waitingToPlay = false;  // Play was pressed while the server was closed or full
let noticeTimer = null;     // the time left, kept current while a maintenance has an end

// Maintenance is on while the document names one whose end (if it has one) is still to come.
function maintenanceOn(status, now) {
  const maintenance = status && status.maintenance;
  if (!maintenance) return false;
  return typeof maintenance.until !== 'number' || maintenance.until > now;
}

function serverFull(status) {
  return Boolean(status) && typeof status.slots === 'number' && status.online >= status.slots;
}

// Open: a status says so. Without one (the status host unreachable) nothing is known, and
// Play does what it always did.
function serverClosedNow() {
  return Boolean(serverStatus) && (maintenanceOn(serverStatus, Date.now()) || serverFull(serverStatus));
}

// "до 18:00", or with the day when it is not today, in the player's own time.
function endText(until) {
  const end = new Date(until);
  const today = new Date();
  const time = end.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
  if (end.toDateString() === today.toDateString()) return 'до ' + time;
  return 'до ' + end.toLocaleDateString('ru-RU', { day: 'numeric', month: 'long' }) + ', ' + time;
}

function leftText(milliseconds) {
  const minutes = Math.ceil(milliseconds / 60000);
  if (minutes <= 1) return 'Осталось меньше минуты';
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (!hours) return 'Осталось ' + rest + ' мин';
  return 'Осталось ' + hours + ' ч ' + String(rest).padStart(2, '0') + ' мин';
}

function showPlayLabel() {
  const label = document.getElementById('dash-play-label');
  if (!label) return;
  label.textContent = waitingToPlay ? CANCEL_WAITING_LABEL : serverClosedNow() ? PLAY_WHEN_OPEN_LABEL : PLAY_LABEL;
}

// The card as the status says: slots (the profile's capacity until a document names them),
// the notice, and Play's label. Called for each status and while a maintenance runs out.
function showServerStatus() {
  const now = Date.now();
  const status = serverStatus;
  const slots = document.getElementById('server-slots');
  if (slots && status && typeof status.slots === 'number') slots.textContent = String(status.slots);
  const notice = document.getElementById('server-notice');
  const title = document.getElementById('server-notice-title');
  const left = document.getElementById('server-notice-left');
  const text = document.getElementById('server-notice-text');
  clearTimeout(noticeTimer);
  noticeTimer = null;
  if (maintenanceOn(status, now)) {
    const until = status.maintenance.until;
    const ends = typeof until === 'number';
    const titleText = 'Технические работы' + (ends ? ' ' + endText(until) : '');
    if (title.textContent !== titleText) title.textContent = titleText;
    left.textContent = ends ? leftText(until - now) : '';
    text.textContent = String(status.maintenance.message || '');
    notice.dataset.kind = 'maintenance';
    notice.hidden = false;
    // Again when the minutes left change (at the end, the last time).
    if (ends) noticeTimer = setTimeout(maintenanceTick, ((until - now - 1) % 60000) + 5);
  } else if (serverFull(status)) {
    if (title.textContent !== 'Сервер заполнен') title.textContent = 'Сервер заполнен';
    left.textContent = '';
    text.textContent = 'Свободных мест нет. Нажмите «Играть, когда сервер откроется» — игра запустится, как только место освободится.';
    notice.dataset.kind = 'full';
    notice.hidden = false;
  } else {
    notice.hidden = true;
    title.textContent = '';
  }
  const pill = document.getElementById('server-online-pill');
  if (pill) pill.classList.toggle('is-closed', serverClosedNow());
  showPlayLabel();
}

function maintenanceTick() {
  showServerStatus();
  if (waitingToPlay && !serverClosedNow()) playOnceOpen();
}

// Told by the launcher after each fetch of the status host: {online, slots, maintenance:
// {until (ms since the epoch, or null), message}}, or null when there was no status. A
// plain browser never calls it, and the card keeps the profile's texts.
window.mivoStatus = function (status) {
  serverStatus = status && typeof status === 'object' && typeof status.online === 'number' ? status : null;
  showServerStatus();
  if (waitingToPlay && serverStatus && !serverClosedNow()) playOnceOpen();
};

function beginWaiting() {
  waitingToPlay = true;
  const box = document.getElementById('dash-progress-box');
  box.style.display = 'block';
  box.setAttribute('aria-busy', 'false');
  document.getElementById('dash-prog-fill').style.width = '0%';
  setProgress('Игра запустится сама, когда сервер откроется', 'Ожидание');
  showPlayLabel();
}

// Cancelled by the player (Play again) or by signing out: nothing starts later.
function stopWaiting(said) {
  if (!waitingToPlay) return;
  waitingToPlay = false;
  if (said) setProgress(said, '');
  showPlayLabel();
}

// The server opened (or a slot freed) while the player waited: the game starts, and the
// player, maybe in another window, is told.
function playOnceOpen() {
  waitingToPlay = false;
  showPlayLabel();
  callBound('notifyPlayer');
  handlePlayClick();
}

// Play's first word: true when it was about waiting (begun or cancelled), and nothing is
// to start now.
function playWaitsForServer() {
  if (waitingToPlay) {
    stopWaiting('Ожидание отменено');
    return true;
  }
  if (serverClosedNow()) {
    beginWaiting();
    return true;
  }
  return false;
}
