// The shipped page against the real account service (mivo-accounts, SQLite, codes mailed to
// Debian's aiosmtpd sink), its requests carried as the launcher carries them: a player
// registers, types the code from the mail, and after the service restarts signs in again.
import { test, expect, fillRegistration, openPage } from './page_fixture.mjs';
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
// `carry` may stand between (the robot check's cases): it gets (path, body, send) and
// gives the answer { status, body }.
async function carriedByTheLauncher(page, { at = () => base, carry = (path, body, send) => send(path, body) } = {}) {
  const send = async (path, body) => {
    const response = await fetch(`${at()}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    return { status: response.status, body: await response.text() };
  };
  await page.exposeFunction('accountRequest', async (path, body) => {
    try {
      return JSON.stringify(await carry(path, body, send));
    } catch {
      throw new Error('the account service did not answer');
    }
  });
}

const register = (page, email, username) =>
  fillRegistration(page, { email, username, pass: 'correct horse', birth: '2000-05-06', gender: 'female' });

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
  // The robot check is on: the badge is ticked once the page has solved the challenge.
  await expect(page.locator('#robot-check')).toBeChecked();
  await register(page, 'Player@Mivo.example', 'Игрок_7');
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

// The robot check through the real service, each case a registration: a valid solution
// goes through; none (its challenge never came), an expired one and a used one are refused
// with the service's message, and the page's next try, with a new solution, goes through.
test('the robot check: a valid, a missing, an expired and a used solution', async ({ page, pageErrors }) => {
  test.setTimeout(90000);
  const refusal = 'Проверка «Я не робот» не пройдена. Попробуйте ещё раз.';
  const robotBase = `http://127.0.0.1:${await freePort()}`;
  // Challenges that live 15 s, so that one can expire within the test; the page takes a new
  // one after 12 s, which leaves a busy machine 3 s to deliver a request in time.
  const robot = (await startAccounts(process.env.MIVO_ACCOUNTS, robotBase.replace('http://', ''),
    ['--database', join(work, 'robot.db'), '--challenge-lifetime', '15'])).child;
  let spoil = null;  // what the launcher's carrying does to the case's first try
  let firstChallenge = null;
  const carry = async (path, body, send) => {
    if (path === '/api/auth/challenge') {
      const answer = await send(path, body);
      firstChallenge ??= answer;
      if (spoil === 'missing') return { status: 503, body: '' };
      if (spoil === 'used') return firstChallenge;
      return answer;
    }
    if (path === '/api/auth/register' && spoil === 'expired') await new Promise((resolve) => setTimeout(resolve, 16000));
    spoil = null;  // the next try goes as the page sends it
    return send(path, body);
  };
  try {
    await carriedByTheLauncher(page, { at: () => robotBase, carry });
    const cases = [['valid', null], ['missing', 'missing'], ['expired', 'expired'], ['used', 'used']];
    for (const [name, how] of cases) {
      await openPage(page);
      spoil = how;  // 'used': the valid case's challenge, whose solution the service has taken
      await page.locator('.btn-reg').click();
      await expect(page.locator('#robot-check'), name).toBeChecked({ checked: how !== 'missing' });
      await register(page, `robot-${name}@mivo.example`, `Робот_${name}`);
      await page.locator('.reg-submit').click();
      if (how) {
        await expect(page.locator('#reg-message'), name).toHaveText(refusal, { timeout: 30000 });
        await expect(page.locator('#robot-check'), name).toBeChecked();  // a new solution
        await page.locator('.reg-submit').click();
      }
      await expect(page.locator('#modal-pin'), name).toBeVisible();
    }
  } finally {
    robot.kill();
  }
  expect(pageErrors).toEqual([]);
});
