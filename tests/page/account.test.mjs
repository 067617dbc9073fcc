// The account flows against a loopback account service that the test runs on the
// service's port and that records every request exactly as the page sent it.
import { test, expect, fillRegistration, openPage as openShippedPage, pageWithAccountService } from './page_fixture.mjs';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';

test.describe.configure({ mode: 'serial' });

// The page, its account service this test's own on the service's usual port.
const pageFile = pageWithAccountService('http://localhost:8085');
const openPage = (page, options = {}) => openShippedPage(page, { ...options, file: pageFile });

let service;
let received = [];
let challenges = 0;  // robot-check challenges asked for (not in `received`): the badge's own tests
let origins = [];  // the Origin header of every request, preflights included
let answer = { status: 200, body: '{"ok":true}' };  // what the next requests get

test.beforeAll(async () => {
  service = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      origins.push(req.headers.origin);
      // The page's document is its own origin: answer the browser's preflight.
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
      res.setHeader('Access-Control-Allow-Methods', 'POST');
      // A fresh connection for every request: a browser sends a request again that fails on
      // a kept-alive one, and the "no answer" cases must be answered by nothing only once.
      res.setHeader('Connection', 'close');
      if (req.method === 'OPTIONS') {
        res.writeHead(204);
        res.end();
        return;
      }
      if (req.url === '/api/auth/challenge') {
        challenges += 1;
      } else {
        received.push({ method: req.method, path: req.url, contentType: req.headers['content-type'], body });
      }
      if (answer.status === 0) {  // no answer at all
        req.socket.destroy();
        return;
      }
      res.writeHead(answer.status, { 'Content-Type': 'application/json' });
      res.end(answer.body);
    });
  });
  await new Promise((resolve) => service.listen(8085, '127.0.0.1', resolve));
});

test.afterAll(async () => {
  await new Promise((resolve) => service.close(resolve));
});

test.beforeEach(() => {
  received = [];
  challenges = 0;
  origins = [];
  answer = { status: 200, body: '{"ok":true}' };
});

async function consoleLines(page) {
  const lines = [];
  page.on('console', (message) => lines.push(message.text()));
  return lines;
}

async function signIn(page, email = 'ivan@mivo.example', pass = 'password1') {
  await page.locator('#auth-email').fill(email);
  await page.locator('#auth-pass').fill(pass);
  await page.locator('#btn-login').click({ force: true });  // pressed even when idle
}

test('sign-in posts the trimmed fields in order and opens the code dialog', async ({ page, pageErrors }) => {
  const lines = await consoleLines(page);
  await openPage(page);
  await page.locator('#btn-login').click({ force: true });  // an empty form: nothing is sent
  await page.waitForTimeout(200);
  expect(received).toEqual([]);
  await signIn(page, 'anna@players.example', 'correct horse');
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(received).toEqual([{ method: 'POST', path: '/api/auth/login', contentType: 'application/json',
    body: JSON.stringify({ login: 'anna@players.example', pass: 'correct horse' }) }]);
  await expect(page.locator('#pin-email-disp')).toHaveText('anna@players.example');

  await page.locator('.pin-cancel').click();
  await signIn(page, '  игрок@mivo.example ', ' secret ');
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(received[1].body).toBe('{"login":"игрок@mivo.example","pass":"secret"}');
  await expect(page.locator('#pin-email-disp')).toHaveText('игрок@mivo.example');
  expect(lines).not.toContain('Local/fallback mode');

  await page.locator('.pin-cancel').click();
  await signIn(page, 'a@b', '   ');  // a password of spaces is empty: nothing happens
  await page.waitForTimeout(200);
  expect(received).toHaveLength(2);
  await expect(page.locator('#modal-pin')).toBeHidden();
  expect(pageErrors).toEqual([]);
});

test('without an answer sign-in notes the fallback and still opens the code dialog', async ({ page }) => {
  const lines = await consoleLines(page);
  answer = { status: 500, body: 'not json' };
  await openPage(page);
  await signIn(page);
  await expect(page.locator('#modal-pin')).toBeVisible();
  await expect(page.locator('#pin-message')).toHaveText('Не удалось проверить аккаунт: сервис аккаунтов недоступен.');
  await expect(page.locator('#pin-settings')).toBeHidden();
  expect(lines).toContain('Local/fallback mode');
});

// Each request against each kind of answer: accepted, refused (with the service's message
// or the page's own), unavailable (the page goes on, noting it). What the player then sees.
const UNREACHABLE = 'Не удаётся связаться с сервером аккаунтов. Проверьте подключение к интернету или укажите прокси в настройках.';
const MARKUP = '<b>жирный</b><img src=x onerror="window.__pwned=1">';
const answers = {
  ok: { status: 200, body: '{"ok":true,"token":"t-1","username":"Ivan"}' },
  notJson: { status: 200, body: 'Service Unavailable' },
  emptyObject: { status: 200, body: '{}' },
  okFalse: { status: 200, body: '{"ok":false,"message":"Сказал сервис"}' },
  conflict: { status: 409, body: '{"ok":false,"message":"Этот email уже зарегистрирован"}' },
  bare4xx: { status: 400, body: 'bad request' },
  markup: { status: 403, body: JSON.stringify({ ok: false, message: MARKUP }) },
  serverError: { status: 503, body: '{"ok":true}' },
  noAnswer: { status: 0 },
};
// [answer, login, register, verify-code, send-code]: what shows after the request.
const table = [
  ['ok', 'pin', 'pin', 'dashboard Ivan', 'step 2'],
  ['notJson', 'pin unchecked', 'pin', 'dashboard ivan', 'step 2'],
  ['emptyObject', 'signin Неверный email или пароль', 'pin', 'dashboard ivan', 'step 2'],
  ['okFalse', 'signin Сказал сервис', 'reg Сказал сервис', 'pin Сказал сервис', 'step 1 Сказал сервис'],
  ['conflict', 'signin Этот email уже зарегистрирован', 'reg Этот email уже зарегистрирован',
    'pin Этот email уже зарегистрирован', 'step 1 Этот email уже зарегистрирован'],
  ['bare4xx', 'signin Неверный email или пароль', 'reg Не удалось зарегистрироваться', 'pin Неверный код',
    'step 1 Не удалось отправить код'],
  ['markup', `signin ${MARKUP}`, `reg ${MARKUP}`, `pin ${MARKUP}`, `step 1 ${MARKUP}`],
  ['serverError', 'pin unchecked', 'pin unchecked', 'dashboard ivan unchecked',
    'step 1 Сервис аккаунтов недоступен. Попробуйте позже.'],
  // Nothing answered at all: the words point to the connection and the proxy setting.
  ['noAnswer', 'pin unreachable', 'pin unreachable', 'dashboard ivan unreachable', `step 1 ${UNREACHABLE}`],
];

const UNCHECKED = 'Не удалось проверить аккаунт: сервис аккаунтов недоступен.';
const text = (page, id) => page.locator(id).textContent();
// What the code step or the dashboard notes: '' when nothing, or why it could not check.
const noted = async (page, id) => ({ [UNCHECKED]: ' unchecked', [UNREACHABLE]: ' unreachable' })[await text(page, id)] || '';

async function afterLogin(page) {
  await signIn(page, 'ivan@mivo.example', 'pw');
  await expect.poll(() => received.length).toBe(1);
  await expect(page.locator('#btn-login')).toBeEnabled();
  if (await page.locator('#modal-pin').isVisible()) {
    return `pin${await noted(page, '#pin-message')}`;
  }
  return `signin ${await text(page, '#auth-message')}`;
}

async function afterRegister(page) {
  await page.locator('.btn-reg').click();
  await fillRegistration(page);
  await page.locator('.reg-submit').click();
  await expect.poll(() => received.length).toBe(1);
  await expect(page.locator('.reg-submit')).toBeEnabled();
  if (await page.locator('#modal-pin').isVisible()) {
    return `pin${await noted(page, '#pin-message')}`;
  }
  return `reg ${await text(page, '#reg-message')}`;
}

async function afterCode(page) {
  const saved = answer;
  answer = answers.ok;
  await signIn(page, 'ivan@mivo.example', 'pw');
  await expect(page.locator('#modal-pin')).toBeVisible();
  answer = saved;
  for (const [i, box] of (await page.locator('.l-pin').all()).entries()) await box.fill(String(i + 1));
  await page.locator('.pin-confirm').click();
  await expect.poll(() => received.length).toBe(2);
  await expect(page.locator('.pin-confirm')).toBeEnabled();
  if (await page.locator('#dashboard-screen').isVisible()) {
    return `dashboard ${await text(page, '#dash-username-disp')}${await noted(page, '#dash-account-notice')}`;
  }
  // Refused: the boxes are emptied and the first has the focus.
  for (const box of await page.locator('.l-pin').all()) await expect(box).toHaveValue('');
  await expect(page.locator('.l-pin').first()).toBeFocused();
  return `pin ${await text(page, '#pin-message')}`;
}

async function afterSendCode(page) {
  await page.locator('.recovery-link').click();
  await page.locator('#rec-email-input').fill('ivan@mivo.example');
  await page.locator('#rec-step-1 .modal-primary').click();
  await expect.poll(() => received.length).toBe(1);
  await expect(page.locator('#rec-step-1 .modal-primary')).toBeEnabled();
  if (await page.locator('#rec-step-2').isVisible()) return 'step 2';
  return `step 1 ${await text(page, '#rec-message')}`;
}

test('each request against each kind of answer: accepted, refused, unavailable', async ({ page, pageErrors }) => {
  test.setTimeout(240000);  // 36 flows, each from a fresh page
  const flows = [afterLogin, afterRegister, afterCode, afterSendCode];
  const seen = [];
  for (const [name] of table) {
    const row = [name];
    for (const flow of flows) {
      await openPage(page);
      received = [];
      answer = answers[name];
      row.push(await flow(page));
    }
    seen.push(row);
  }
  expect(seen).toEqual(table);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  expect(pageErrors).toEqual([]);
});

test('a message goes at the next try, and a double click sends one request', async ({ page }) => {
  await openPage(page);
  answer = answers.okFalse;
  await signIn(page, 'ivan@mivo.example', 'pw');
  await expect(page.locator('#auth-message')).toHaveText('Сказал сервис');
  // A slow answer: the button stays disabled while the request runs.
  answer = { status: 200, body: '{"ok":true}' };
  received = [];
  await page.route('**/api/auth/login', async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  await page.locator('#btn-login').dblclick();
  await expect(page.locator('#auth-message')).toHaveText('');
  await expect(page.locator('#btn-login')).toBeDisabled();
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(received.filter((r) => r.path === '/api/auth/login')).toHaveLength(1);
});

test('the code step posts the joined code and shows the dashboard for the address', async ({ page, pageErrors }) => {
  await openPage(page);
  const cases = [
    ['ivan.petrov@mivo.example', 'ivan.petrov', 'I'],
    ['noatsign', 'noatsign', 'N'],
    ['@leading.example', 'Player', '@'],
  ];
  for (const [email, name, letter] of cases) {
    await page.reload();
    received = [];
    await signIn(page, email, 'pw');
    await expect(page.locator('#modal-pin')).toBeVisible();
    await page.locator('.l-pin').first().click();
    for (const character of 'ab7') await page.keyboard.type(character);  // pinStep moves the focus on
    await expect(page.locator('.l-pin').nth(3)).toBeFocused();
    await page.locator('.pin-confirm').click();
    await expect(page.locator('#dashboard-screen')).toBeVisible();
    await expect(page.locator('#auth-screen')).toBeHidden();
    await expect(page.locator('#modal-pin')).toBeHidden();
    expect(received[1]).toEqual({ method: 'POST', path: '/api/auth/verify-code', contentType: 'application/json',
      body: JSON.stringify({ email, code: 'ab7' }) });
    await expect(page.locator('#dash-username-disp')).toHaveText(name);
    await expect(page.locator('#dash-avatar-letter')).toHaveText(letter);
    expect(await page.locator('#dashboard-screen').evaluate((el) => getComputedStyle(el).flexDirection)).toBe('column');
  }
  expect(pageErrors).toEqual([]);
});

test('pinStep moves on through boxes 1 to 5 and the sixth keeps the focus', async ({ page }) => {
  await openPage(page);
  await page.evaluate(() => openModal('modal-pin'));
  await page.locator('.l-pin').first().focus();
  for (let place = 1; place <= 6; place++) {
    await page.keyboard.type(String(place));
    await expect(page.locator('.l-pin').nth(Math.min(place, 5))).toBeFocused();
  }
  await page.keyboard.press('Backspace');
  await expect(page.locator('.l-pin').nth(5)).toBeFocused();
});

test('the countdown runs five minutes and restarts on a new sign-in', async ({ page }) => {
  await openPage(page, { clock: true });
  await signIn(page, 'a@b.example', 'pw');
  await expect(page.locator('#modal-pin')).toBeVisible();
  const countdown = page.locator('#pin-countdown');
  await expect(countdown).toHaveText('05:00');
  await page.clock.runFor(1000);
  await expect(countdown).toHaveText('04:59');
  await page.clock.runFor(60000);
  await expect(countdown).toHaveText('03:59');
  await page.clock.runFor(238000);
  await expect(countdown).toHaveText('00:01');
  await page.clock.runFor(1000);
  await expect(countdown).toHaveText('00:00 (Истёк)');

  await page.locator('.pin-cancel').click();
  await signIn(page);
  await expect(page.locator('#modal-pin')).toBeVisible();
  await expect(countdown).toHaveText('00:00 (Истёк)');
  await page.clock.runFor(1000);
  await expect(countdown).toHaveText('04:59');
});

test('registration validates in the browser, then posts its members in order', async ({ page, pageErrors }) => {
  await openPage(page);
  await page.locator('.btn-reg').click();
  await page.locator('.reg-submit').click();  // empty fields: the browser stops it
  await page.waitForTimeout(200);
  expect(received).toEqual([]);
  await page.locator('#l-reg-email').fill(' new@mivo.example ');
  await page.locator('#l-reg-user').fill('   ');
  await page.locator('#l-reg-pass').fill(' first ');
  await page.locator('#l-reg-pass2').fill('different');
  await page.locator('#l-reg-birth').fill('2001-02-03');
  await page.locator('#l-reg-gender').selectOption('female');
  // Neither consent is given for the player; each is required.
  await expect(page.locator('.reg-consent input')).toHaveCount(2);
  for (const box of await page.locator('.reg-consent input').all()) {
    await expect(box).not.toBeChecked();
    expect(await box.evaluate((element) => element.required)).toBe(true);
  }
  await page.locator('.reg-consent input').first().check();
  await page.locator('.reg-submit').click();  // a consent is missing: not submitted
  await page.waitForTimeout(200);
  expect(received).toEqual([]);
  await page.locator('.reg-consent input').nth(1).check();
  await page.locator('.reg-submit').click();
  await expect(page.locator('#modal-pin')).toBeVisible();
  await expect(page.locator('#modal-reg')).toBeHidden();
  expect(received).toEqual([{ method: 'POST', path: '/api/auth/register', contentType: 'application/json',
    body: '{"email":"new@mivo.example","username":"","pass":"first","birth":"2001-02-03","gender":"female"}' }]);
  await expect(page.locator('#pin-email-disp')).toHaveText('new@mivo.example');
  // The form asked for a robot check as it opened; this service gave none, so the request
  // went without one, as to a service of old.
  expect(challenges).toBeGreaterThan(0);
  expect(pageErrors).toEqual([]);
});

test('recovery: a code is sent, and success is reported only when the reset was accepted', async ({ page }) => {
  await openPage(page);
  const alerts = [];
  page.on('dialog', async (dialog) => { alerts.push(dialog.message()); await dialog.accept(); });
  await page.locator('.recovery-link').click();
  await page.locator('#rec-email-input').fill('   ');
  await page.locator('#rec-step-1 .modal-primary').click();
  await page.waitForTimeout(200);
  expect(received).toEqual([]);
  await expect(page.locator('#rec-step-1')).toBeVisible();

  await page.locator('#rec-email-input').fill(' me@mivo.example ');
  await page.locator('#rec-step-1 .modal-primary').click();
  await expect(page.locator('#rec-step-2')).toBeVisible();
  await expect(page.locator('#rec-step-1')).toBeHidden();
  expect(received[0]).toEqual({ method: 'POST', path: '/api/auth/send-code', contentType: 'application/json',
    body: '{"email":"me@mivo.example","purpose":"сброса"}' });

  answer = { status: 400, body: '{"error":"bad code"}' };
  await page.locator('#rec-code-input').fill(' 123456 ');
  await page.locator('#rec-pass-input').fill(' new pass ');
  await page.locator('#rec-step-2 .modal-primary').click();
  await expect.poll(() => alerts.length).toBe(1);
  expect(alerts[0]).toBe('Не удалось изменить пароль. Проверьте код и попробуйте ещё раз.');
  await expect(page.locator('#modal-recovery')).toBeVisible();
  expect(received[1].body).toBe('{"email":"me@mivo.example","code":"123456","new_password":"new pass"}');
  expect(received[1].path).toBe('/api/auth/reset-password');

  answer = { status: 200, body: '{}' };
  await page.locator('#rec-step-2 .modal-primary').click();
  await expect.poll(() => alerts.length).toBe(2);
  expect(alerts[1]).toBe('Пароль успешно обновлён!');
  await expect(page.locator('#modal-recovery')).toBeHidden();

  await page.locator('.recovery-link').click();  // nothing is reset: step 2 with its fields
  await expect(page.locator('#rec-step-2')).toBeVisible();
  await expect(page.locator('#rec-code-input')).toHaveValue(' 123456 ');
});

// In the launcher the page is a string's document (about:blank): it has no origin, so a
// service must allow origin "null" to answer it, and it is no secure context, which
// engines that enforce local-network access refuse outright for a loopback service. The
// launcher therefore carries the account requests (accountRequest). Debian's Chromium
// still sends them, as this shows, with "Origin: null".
test('a document loaded from a string asks the service as origin "null"', async ({ page }) => {
  await page.setContent(readFileSync(pageFile, 'utf8'));
  expect(await page.evaluate(() => [location.href, window.isSecureContext])).toEqual(['about:blank', false]);
  await signIn(page);
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(origins.length).toBeGreaterThan(0);
  expect(new Set(origins)).toEqual(new Set(['null']));
});

// The launcher's accountRequest stands in: the same paths and bodies reach it, and its
// answers drive the same reactions as the page's own requests would.
async function launcherCarries(page, answer) {
  await page.addInitScript((given) => {
    window.__requests = [];
    window.accountRequest = (path, body) => {
      window.__requests.push([path, body]);
      if (given === 'reject') return Promise.reject('the account service did not answer');
      return Promise.resolve(JSON.stringify(given));
    };
  }, answer);
}

test('through the launcher: the page\'s paths and bodies, and the same reactions', async ({ page, pageErrors }) => {
  const lines = await consoleLines(page);
  await launcherCarries(page, { status: 200, body: '{"ok":true}' });
  await openPage(page);
  await signIn(page, 'игрок@mivo.example', 'secret');
  await expect(page.locator('#modal-pin')).toBeVisible();
  for (const [i, box] of (await page.locator('.l-pin').all()).entries()) await box.fill(String(i + 1));
  await page.locator('.pin-confirm').click();
  await expect(page.locator('#dashboard-screen')).toBeVisible();
  expect(await page.evaluate(() => window.__requests)).toEqual([
    ['/api/auth/login', '{"login":"игрок@mivo.example","pass":"secret"}'],
    ['/api/auth/verify-code', '{"email":"игрок@mivo.example","code":"123456"}'],
  ]);
  expect(received).toEqual([]);  // nothing went out of the page itself
  expect(lines).not.toContain('Local/fallback mode');
});

test('through the launcher: no answer is the fallback, as without a service', async ({ page }) => {
  const lines = await consoleLines(page);
  await launcherCarries(page, 'reject');
  await openPage(page);
  await signIn(page);
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(lines).toContain('Local/fallback mode');
});

test('when no address of the service answers, the words say so and lead to the settings, from the sign-in screen too', async ({ page, pageErrors }) => {
  await launcherCarries(page, 'reject');
  await openPage(page);
  await signIn(page);
  await expect(page.locator('#pin-message')).toHaveText(UNREACHABLE);
  await page.locator('#pin-settings').click();
  await expect(page.locator('#modal-pin')).toBeHidden();
  await expect(page.locator('#modal-settings')).toBeVisible();
  await page.evaluate(() => closeModal('modal-settings'));
  // The sign-in screen has the settings of its own, while nothing answers.
  await page.locator('#auth-screen').getByTitle('Настройки').click();
  await expect(page.locator('#modal-settings')).toBeVisible();
  expect(pageErrors).toEqual([]);
});
