// The dashboard: Play and the launcher's answer to it, the online counter,
// the header and the settings dialog, with stand-ins for the launcher's bound functions.
import { test, expect, openPage, profile } from './page_fixture.mjs';

const slots = profile.server.capacity;

// Stand-ins that record their calls and answer from window.__answers.
async function launcherStandIns(page, answers) {
  await page.addInitScript((initial) => {
    window.__calls = [];
    window.__answers = initial;
    const bound = (name, answer) => (...args) => {
      window.__calls.push([name, ...args]);
      return answer(...args);
    };
    for (const name of ['dragWindow', 'toggleMaximize', 'minimizeWindow', 'closeWindow']) {
      window[name] = bound(name, () => Promise.resolve(null));
    }
    // 'held': answered when the test calls window.__settlePlay(word).
    window.playGame = bound('playGame', () => {
      if (window.__answers.play === 'reject') return Promise.reject('boom');
      if (window.__answers.play === 'held') return new Promise((resolve) => { window.__settlePlay = resolve; });
      return Promise.resolve(window.__answers.play);
    });
    window.getSettings = bound('getSettings', () => Promise.resolve(JSON.stringify(window.__answers.settings)));
    window.saveSettings = bound('saveSettings', (text) => {
      if (window.__answers.saveFails) return Promise.resolve(false);
      const record = JSON.parse(text);
      window.__answers.settings = { gtaPath: record.gtaPath, isValid: record.gtaPath === 'D:\\Games\\GTA V',
        playerName: record.playerName, serverIp: record.serverIp || '192.0.2.10:22005' };
      return Promise.resolve(true);
    });
    window.selectGtaFolder = bound('selectGtaFolder', () => Promise.resolve(window.__answers.folder));
    window.openLogFolder = bound('openLogFolder', () => Promise.resolve(true));
  }, answers);
}

const calls = (page, name) => page.evaluate((wanted) => window.__calls.filter((call) => call[0] === wanted), name);

async function showDashboard(page) {
  await page.evaluate(() => {
    document.getElementById('auth-screen').style.display = 'none';
    document.getElementById('dashboard-screen').style.display = 'flex';
  });
}

const texts = (page) => page.evaluate(() => ({
  status: document.getElementById('dash-prog-status').textContent,
  speed: document.getElementById('dash-prog-speed').textContent,
  width: document.getElementById('dash-prog-fill').style.width,
  disabled: document.getElementById('dash-play-btn').disabled,
  opacity: document.getElementById('dash-play-btn').style.opacity,
}));

const SETTINGS = { gtaPath: 'C:\\Nowhere', isValid: false, playerName: 'Иван', serverIp: '192.0.2.7:22005' };

test('the dashboard is laid out under a header that covers the drag region', async ({ page, pageErrors }) => {
  await launcherStandIns(page, { play: 'ok', settings: SETTINGS });
  await openPage(page);
  await showDashboard(page);
  expect(await page.locator('.dash-header').boundingBox()).toEqual({ x: 0, y: 0, width: 1024, height: 64 });
  expect((await page.locator('.dash-server-card').boundingBox()).width).toBe(580);
  expect(await page.locator('.dash-hero-area').evaluate((el) => /data:image\/(jpeg|png)/.test(getComputedStyle(el).backgroundImage))).toBe(true);
  // The hero is as large as its picture: shown at 1:1, not stretched.
  expect(await page.locator('.dash-hero-area').boundingBox()).toEqual({ x: 0, y: 64, width: 1024, height: 597 });
  await page.mouse.move(500, 20);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.dblclick(500, 20);
  expect(await calls(page, 'dragWindow')).toEqual([]);
  expect(await calls(page, 'toggleMaximize')).toEqual([]);
  await page.locator('.dash-header').getByTitle('Свернуть').click();
  expect(await calls(page, 'minimizeWindow')).toEqual([['minimizeWindow']]);
  // No number is made up: a dash until the launcher's first count.
  await expect(page.locator('.server-online-pill')).toHaveText(`— / ${slots} игроков`);
  // What the online poller evaluates in the page.
  await page.evaluate("if (document.getElementById('online-counter')) { document.getElementById('online-counter').innerText = '1500'; }");
  await expect(page.locator('.server-online-pill')).toHaveText(`1500 / ${slots} игроков`);
  // A failed fetch: a dash again, never 0.
  await page.evaluate("if (document.getElementById('online-counter')) { document.getElementById('online-counter').innerText = '\\u2014'; }");
  await expect(page.locator('.server-online-pill')).toHaveText(`— / ${slots} игроков`);
  expect(pageErrors).toEqual([]);
});

test('Play asks the launcher at once; the box says the game is starting until the answer comes', async ({ page, pageErrors }) => {
  await launcherStandIns(page, { play: 'held', settings: SETTINGS });
  await openPage(page, { clock: true });
  await showDashboard(page);
  await page.locator('#dash-play-btn').click();
  // No wait before the call, and nothing made up while it runs: no share, speed or size.
  expect(await calls(page, 'playGame')).toEqual([['playGame']]);
  await expect(page.locator('#dash-progress-box')).toBeVisible();
  expect(await texts(page)).toEqual({ status: 'Запуск игры…', speed: '', width: '0%', disabled: true, opacity: '0.6' });
  await expect(page.locator('#dash-prog-fill')).toHaveClass(/is-running/);
  await expect(page.locator('#dash-progress-box')).toHaveAttribute('aria-busy', 'true');
  await page.locator('#dash-play-btn').click({ force: true });  // disabled: nothing happens
  await page.clock.runFor(10000);  // however long the launcher takes, the box stays as it is
  expect(await calls(page, 'playGame')).toHaveLength(1);
  expect((await texts(page)).status).toBe('Запуск игры…');

  await page.evaluate(() => window.__settlePlay('ok'));
  await expect(page.locator('#dash-progress-box')).toHaveAttribute('aria-busy', 'false');
  expect(await texts(page)).toEqual({ status: 'Все файлы актуальны. Запуск игры!', speed: 'Готово к игре',
    width: '100%', disabled: false, opacity: '1' });
  await expect(page.locator('#dash-prog-fill')).not.toHaveClass(/is-running/);
  expect(await page.locator('#dash-progress-box').textContent()).not.toMatch(/%|МБ|ГБ/);
  expect(pageErrors).toEqual([]);
});

test('the launcher\'s answer to Play is shown, and a missing game opens the settings', async ({ page }) => {
  const cases = [
    ['ok', 'Все файлы актуальны. Запуск игры!', 'Готово к игре', false],
    ['gta_not_found', 'Игра не найдена — укажите папку GTA V в настройках', 'Запуск отменён', true],
    ['launch_failed', 'Не удалось запустить клиент RAGE Multiplayer', 'Лаунчер должен лежать в папке клиента', false],
    ['reject', 'Не удалось запустить клиент RAGE Multiplayer', 'Лаунчер должен лежать в папке клиента', false],
    ['something new', 'Не удалось запустить клиент RAGE Multiplayer', 'Лаунчер должен лежать в папке клиента', false],
  ];
  for (const [play, status, speed, settingsOpen] of cases) {
    await launcherStandIns(page, { play, settings: SETTINGS });
    await openPage(page, { clock: true });
    await showDashboard(page);
    await page.locator('#dash-play-btn').click();
    await expect(page.locator('#dash-prog-status'), play).toHaveText(status);
    await expect(page.locator('#dash-prog-speed'), play).toHaveText(speed);
    await expect(page.locator('#dash-play-btn'), play).toBeEnabled();
    await expect(page.locator('#modal-settings'), play).toBeVisible({ visible: settingsOpen });
  }
});

test('without the launcher Play ends as usual and the settings say where they work', async ({ page, pageErrors }) => {
  await openPage(page, { clock: true });
  await showDashboard(page);
  await page.locator('#dash-play-btn').click();
  await page.clock.runFor(2000);
  await expect(page.locator('#dash-prog-status')).toHaveText('Все файлы актуальны. Запуск игры!');
  await page.locator('#dashboard-screen').getByTitle('Настройки').click();
  await expect(page.locator('#modal-settings')).toBeVisible();
  await expect(page.locator('#set-unavailable')).toHaveText('Настройки доступны только в лаунчере.');
  await expect(page.locator('#set-save')).toBeDisabled();
  await expect(page.locator('#set-browse')).toBeDisabled();
  await expect(page.locator('#set-log-folder')).toBeHidden();
  expect(pageErrors).toEqual([]);
});

test('the settings dialog loads, browses, saves and re-reads the launcher\'s settings', async ({ page, pageErrors }) => {
  await launcherStandIns(page, { play: 'ok', settings: SETTINGS, folder: 'D:\\Games\\GTA V' });
  await openPage(page);
  await showDashboard(page);
  await page.locator('#dashboard-screen').getByTitle('Настройки').click();
  await expect(page.locator('#set-gta-path')).toHaveValue('C:\\Nowhere');
  await expect(page.locator('#set-player-name')).toHaveValue('Иван');
  await expect(page.locator('#set-server-ip')).toHaveValue('192.0.2.7:22005');
  await expect(page.locator('#set-gta-status')).toHaveText('GTA5.exe в этой папке не найден');
  await expect(page.locator('#set-unavailable')).toBeHidden();

  await page.locator('#set-browse').click();
  await expect(page.locator('#set-gta-path')).toHaveValue('D:\\Games\\GTA V');
  await page.locator('#set-server-ip').fill('');
  await page.locator('#set-save').click();
  await expect(page.locator('#set-gta-status')).toHaveText('GTA5.exe найден — игра готова к запуску');
  await expect(page.locator('#set-server-ip')).toHaveValue('192.0.2.10:22005');  // re-read after saving
  expect(await calls(page, 'saveSettings')).toEqual([['saveSettings',
    JSON.stringify({ gtaPath: 'D:\\Games\\GTA V', playerName: 'Иван', serverIp: '' })]]);

  // A cancelled picker leaves the field; each opening reads the settings afresh.
  await page.evaluate(() => { window.__answers.folder = ''; });
  await page.locator('#set-browse').click();
  await expect(page.locator('#set-gta-path')).toHaveValue('D:\\Games\\GTA V');
  await page.locator('#modal-settings .modal-close').click();
  await page.locator('#dashboard-screen').getByTitle('Настройки').click();
  expect(await calls(page, 'getSettings')).toHaveLength(3);

  // The log's folder, for a player whom support asks for the log.
  await page.getByRole('button', { name: 'Открыть папку журнала' }).click();
  expect(await calls(page, 'openLogFolder')).toEqual([['openLogFolder']]);
  expect(pageErrors).toEqual([]);
});

test('a settings file that could not be written is reported and the dialog keeps the values', async ({ page, pageErrors }) => {
  await launcherStandIns(page, { play: 'ok', settings: SETTINGS, saveFails: true });
  await openPage(page);
  await showDashboard(page);
  await page.locator('#dashboard-screen').getByTitle('Настройки').click();
  await expect(page.locator('#set-player-name')).toHaveValue('Иван');
  await page.locator('#set-player-name').fill('Пётр');
  await page.locator('#set-save').click();
  await expect(page.locator('#set-gta-status')).toHaveText(
    'Не удалось сохранить настройки: папка лаунчера недоступна для записи');
  await expect(page.locator('#set-gta-status')).toHaveClass(/is-invalid/);
  await expect(page.locator('#modal-settings')).toBeVisible();
  await expect(page.locator('#set-player-name')).toHaveValue('Пётр');
  expect(await calls(page, 'getSettings')).toHaveLength(1);  // not re-read over the typed values
  expect(pageErrors).toEqual([]);
});
