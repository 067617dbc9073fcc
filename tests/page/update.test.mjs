// The launcher's own update as the page shows it: the launcher calls window.mivoUpdate;
// the notice's button calls restartToUpdate. In a plain browser nothing shows.
import { test, expect, openPage } from './page_fixture.mjs';

async function restartStandIn(page, answer) {
  await page.addInitScript((result) => {
    window.__restarts = 0;
    window.restartToUpdate = () => {
      window.__restarts += 1;
      return result === 'reject' ? Promise.reject(new Error('boom')) : Promise.resolve(result);
    };
  }, answer);
}

async function showDashboard(page) {
  await page.evaluate(() => {
    document.getElementById('auth-screen').style.display = 'none';
    document.getElementById('dashboard-screen').style.display = 'flex';
  });
}

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('in a plain browser the update notice and line never show', async ({ page, pageErrors }) => {
  await openPage(page);
  await expect(page.locator('#update-progress')).toBeHidden();
  await expect(page.locator('#update-notice')).toBeHidden();
});

test('a download shows a thin line; a staged update a notice out of the way, on both screens', async ({ page, pageErrors }) => {
  await restartStandIn(page, true);
  await openPage(page);
  await page.evaluate(() => window.mivoUpdate({ state: 'downloading', percent: 42 }));
  await expect(page.locator('#update-progress')).toBeVisible();
  expect(await page.locator('#update-progress').boundingBox()).toEqual({ x: 0, y: 0, width: 1024, height: 2 });
  // The fill's width eases in: its target is read, not a frame of the transition.
  await expect(page.locator('#update-progress-fill')).toHaveAttribute('style', 'width: 42%;');
  await expect(page.locator('#update-notice')).toBeHidden();

  await page.evaluate(() => window.mivoUpdate({ state: 'ready', version: '1.4.0' }));
  await expect(page.locator('#update-progress')).toBeHidden();
  const notice = page.locator('#update-notice');
  await expect(notice).toBeVisible();
  await expect(notice).toHaveAttribute('role', 'status');
  await expect(page.locator('#update-text')).toHaveText('Доступна новая версия лаунчера 1.4.0');
  await expect(page.getByRole('button', { name: 'Перезапустить' })).toBeVisible();
  const box = await notice.boundingBox();
  for (const other of ['.auth-left-col', '.bottom-watermark', '.floating-banner', '.top-right-group']) {
    expect(overlaps(box, await page.locator(other).first().boundingBox()), other).toBe(false);
  }
  await showDashboard(page);
  await expect(notice).toBeVisible();
  for (const other of ['.dash-server-card', '.dash-header']) {
    expect(overlaps(box, await page.locator(other).boundingBox()), other).toBe(false);
  }
});

test('a download that fails takes its line away and shows nothing else', async ({ page, pageErrors }) => {
  await openPage(page);
  await page.evaluate(() => window.mivoUpdate({ state: 'downloading', percent: 17 }));
  await expect(page.locator('#update-progress')).toBeVisible();
  await page.evaluate(() => window.mivoUpdate({ state: 'none' }));
  await expect(page.locator('#update-progress')).toBeHidden();
  await expect(page.locator('#update-notice')).toBeHidden();
});

test('the restart button is reached by the keyboard, shows its focus, and restarts once', async ({ page, pageErrors }) => {
  await restartStandIn(page, true);
  await openPage(page);
  await page.evaluate(() => window.mivoUpdate({ state: 'ready', version: '1.4.0' }));
  const button = page.locator('#update-restart');
  for (let step = 0; step < 40; step += 1) {
    if (await button.evaluate((element) => element === document.activeElement)) break;
    await page.keyboard.press('Tab');
  }
  await expect(button).toBeFocused();
  expect(await button.evaluate((element) => getComputedStyle(element).outlineStyle)).not.toBe('none');
  await page.keyboard.press('Enter');
  expect(await page.evaluate(() => window.__restarts)).toBe(1);
  await expect(page.locator('#update-text')).toHaveText('Доступна новая версия лаунчера 1.4.0');
});

for (const answer of [false, 'reject']) {
  test(`a restart that fails (${answer}) says so`, async ({ page, pageErrors }) => {
    await restartStandIn(page, answer);
    await openPage(page);
    await page.evaluate(() => window.mivoUpdate({ state: 'ready', version: '1.4.0' }));
    await page.locator('#update-restart').click();
    await expect(page.locator('#update-text')).toHaveText('Не удалось установить обновление');
    await expect(page.locator('#update-restart')).toBeHidden();
  });
}

test('what the launcher hands over is shown as text, and odd percentages are held in range', async ({ page, pageErrors }) => {
  await openPage(page);
  const fill = page.locator('#update-progress-fill');
  await page.evaluate(() => window.mivoUpdate({ state: 'downloading', percent: 250 }));
  await expect(fill).toHaveAttribute('style', 'width: 100%;');
  await page.evaluate(() => window.mivoUpdate({ state: 'downloading', percent: 'x' }));
  await expect(fill).toHaveAttribute('style', 'width: 0%;');
  await page.evaluate(() => window.mivoUpdate({ state: 'downloading', percent: -3 }));
  await expect(fill).toHaveAttribute('style', 'width: 0%;');
  await page.evaluate(() => window.mivoUpdate({ state: 'ready', version: '<img src=x onerror="window.__hit=1">' }));
  await expect(page.locator('#update-text')).toHaveText('Доступна новая версия лаунчера <img src=x onerror="window.__hit=1">');
  expect(await page.evaluate(() => window.__hit)).toBeUndefined();
  await page.evaluate(() => { window.mivoUpdate(null); window.mivoUpdate({ state: 'unknown' }); });
});
