// Staying signed in and signing out, with the launcher's bound functions stood in for: an
// in-page store for saveSession/loadSession/forgetSession and an accountRequest that
// answers each path as the test says.
import { test, expect, openPage } from './page_fixture.mjs';

// `kept`: what loadSession finds; `address`: what loadLastSignIn finds; `answers`: path ->
// {status, body} or 'reject'.
async function launcher(page, { kept = null, address = null, answers = {} } = {}) {
  await page.addInitScript(({ kept, address, answers }) => {
    window.__kept = kept;
    window.__address = address;
    window.__calls = [];
    window.__requests = [];
    window.saveSession = (token, username) => {
      window.__calls.push(['saveSession', token, username]);
      window.__kept = { token, username };
      return Promise.resolve(true);
    };
    window.loadSession = () => {
      window.__calls.push(['loadSession']);
      return Promise.resolve(JSON.stringify(window.__kept));
    };
    window.forgetSession = () => {
      window.__calls.push(['forgetSession']);
      window.__kept = null;
      return Promise.resolve(true);
    };
    window.saveLastSignIn = (text) => {
      window.__calls.push(['saveLastSignIn', text]);
      window.__address = text;
      return Promise.resolve(true);
    };
    window.loadLastSignIn = () => Promise.resolve(JSON.stringify(window.__address));
    window.accountRequest = (path, body) => {
      window.__requests.push([path, JSON.parse(body)]);
      const answer = answers[path.replace('/api/auth/', '')] || { status: 200, body: '{"ok":true}' };
      if (answer === 'reject') return Promise.reject('the account service did not answer');
      return Promise.resolve(JSON.stringify(answer));
    };
  }, { kept, address, answers });
}

const state = (page) => page.evaluate(() => ({ kept: window.__kept, address: window.__address, calls: window.__calls, requests: window.__requests }));

async function signInWithCode(page, { remember = true, stranger = false, email = 'ivan@mivo.example' } = {}) {
  await page.locator('#chk-remember').setChecked(remember, { force: true });
  await page.locator('#chk-stranger').setChecked(stranger, { force: true });
  await page.locator('#auth-email').fill(email);
  await page.locator('#auth-pass').fill('secret');
  await page.locator('#btn-login').click();
  await expect(page.locator('#modal-pin')).toBeVisible();
  for (const [i, box] of (await page.locator('.l-pin').all()).entries()) await box.fill(String(i + 1));
  await page.locator('.pin-confirm').click();
  await expect(page.locator('#dashboard-screen')).toBeVisible();
}

test('the sign-in is kept only with "Запомнить меня" and not on "Чужой компьютер"', async ({ page, pageErrors }) => {
  const code = { status: 200, body: '{"ok":true,"token":"tok-123","username":"IvanTheGreat"}' };
  const cases = [
    [{ remember: true, stranger: false }, { token: 'tok-123', username: 'IvanTheGreat' }],
    [{ remember: false, stranger: false }, null],
    [{ remember: true, stranger: true }, null],
  ];
  for (const [boxes, kept] of cases) {
    await launcher(page, { kept: { token: 'old', username: 'old' }, answers: { session: { status: 401, body: '{"ok":false}' }, 'verify-code': code } });
    await openPage(page);
    await expect(page.locator('#auth-screen')).toBeVisible();  // the old one was refused
    await signInWithCode(page, boxes);
    await expect(page.locator('#dash-username-disp')).toHaveText('IvanTheGreat');
    await expect(page.locator('#dash-avatar-letter')).toHaveText('I');
    await expect.poll(async () => (await state(page)).kept).toEqual(kept);
  }
  expect(pageErrors).toEqual([]);
});

test('a kept sign-in at load: accepted, refused, or the service unavailable', async ({ page }) => {
  const kept = { token: 'tok-9', username: 'Игрок' };
  const cases = [
    ['accepted', { status: 200, body: '{"ok":true,"username":"Новое имя"}' }, 'dashboard', 'Новое имя', kept],
    ['accepted without a name', { status: 200, body: '{"ok":true}' }, 'dashboard', 'Игрок', kept],
    ['refused', { status: 401, body: '{"ok":false,"message":"Сессия истекла"}' }, 'signin', null, null],
    ['refused in a 2xx', { status: 200, body: '{"ok":false}' }, 'signin', null, null],
    ['no answer at all', 'reject', 'dashboard unreachable', 'Игрок', kept],
    ['a server error', { status: 502, body: 'Bad Gateway' }, 'dashboard unchecked', 'Игрок', kept],
    ['not JSON', { status: 200, body: '<html>' }, 'dashboard unchecked', 'Игрок', kept],
  ];
  for (const [name, answer, screen, shown, left] of cases) {
    await launcher(page, { kept, answers: { session: answer } });
    await openPage(page);
    const dashboard = page.locator('#dashboard-screen');
    if (screen.startsWith('dashboard')) {
      await expect(dashboard, name).toBeVisible();
      await expect(page.locator('#dash-username-disp'), name).toHaveText(shown);
      await expect(page.locator('#dash-account-notice'), name).toHaveText({
        dashboard: '',
        'dashboard unchecked': 'Не удалось проверить аккаунт: сервис аккаунтов недоступен.',
        'dashboard unreachable': 'Не удаётся связаться с сервером аккаунтов. Проверьте подключение к интернету или укажите прокси в настройках.',
      }[screen]);
    } else {
      await expect.poll(async () => (await state(page)).calls.map((c) => c[0]), name).toContain('forgetSession');
      await expect(page.locator('#auth-screen'), name).toBeVisible();
      await expect(dashboard, name).toBeHidden();
    }
    const seen = await state(page);
    expect(seen.requests, name).toEqual([['/api/auth/session', { token: 'tok-9' }]]);
    expect(seen.kept, name).toEqual(left);
  }
});

test('"Выйти" tells the service, forgets the sign-in and shows the sign-in screen as at load', async ({ page, pageErrors }) => {
  await launcher(page, { kept: { token: 'tok-7', username: 'Ivan' }, answers: { logout: 'reject' } });
  await openPage(page);
  const email = await page.locator('#auth-email').evaluate((field) => field.defaultValue);
  await expect(page.locator('#dashboard-screen')).toBeVisible();
  const signOut = page.getByRole('button', { name: 'Выйти' });
  await signOut.focus();
  await page.keyboard.press('Enter');  // reachable and usable by keyboard
  await expect(page.locator('#auth-screen')).toBeVisible();
  await expect(page.locator('#dashboard-screen')).toBeHidden();
  await expect(page.locator('#auth-email')).toHaveValue(email);
  await expect(page.locator('#chk-remember')).toBeChecked();
  await expect(page.locator('#chk-stranger')).not.toBeChecked();
  const seen = await state(page);
  expect(seen.kept).toBeNull();
  expect(seen.requests.at(-1)).toEqual(['/api/auth/logout', { token: 'tok-7' }]);
  // Signed in again without "Запомнить меня": nothing kept, and "Выйти" still works.
  await signInWithCode(page, { remember: false });
  await page.getByRole('button', { name: 'Выйти' }).click();
  await expect(page.locator('#auth-screen')).toBeVisible();
  expect(pageErrors).toEqual([]);
});

// Play with a kept sign-in: the launcher is asked to start the game at once, and the service
// for a join pass with the token and the settings' player name, never waited for.
test('Play asks for a join pass alongside the start: accepted, refused, unavailable', async ({ page, pageErrors }) => {
  const cases = [
    ['accepted', { status: 200, body: '{"ok":true,"expires":1}' }, true, ''],
    ['refused', { status: 401, body: '{"ok":false,"message":"Сессия истекла. Войдите снова."}' }, false, 'Сессия истекла. Войдите снова.'],
    ['a bad name', { status: 400, body: '{"ok":false,"message":"Неверное имя игрока"}' }, true, ''],
    // Another account's name: said on the dashboard, the sign-in kept (the game has started).
    ['another account\'s name', { status: 409, body: '{"ok":false,"message":"Имя «Ivan_Play» принадлежит другому аккаунту. Укажите своё имя в настройках."}' },
      true, 'Имя «Ivan_Play» принадлежит другому аккаунту. Укажите своё имя в настройках.'],
    ['unavailable', 'reject', true, ''],
    ['held', 'held', true, ''],
  ];
  for (const [name, join, keptAfter, notice] of cases) {
    await launcher(page, { kept: { token: 'tok-9', username: 'Иван' }, answers: { join } });
    await page.addInitScript(() => {
      window.getSettings = () => Promise.resolve(JSON.stringify({ gtaPath: 'C:\\Games', isValid: true, playerName: 'Ivan_Play', serverIp: '' }));
      window.playGame = () => { window.__calls.push(['playGame', window.__requests.length]); return Promise.resolve('ok'); };
      const carried = window.accountRequest;
      window.accountRequest = (path, body) => (path.endsWith('/join') && window.__heldJoin
        ? (window.__requests.push([path, JSON.parse(body)]), new Promise(() => {})) : carried(path, body));
    });
    await page.addInitScript((held) => { window.__heldJoin = held; }, join === 'held');
    await openPage(page);
    await expect(page.locator('#dashboard-screen'), name).toBeVisible();
    await page.locator('#dash-play-btn').click();
    await expect(page.locator('#dash-prog-status'), name).toHaveText('Все файлы актуальны. Запуск игры!');
    await expect.poll(async () => (await state(page)).requests.map(([path]) => path), name).toEqual(['/api/auth/session', '/api/auth/join']);
    const { calls, requests, kept } = await state(page);
    // The start was asked for before the pass (only the kept sign-in's check had gone).
    expect(calls.filter(([call]) => call === 'playGame'), name).toEqual([['playGame', 1]]);
    expect(requests[1][1], name).toEqual({ token: 'tok-9', name: 'Ivan_Play' });
    await expect(page.locator('#dash-account-notice'), name).toHaveText(notice);
    expect(Boolean(kept), name).toBe(keptAfter);
    expect(calls.some(([call]) => call === 'forgetSession'), name).toBe(!keptAfter);
  }
  expect(pageErrors).toEqual([]);
});

// Nothing is put in the sign-in form for a player but what they typed on this PC: a new
// player finds it empty and «ВОЙТИ» sends nothing; the address of the last sign-in (not
// on "Чужой компьютер") fills it at the next start and after "Выйти".
test('the sign-in form starts empty, or with the address of the last sign-in on this PC', async ({ page, pageErrors }) => {
  const fresh = async (address) => {
    await launcher(page, { address });
    await openPage(page);
    await expect(page.locator('#auth-screen')).toBeVisible();
  };
  await fresh(null);
  for (const id of ['#auth-email', '#auth-pass', '#rec-email-input']) await expect(page.locator(id)).toHaveValue('');
  await expect(page.locator('#auth-email')).toHaveAttribute('placeholder', 'Введите email');
  await expect(page.locator('#auth-pass')).toHaveAttribute('placeholder', 'Введите пароль');
  await expect(page.locator('#btn-login')).not.toHaveClass(/is-ready/);
  await page.locator('#btn-login').click({ force: true });  // a player may press it all the same
  await page.locator('.recovery-link').click();
  await page.locator('#rec-step-1 .modal-primary').click();
  await page.waitForTimeout(300);
  expect((await state(page)).requests.filter(([path]) => path !== '/api/auth/challenge')).toEqual([]);

  for (const [boxes, remembered] of [[{ stranger: false }, 'anna@players.example'], [{ stranger: true }, null]]) {
    await fresh(null);
    await signInWithCode(page, { ...boxes, email: ' anna@players.example ' });
    const seen = await state(page);
    expect(seen.address, JSON.stringify(boxes)).toBe(remembered);
    expect(seen.calls.filter(([name]) => name === 'saveLastSignIn').length).toBe(remembered ? 1 : 0);
  }

  await fresh('anna@players.example');
  await expect(page.locator('#auth-email')).toHaveValue('anna@players.example');
  await expect(page.locator('#auth-pass')).toHaveValue('');
  await page.locator('.recovery-link').click();
  await expect(page.locator('#rec-email-input')).toHaveValue('anna@players.example');
  await page.locator('#modal-recovery .modal-close').click();
  await signInWithCode(page, { email: 'anna@players.example' });
  await page.getByRole('button', { name: 'Выйти' }).click();
  await expect(page.locator('#auth-email')).toHaveValue('anna@players.example');
  await expect(page.locator('#auth-pass')).toHaveValue('');
});
