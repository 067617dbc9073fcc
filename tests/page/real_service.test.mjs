// The shipped page against the real account service (mivo-accounts, SQLite, codes mailed to
// Debian's aiosmtpd sink), its requests carried as the launcher carries them: a player
// registers, types the code from the mail, and after the service restarts signs in again.
import { test, expect, openPage } from './page_fixture.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, mailSink, startAccounts } from '../accounts/accounts_support.mjs';

test.describe.configure({ mode: 'serial' });

const work = mkdtempSync(join(tmpdir(), 'mivo-page-service-'));
let sink;
let service;
let base;

async function startService() {
  const started = await startAccounts(process.env.MIVO_ACCOUNTS, base.replace('http://', ''),
    ['--database', join(work, 'accounts.db'), '--smtp', `smtp://127.0.0.1:${sink.port}`, '--mail-from', 'noreply@mivo.example']);
  return started.child;
}

const mailedCode = async () => (await sink.nextCode()).code;

test.beforeAll(async () => {
  sink = await mailSink();
  base = `http://127.0.0.1:${await freePort()}`;
  service = await startService();
});

test.afterAll(() => {
  service?.kill();
  sink?.stop();
  rmSync(work, { recursive: true, force: true });
});

// The launcher's accountRequest: the request made outside the page, the answer handed back.
async function carriedByTheLauncher(page) {
  await page.exposeFunction('accountRequest', async (path, body) => {
    try {
      const response = await fetch(`${base}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
      return JSON.stringify({ status: response.status, body: await response.text() });
    } catch {
      throw new Error('the account service did not answer');
    }
  });
}

async function typeCode(page, code) {
  await expect(page.locator('#modal-pin')).toBeVisible();
  for (const [i, box] of (await page.locator('.l-pin').all()).entries()) await box.fill(code[i]);
  await page.locator('.pin-confirm').click();
}

test('register, the mailed code, the dashboard; after a restart, sign in again', async ({ page, pageErrors }) => {
  test.setTimeout(90000);
  await carriedByTheLauncher(page);
  await openPage(page);
  await page.locator('.btn-reg').click();
  await page.locator('#l-reg-email').fill('Player@Mivo.example');
  await page.locator('#l-reg-user').fill('Игрок_7');
  await page.locator('#l-reg-pass').fill('correct horse');
  await page.locator('#l-reg-pass2').fill('correct horse');
  await page.locator('#l-reg-birth').fill('2000-05-06');
  await page.locator('#l-reg-gender').selectOption('female');
  await page.locator('.reg-submit').click();
  // A wrong code is refused by the service and the page says so.
  const code = await mailedCode();
  await typeCode(page, code === '000000' ? '111111' : '000000');
  await expect(page.locator('#pin-message')).toHaveText('Неверный код');
  await typeCode(page, code);
  await expect(page.locator('#dashboard-screen')).toBeVisible();
  await expect(page.locator('#dash-username-disp')).toHaveText('Игрок_7');

  service.kill();
  await new Promise((resolve) => service.on('exit', resolve));
  service = await startService();
  await openPage(page);
  await page.locator('#auth-email').fill('player@mivo.example');
  await page.locator('#auth-pass').fill('wrong password');
  await page.locator('#btn-login').click();
  await expect(page.locator('#auth-message')).toHaveText('Неверный email или пароль');
  await page.locator('#auth-pass').fill('correct horse');
  await page.locator('#btn-login').click();
  await typeCode(page, await mailedCode());
  await expect(page.locator('#dash-username-disp')).toHaveText('Игрок_7');
  expect(pageErrors).toEqual([]);
});
