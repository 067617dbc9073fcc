// The proxy in the settings dialog, from the sign-in screen (where a player whose provider
// blocks the service is stuck), with stand-ins for the launcher's getProxy and saveProxy.
import { test, expect, openPage } from './page_fixture.mjs';

// getProxy answers what was saved last; saveProxy takes what the launcher would.
async function proxyStandIns(page, kept) {
  await page.addInitScript((initial) => {
    window.__saved = [];
    window.__kept = initial;
    window.getSettings = () => Promise.resolve(JSON.stringify({ gtaPath: 'C:\\Games\\GTA V', isValid: true, playerName: 'Иван', serverIp: '' }));
    window.saveSettings = () => Promise.resolve(true);
    window.getProxy = () => Promise.resolve(JSON.stringify(window.__kept));
    window.saveProxy = (text) => {
      const record = JSON.parse(text);
      window.__saved.push(record);
      if (!/^(system|none|(http|socks5):\/\/[^/:]+:\d+)$/.test(record.proxy)) {
        return Promise.resolve('{"ok":false,"message":"Адрес прокси: http://адрес:порт или socks5://адрес:порт"}');
      }
      const same = record.proxy === window.__kept.proxy && record.user === window.__kept.user;
      window.__kept = { proxy: record.proxy, user: record.user || '', hasPassword: Boolean(record.password) || (same && window.__kept.hasPassword), forThisRun: false };
      return Promise.resolve('{"ok":true}');
    };
  }, kept);
}

const openSettings = async (page) => {
  await page.locator('#auth-screen').getByTitle('Настройки').click();
  await expect(page.locator('#modal-settings')).toBeVisible();
};

test('a named proxy with a sign-in is saved from the sign-in screen; the password never comes back', async ({ page, pageErrors }) => {
  await proxyStandIns(page, { proxy: 'system', user: '', hasPassword: false, forThisRun: false });
  await openPage(page);
  await openSettings(page);
  await expect(page.locator('#set-proxy-mode')).toHaveValue('system');
  await expect(page.locator('#set-proxy-address')).toBeDisabled();
  await expect(page.locator('#set-proxy-login')).toBeHidden();

  await page.locator('#set-proxy-mode').selectOption('named');
  await expect(page.locator('#set-proxy-login')).toBeVisible();
  await page.locator('#set-proxy-address').fill(' socks5://127.0.0.1:1080 ');
  await page.getByLabel('Имя пользователя прокси').fill('player');
  await page.getByLabel('Пароль прокси').fill('pa55-word');
  await page.locator('#set-save').click();
  await expect.poll(() => page.evaluate(() => window.__saved)).toEqual([{ proxy: 'socks5://127.0.0.1:1080', user: 'player', password: 'pa55-word' }]);
  // Read back as kept: the address and user, and only the word that a password is kept.
  await expect(page.getByLabel('Пароль прокси')).toHaveValue('');
  await expect(page.getByLabel('Пароль прокси')).toHaveAttribute('placeholder', 'Пароль сохранён');
  await expect(page.locator('#set-proxy-address')).toHaveValue('socks5://127.0.0.1:1080');

  // Saved again without typing the password: none is sent, the kept one stays.
  await page.locator('#set-save').click();
  await expect.poll(() => page.evaluate(() => window.__saved.length)).toBe(2);
  expect((await page.evaluate(() => window.__saved))[1]).toEqual({ proxy: 'socks5://127.0.0.1:1080', user: 'player' });
  expect(pageErrors).toEqual([]);
});

test('a proxy address that is none is said so, and nothing else is saved with it; "none" needs no address', async ({ page, pageErrors }) => {
  await proxyStandIns(page, { proxy: 'system', user: '', hasPassword: false, forThisRun: false });
  await openPage(page);
  await openSettings(page);
  await page.locator('#set-proxy-mode').selectOption('named');
  await page.locator('#set-proxy-address').fill('proxy.example');
  await page.locator('#set-save').click();
  await expect(page.locator('#set-proxy-status')).toHaveText('Адрес прокси: http://адрес:порт или socks5://адрес:порт');
  await expect(page.locator('#modal-settings')).toBeVisible();
  await page.locator('#set-proxy-mode').selectOption('none');
  await page.locator('#set-save').click();
  await expect.poll(() => page.evaluate(() => window.__saved.at(-1))).toEqual({ proxy: 'none' });
  await expect(page.locator('#set-proxy-status')).toHaveText('');
  expect(pageErrors).toEqual([]);
});

test('a proxy from the command line is said to be in force; without the launcher there is no proxy section', async ({ page, pageErrors }) => {
  await proxyStandIns(page, { proxy: 'http://10.0.0.1:3128', user: '', hasPassword: false, forThisRun: true });
  await openPage(page);
  await openSettings(page);
  await expect(page.locator('#set-proxy-status')).toHaveText('Сейчас действует прокси из командной строки');
  const plain = await page.context().newPage();
  await openPage(plain);
  await plain.locator('#auth-screen').getByTitle('Настройки').click();
  await expect(plain.locator('#set-proxy')).toBeHidden();
  expect(pageErrors).toEqual([]);
});
