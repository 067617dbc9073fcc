// The page for a player with a screen reader or weak eyes: axe-core (WCAG 2.0/2.1, A and AA)
// on every state a player meets, and what axe cannot judge fully: dialogs that are real
// modal dialogs, names in words for the icon-only controls, and polite status messages.
import AxeBuilder from '@axe-core/playwright';
import { test, expect, openPage, profile, typeSignIn } from './page_fixture.mjs';

const WCAG = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The launcher's bound functions, answering as a launcher with a game would.
async function launcherStandIns(page) {
  await page.addInitScript(() => {
    for (const name of ['dragWindow', 'toggleMaximize', 'minimizeWindow', 'closeWindow']) {
      window[name] = () => Promise.resolve(null);
    }
    window.playGame = () => Promise.resolve('gta_not_found');
    window.getSettings = () => Promise.resolve(JSON.stringify({
      gtaPath: 'C:\\Games\\GTA V', isValid: true, playerName: 'Иван', serverIp: '192.0.2.7:22005' }));
    window.saveSettings = () => Promise.resolve(true);
    window.selectGtaFolder = () => Promise.resolve('');
    // A proxy the player named, with a sign-in: every one of its fields shows.
    window.getProxy = () => Promise.resolve(JSON.stringify({ proxy: 'socks5://127.0.0.1:1080', user: 'player', hasPassword: true, forThisRun: false }));
    window.saveProxy = () => Promise.resolve('{"ok":true}');
    // The account service: the sign-in is refused with a message, the rest is accepted.
    window.accountRequest = (path) => Promise.resolve(JSON.stringify(path.endsWith('/login')
      ? { status: 403, body: '{"ok":false,"message":"Неверный email или пароль"}' }
      : { status: 200, body: '{"ok":true}' }));
  });
}

async function showDashboard(page) {
  await page.evaluate(() => {
    document.getElementById('auth-screen').style.display = 'none';
    document.getElementById('dashboard-screen').style.display = 'flex';
  });
}

// Each state a player meets, reached as the page reaches it.
const STATES = [
  ['the sign-in screen', async () => {}],
  ['registration', (page) => page.evaluate(() => openRegModal())],
  ['the code step', (page) => page.evaluate(() => { openModal('modal-pin'); startPinTimer(); })],
  ['recovery, first step', (page) => page.evaluate(() => openRecoveryModal())],
  ['recovery, second step', async (page) => {
    await page.evaluate(() => openRecoveryModal());
    await page.locator('#rec-email-input').fill('ivan@mivo.example');
    await page.evaluate(() => handleRecoverySend());
    await expect(page.locator('#rec-step-2')).toBeVisible();
  }],
  ['the old players\' help', (page) => page.evaluate(() => openOldPlayersInfo())],
  ['a refused sign-in', async (page) => {
    await typeSignIn(page);
    await page.evaluate(() => doAuthLogin());
    await expect(page.locator('#auth-message')).toHaveText('Неверный email или пароль');
  }],
  ['the dashboard, the account unchecked', async (page) => {
    await page.evaluate(() => showDashboard('Иван', 'Иван', UNCHECKED_TEXT));
    await expect(page.locator('#dash-account-notice')).not.toBeEmpty();
  }],
  ['the dashboard', showDashboard],
  ['settings', async (page) => {
    await showDashboard(page);
    await page.evaluate(() => openSettingsModal());
    await expect(page.locator('#set-gta-status')).toHaveText(/GTA5\.exe найден/);
  }],
  ['the dashboard in maintenance, waiting to play', async (page) => {
    await showDashboard(page);
    await page.evaluate(() => mivoStatus({ online: 0, slots: 200, maintenance: { until: Date.now() + 3600000, message: 'Обновляем карту' } }));
    await page.evaluate(() => handlePlayClick());
    await expect(page.locator('#server-notice')).toBeVisible();
    await expect(page.locator('#dash-play-label')).toHaveText('Отменить ожидание');
  }],
  ['the dashboard, the server full', async (page) => {
    await showDashboard(page);
    await page.evaluate(() => mivoStatus({ online: 200, slots: 200, maintenance: null }));
    await expect(page.locator('#server-notice-title')).toHaveText('Сервер заполнен');
  }],
  ['the dashboard with news', async (page) => {
    await showDashboard(page);
    await page.evaluate(() => mivoNews('<feed xmlns="http://www.w3.org/2005/Atom"><entry><id>1</id><title>Турнир</title>' +
      '<updated>2026-12-18T09:00:00Z</updated><link href="https://news.example/cup"/><summary>В субботу</summary></entry>' +
      '<entry><id>2</id><title>Патч</title><updated>2026-12-17T09:00:00Z</updated></entry></feed>'));
    await expect(page.locator('#news-panel')).toBeVisible();
  }],
  ['the update notice', (page) => page.evaluate(() => window.mivoUpdate({ state: 'ready', version: '1.4.0' }))],
  ['the notice after Play', async (page) => {
    await showDashboard(page);
    await page.evaluate(() => handlePlayClick());
    await page.clock.runFor(3000);
    await page.evaluate(() => closeModal('modal-settings'));
    await expect(page.locator('#dash-prog-status')).toHaveText(/Игра не найдена/);
  }],
];

for (const [name, reach] of STATES) {
  test(`axe finds nothing serious in ${name}`, async ({ page, pageErrors }) => {
    await launcherStandIns(page);
    await openPage(page, { clock: true });
    await reach(page);
    await page.clock.runFor(500);  // transitions done
    await page.clock.resume();  // axe waits on timers of its own
    const results = await new AxeBuilder({ page }).withTags(WCAG).analyze();
    const serious = results.violations
      .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
      .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
    expect(serious).toEqual([]);
  });
}

// What axe cannot fully judge, state by state.
const DIALOGS = [
  ['modal-reg', 'Регистрация', (page) => page.evaluate(() => openRegModal())],
  ['modal-pin', 'Подтвердите вход', (page) => page.evaluate(() => openModal('modal-pin'))],
  ['modal-recovery', 'Сброс пароля', (page) => page.evaluate(() => openRecoveryModal())],
  ['modal-info', `Вход через ${profile.accountName}`, (page) => page.evaluate(() => openOldPlayersInfo())],
  ['modal-settings', 'Настройки', async (page) => { await showDashboard(page); await page.evaluate(() => openSettingsModal()); }],
];

// The names of the buttons and dialogs in Chromium's accessibility tree, as a screen reader
// gets it.
async function exposedNames(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  return nodes.filter((node) => !node.ignored && ['button', 'dialog'].includes(node.role?.value))
    .map((node) => node.name?.value);
}

test('each dialog is a named modal dialog, and the screen behind it is out of reach', async ({ page, pageErrors }) => {
  await launcherStandIns(page);
  await openPage(page);
  for (const [id, heading, open] of DIALOGS) {
    await open(page);
    const dialog = page.getByRole('dialog', { name: heading });
    await expect(dialog, id).toHaveCount(1);
    await expect(dialog, id).toHaveAttribute('aria-modal', 'true');
    // Only the dialog is left to the keyboard and a screen reader.
    const reachable = await page.evaluate((open) => Array.from(document.body.children)
      .filter((element) => !element.inert && element.tagName !== 'SCRIPT').map((element) => element.id), id);
    expect(reachable, id).toEqual([id]);
    // Out of the keyboard's reach, and out of the tree a screen reader reads.
    expect(await page.evaluate(() => {
      const minimise = document.querySelector('.win-btn[onclick="winMin()"]');
      minimise.focus();
      return document.activeElement === minimise;
    }), id).toBe(false);
    expect(await exposedNames(page), id).not.toContain('Свернуть');
    // (Chromium hands the heading's shown letter case, upper case here, to the reader.)
    expect((await exposedNames(page)).map((name) => name.toLowerCase()), id).toContain(heading.toLowerCase());
    await page.evaluate((open) => closeModal(open), id);
    await expect(page.getByRole('dialog'), id).toHaveCount(0);
    expect(await page.evaluate(() => Array.from(document.body.children).some((element) => element.inert)), id).toBe(false);
  }
});

test('icon-only controls have names in words, kept in step with their state', async ({ page, pageErrors }) => {
  await launcherStandIns(page);
  await openPage(page);
  for (const name of ['Настройки', 'Свернуть', 'Развернуть', 'Закрыть']) {
    await expect(page.locator('#auth-screen').getByRole('button', { name, exact: true })).toHaveCount(1);
  }
  const eye = page.locator('.toggle-pass-btn');
  await expect(eye).toHaveAccessibleName('Показать пароль');
  await eye.click();
  await expect(page.locator('#auth-pass')).toHaveAttribute('type', 'text');
  await expect(eye).toHaveAccessibleName('Скрыть пароль');
  await eye.click();
  await expect(eye).toHaveAccessibleName('Показать пароль');

  await page.evaluate(() => openRegModal());
  await expect(page.locator('#modal-reg .modal-close')).toHaveAccessibleName('Закрыть');
  await expect(page.getByLabel('Дата рождения')).toHaveCount(1);
  await expect(page.getByLabel('Пол', { exact: true })).toHaveCount(1);
  await page.evaluate(() => { closeModal('modal-reg'); openModal('modal-pin'); });
  for (let digit = 1; digit <= 6; digit += 1) {
    await expect(page.getByLabel(`Цифра ${digit} из 6`)).toHaveCount(1);
  }
  await page.evaluate(() => closeModal('modal-pin'));

  await showDashboard(page);
  for (const name of ['Настройки', 'Свернуть', 'Развернуть', 'Закрыть']) {
    await expect(page.locator('#dashboard-screen').getByRole('button', { name, exact: true })).toHaveCount(1);
  }
  expect(await page.evaluate(() => document.documentElement.lang)).toBe('ru');
});

test('status messages are announced politely; the online counter is not', async ({ page, pageErrors }) => {
  await launcherStandIns(page);
  await openPage(page, { clock: true });
  const politeRegion = (selector) => page.evaluate((wanted) => {
    const region = document.querySelector(wanted).closest('[aria-live], [role=status]');
    if (!region) return null;
    return region.getAttribute('aria-live') || (region.getAttribute('role') === 'status' ? 'polite' : null);
  }, selector);
  expect(await politeRegion('#dash-prog-status')).toBe('polite');
  expect(await politeRegion('#set-gta-status')).toBe('polite');
  expect(await politeRegion('#online-counter')).toBe(null);
  for (const message of ['#auth-message', '#reg-message', '#pin-message', '#rec-message', '#dash-account-notice']) {
    expect(await politeRegion(message), message).toBe('polite');
  }

  // The notice after Play settles once: busy while the launcher starts the game, then
  // announced with its answer.
  await showDashboard(page);
  await page.evaluate(() => {
    window.playGame = () => new Promise((resolve) => { window.__settlePlay = () => resolve('gta_not_found'); });
    handlePlayClick();
  });
  await page.clock.runFor(500);
  await expect(page.locator('#dash-progress-box')).toHaveAttribute('aria-busy', 'true');
  await page.evaluate(() => window.__settlePlay());
  await expect(page.locator('#dash-progress-box')).toHaveAttribute('aria-busy', 'false');
  await expect(page.locator('#dash-prog-status')).toHaveText(/Игра не найдена/);
});
