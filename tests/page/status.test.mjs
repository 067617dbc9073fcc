// The server's live state on the dashboard, as the launcher hands it over (mivoStatus):
// online out of slots, maintenance with the time left in the player's own time, a full
// server, and waiting to play. Screenshots of the card in each state are kept.
import { join } from 'node:path';
import { mkdirSync } from 'node:fs';
import { test, expect, bindRecorders, calls, openPage, profile } from './page_fixture.mjs';

const shots = join(process.env.MIVO_PAGE_TEST_OUTPUT || 'test-results', 'screenshots');
mkdirSync(shots, { recursive: true });

// 18 December 2026, 15:00 UTC: a fixed clock the page runs on.
const NOW = Date.UTC(2026, 11, 18, 15, 0, 0);

async function dashboardAt(page, launcher = ['playGame', 'notifyPlayer', 'forgetSession']) {
  await bindRecorders(page, launcher);
  await page.clock.install({ time: NOW });
  await page.clock.pauseAt(NOW + 1000);
  await openPage(page);
  await page.evaluate(() => showDashboard('Иван', 'Иван'));
}

// The counter is written by the launcher's script as ever; the rest by mivoStatus.
const hand = (page, status) => page.evaluate((given) => {
  document.getElementById('online-counter').innerText = given ? String(given.online) : '\u2014';
  mivoStatus(given);
}, status);

const card = async (page) => ({
  pill: (await page.locator('#server-online-pill').innerText()).trim(),
  notice: await page.locator('#server-notice').isVisible() ? (await page.locator('#server-notice').innerText()).replace(/\s+/g, ' ').trim() : '',
  play: await page.locator('#dash-play-label').textContent(),
});

test.use({ timezoneId: 'Europe/Moscow', locale: 'ru-RU' });

test('the card shows what the status says, in the player\'s own time', async ({ page, pageErrors }) => {
  await dashboardAt(page);
  const capacity = String(profile.server.capacity);
  // Before any document: the profile's capacity.
  expect((await card(page)).pill).toBe(`— / ${capacity} игроков`);
  const inAnHour = NOW + 80 * 60000;  // 15:00 UTC + 1 h 20 min = 19:20 in Moscow
  const cases = [
    [{ online: 57, slots: 300, maintenance: null }, { pill: '57 / 300 игроков', notice: '', play: 'Играть' }],
    [{ online: 12, slots: null, maintenance: null }, { pill: '12 / 300 игроков', notice: '', play: 'Играть' }],
    [{ online: 0, slots: 300, maintenance: { until: inAnHour, message: 'Обновляем карту <b>сегодня</b>' } },
      { pill: '0 / 300 игроков', notice: 'Технические работы до 19:20 Осталось 1 ч 20 мин Обновляем карту <b>сегодня</b>', play: 'Играть, когда сервер откроется' }],
    [{ online: 0, slots: 300, maintenance: { until: null, message: '' } },
      { pill: '0 / 300 игроков', notice: 'Технические работы', play: 'Играть, когда сервер откроется' }],
    [{ online: 0, slots: 300, maintenance: { until: NOW + 2 * 86400000, message: '' } },
      { pill: '0 / 300 игроков', notice: 'Технические работы до 20 декабря, 18:00 Осталось 48 ч 00 мин', play: 'Играть, когда сервер откроется' }],
    // An end already past: the maintenance is over.
    [{ online: 4, slots: 300, maintenance: { until: NOW - 60000, message: 'Старое' } }, { pill: '4 / 300 игроков', notice: '', play: 'Играть' }],
    [{ online: 300, slots: 300, maintenance: null },
      { pill: '300 / 300 игроков', notice: 'Сервер заполнен Свободных мест нет. Нажмите «Играть, когда сервер откроется» — игра запустится, как только место освободится.', play: 'Играть, когда сервер откроется' }],
    // No status (the host unreachable, a malformed document): a dash, and Play as ever.
    [null, { pill: '— / 300 игроков', notice: '', play: 'Играть' }],
  ];
  for (const [status, expected] of cases) {
    await hand(page, status);
    expect(await card(page), JSON.stringify(status)).toEqual(expected);
  }
  // Markup in the message is text, never elements.
  await hand(page, cases[2][0]);
  expect(await page.locator('#server-notice b').count()).toBe(0);
  await page.locator('.dash-server-card').screenshot({ path: join(shots, 'card-maintenance.png') });
  await hand(page, cases[6][0]);
  await page.locator('.dash-server-card').screenshot({ path: join(shots, 'card-full.png') });
  // The time left counts down by itself, and the maintenance ends on time.
  await hand(page, { online: 0, slots: 300, maintenance: { until: NOW + 1000 + 3 * 60000, message: '' } });
  expect((await card(page)).notice).toBe('Технические работы до 18:03 Осталось 3 мин');
  await page.clock.runFor(61000);
  expect((await card(page)).notice).toBe('Технические работы до 18:03 Осталось 2 мин');
  await page.clock.runFor(121000);
  expect(await card(page)).toEqual({ pill: '0 / 300 игроков', notice: '', play: 'Играть' });
});

test('waiting to play: the game starts once when the server opens, with the player told', async ({ page, pageErrors }) => {
  await dashboardAt(page);
  await hand(page, { online: 0, slots: 300, maintenance: { until: null, message: 'Скоро' } });
  await page.locator('#dash-play-btn').click();
  expect(await calls(page)).toEqual([]);
  await expect(page.locator('#dash-play-label')).toHaveText('Отменить ожидание');
  await expect(page.locator('#dash-prog-status')).toHaveText('Игра запустится сама, когда сервер откроется');
  // Still closed, then full: nothing yet.
  await hand(page, { online: 0, slots: 300, maintenance: { until: null, message: 'Скоро' } });
  await hand(page, { online: 300, slots: 300, maintenance: null });
  await hand(page, null);
  expect(await calls(page)).toEqual([]);
  // A slot frees: the game starts, the player is told; later statuses start nothing more.
  await hand(page, { online: 299, slots: 300, maintenance: null });
  expect(await calls(page)).toEqual([['notifyPlayer', 0], ['playGame', 0]]);
  await hand(page, { online: 250, slots: 300, maintenance: null });
  await page.clock.runFor(5000);
  expect((await calls(page)).filter(([name]) => name === 'playGame')).toHaveLength(1);
  await expect(page.locator('#dash-play-label')).toHaveText('Играть');
});

test('waiting ends with the maintenance\'s end even before the next status', async ({ page, pageErrors }) => {
  await dashboardAt(page);
  await hand(page, { online: 0, slots: 300, maintenance: { until: NOW + 1000 + 90000, message: '' } });
  await page.locator('#dash-play-btn').click();
  await page.clock.runFor(60000);
  expect(await calls(page)).toEqual([]);
  await page.clock.runFor(31000);
  expect(await calls(page)).toEqual([['notifyPlayer', 0], ['playGame', 0]]);
});

test('nothing starts after the player cancelled or signed out', async ({ page, pageErrors }) => {
  await dashboardAt(page);
  const closed = { online: 0, slots: 300, maintenance: { until: null, message: '' } };
  const open = { online: 10, slots: 300, maintenance: null };
  // Cancelled: Play pressed again.
  await hand(page, closed);
  await page.locator('#dash-play-btn').click();
  await page.locator('#dash-play-btn').click();
  await expect(page.locator('#dash-prog-status')).toHaveText('Ожидание отменено');
  await expect(page.locator('#dash-play-label')).toHaveText('Играть, когда сервер откроется');
  await hand(page, open);
  expect(await calls(page)).toEqual([]);
  // Signed out while waiting.
  await hand(page, closed);
  await page.locator('#dash-play-btn').click();
  await page.evaluate(() => signOut());
  await hand(page, open);
  expect((await calls(page)).map(([name]) => name)).toEqual(['forgetSession']);
  // Signed in again, the server open: Play starts at once, as ever.
  await page.evaluate(() => showDashboard('Иван', 'Иван'));
  await page.locator('#dash-play-btn').click();
  expect((await calls(page)).map(([name]) => name)).toEqual(['forgetSession', 'playGame']);
});
