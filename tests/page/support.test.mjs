// The support report as the player meets it: saved from the settings (the ID, the support
// address, the file shown, a mail with the ID in its subject), and offered after a crash.
import AxeBuilder from '@axe-core/playwright';
import { test, expect, openPage } from './page_fixture.mjs';

const SUPPORT = 'help@fort.example';  // the launcher's answer names the address in force

async function launcher(page, { crashed = false, saves = true, reporting = null } = {}) {
  await page.addInitScript(([lastCrashed, saving, support, crashState]) => {
    window.__calls = [];
    const record = (name, answer) => (...args) => { window.__calls.push([name, ...args]); return Promise.resolve(answer); };
    window.getSettings = record('getSettings', JSON.stringify({ gtaPath: 'C:\\Games\\GTA V', isValid: true, playerName: 'Иван', serverIp: '192.0.2.7:22005' }));
    window.saveSettings = record('saveSettings', true);
    window.openLogFolder = record('openLogFolder', true);
    window.openUrl = record('openUrl', null);
    window.showSupportReport = record('showSupportReport', true);
    window.lastRunCrashed = record('lastRunCrashed', lastCrashed);
    window.saveSupportReport = record('saveSupportReport', saving
      ? JSON.stringify({ ok: true, id: 'amber-river-falcon-42', file: 'C:\\Users\\p\\AppData\\Local\\x\\support-amber-river-falcon-42.zip', support })
      : JSON.stringify({ ok: false }));
    if (crashState) {
      window.getCrashReporting = record('getCrashReporting', JSON.stringify(crashState));
      window.setCrashReporting = record('setCrashReporting', true);
    }
  }, [crashed, saves, SUPPORT, reporting]);
  await openPage(page);
}
const calls = (page) => page.evaluate(() => window.__calls.filter(([name]) => !['getSettings', 'lastRunCrashed', 'getCrashReporting'].includes(name)));

test('saved from the settings: the ID and the address, the file shown, a mail with the ID', async ({ page, pageErrors }) => {
  await launcher(page);
  await expect(page.locator('#crash-notice')).toBeHidden();
  await page.evaluate(() => openSettingsModal());
  await page.locator('#set-report').click();
  await expect(page.locator('#set-report-text')).toHaveText(
    `Отчёт сохранён. Номер отчёта: amber-river-falcon-42. Отправьте файл на ${SUPPORT} и назовите этот номер.`);
  await page.locator('#set-report-show').click();
  await page.locator('#set-report-mail').click();
  expect(await calls(page)).toEqual([
    ['saveSupportReport'],
    ['showSupportReport', 'C:\\Users\\p\\AppData\\Local\\x\\support-amber-river-falcon-42.zip'],
    ['openUrl', `mailto:${SUPPORT}?subject=%D0%9E%D1%82%D1%87%D1%91%D1%82%20amber-river-falcon-42`],
  ]);
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
  expect(results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id)).toEqual([]);
});

test('a report that could not be saved says so and offers nothing to show', async ({ page, pageErrors }) => {
  await launcher(page, { saves: false });
  await page.evaluate(() => openSettingsModal());
  await page.locator('#set-report').click();
  await expect(page.locator('#set-report-text')).toHaveText('Не удалось сохранить отчёт');
  await page.locator('#set-report-show').click();
  await page.locator('#set-report-mail').click();
  expect(await calls(page)).toEqual([['saveSupportReport']]);
});

test('after a crash the next start offers the report; taking it saves one', async ({ page, pageErrors }) => {
  await launcher(page, { crashed: true });
  await expect(page.locator('#crash-notice')).toBeVisible();
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
  expect(results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id)).toEqual([]);
  await page.locator('#crash-report').click();
  await expect(page.locator('#modal-settings')).toBeVisible();
  await expect(page.locator('#set-report-text')).toContainText('amber-river-falcon-42');
  await expect(page.locator('#crash-notice')).toBeHidden();
  expect(await calls(page)).toEqual([['saveSupportReport']]);
});

test('in a plain browser there is no report to save', async ({ page, pageErrors }) => {
  await openPage(page);
  await page.evaluate(() => openSettingsModal());
  await expect(page.locator('#set-report')).toBeHidden();
  await expect(page.locator('#crash-notice')).toBeHidden();
});

test('crash reports: asked once after a crash when the build has a receiver, the answer kept and changeable', async ({ page, pageErrors }) => {
  await launcher(page, { reporting: { available: true, answer: null, pending: 1 } });
  await expect(page.locator('#modal-crash-consent')).toBeVisible();
  await expect(page.locator('#crash-consent-text')).toContainText('Отправлять отчёты о сбоях разработчикам сервера автоматически?');
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
  expect(results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id)).toEqual([]);
  await page.getByRole('button', { name: 'Да, отправлять' }).click();
  await expect(page.locator('#modal-crash-consent')).toBeHidden();
  await page.evaluate(() => openSettingsModal());
  await expect(page.locator('#set-crash-reports')).toBeChecked();
  await page.locator('#set-crash-reports').uncheck();
  expect(await calls(page)).toEqual([['setCrashReporting', 'yes'], ['setCrashReporting', 'no']]);
});

const quiet = [
  ['an answer already given', { available: true, answer: 'no', pending: 2 }, true],
  ['no crash waiting', { available: true, answer: null, pending: 0 }, true],
  ['no receiver in this build', { available: false, answer: null, pending: 0 }, false],
];
for (const [name, reporting, settingShown] of quiet) {
  test(`crash reports: nothing asked with ${name}`, async ({ page, pageErrors }) => {
    await launcher(page, { reporting });
    await page.waitForTimeout(300);
    await expect(page.locator('#modal-crash-consent')).toBeHidden();
    await page.evaluate(() => openSettingsModal());
    await expect(page.locator('#set-crash-reports-row')).toBeVisible({ visible: settingShown });
    if (settingShown) await expect(page.locator('#set-crash-reports')).not.toBeChecked();
    expect(await calls(page)).toEqual([]);
  });
}
