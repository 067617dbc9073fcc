// The settings dialog: the game folder, player name and server, the proxy, and the log
// folder.
'use strict';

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
  document.getElementById('set-report').hidden = typeof window.saveSupportReport !== 'function';
  showCrashReportingSetting();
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

function showLogFolder() {
  if (typeof window.openLogFolder !== 'function') return;
  window.openLogFolder().catch(() => {});
}
