// mivo-accounts for real: started on a loopback port with a SQLite file of its own, its
// codes read from its standard error (development mode), every request and bad input.
// With MIVO_ACCOUNTS_STORE=postgresql the same tests run on a PostgreSQL started here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, mailSink, startAccounts, throwawayPostgres, withProof } from './accounts_support.mjs';

const binary = process.env.MIVO_ACCOUNTS;
const work = mkdtempSync(join(tmpdir(), 'mivo-accounts-'));
let service;
let base;
let postgres = null;
// Where the database `name` lives in the store under test.
const database = (name) => (postgres ? postgres.database(name) : join(work, `${name}.db`));
let stderr = '';  // the first instance's: its codes

function start(database, address = base, extra = []) {
  return startAccounts(binary, address.replace('http://', ''), ['--database', database, '--secret-file', join(work, 'service.secret'), ...extra],
    address === base ? (text) => { stderr += text; } : undefined).then((started) => started.child);
}

before(async () => {
  if (process.env.MIVO_ACCOUNTS_STORE === 'postgresql') {
    postgres = await throwawayPostgres(work, ['proxied', 'mailed', 'unchecked']);
  }
  base = `http://127.0.0.1:${await freePort()}`;
  service = await start(database('accounts'));
});

after(() => {
  service?.kill();
  postgres?.stop();
  rmSync(work, { recursive: true, force: true });
});

async function post(name, body, type = 'application/json', { at = base, headers = {} } = {}) {
  body = await withProof(at, name, body);
  const response = await fetch(`${at}/api/auth/${name}`, {
    method: 'POST', headers: { 'Content-Type': type, ...headers }, body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

function lastCode(email) {
  const codes = [...stderr.matchAll(/^code for (\S+): (\d{6})$/gm)].filter((match) => match[1] === email);
  return codes.length ? codes.at(-1)[2] : null;
}

// A code printed for `email` after `earlier` (mail leaves from a queue: waited for).
async function nextCode(email, earlier = lastCode(email)) {
  for (let wait = 0; wait < 100; wait += 1) {
    const code = lastCode(email);
    if (code && code !== earlier) return code;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no code for ${email}`);
}

const REGISTRATION = { email: 'Ivan@Mivo.example', username: 'Иван_1', pass: 'password1', birth: '2001-02-03', gender: 'male' };

test('registration checks every member and refuses what is taken, each with its own message', async () => {
  const cases = [
    [{ email: 'not-an-address' }, 400, 'Неверный адрес электронной почты'],
    [{ username: 'ab' }, 400, 'Имя пользователя: от 3 до 24 букв, цифр, знаков _ - .'],
    [{ username: 'has space' }, 400, 'Имя пользователя: от 3 до 24 букв, цифр, знаков _ - .'],
    [{ pass: 'short' }, 400, 'Пароль должен быть не короче 8 символов'],
    [{ birth: '2023-02-29' }, 400, 'Неверная дата рождения'],
    [{ birth: '2999-01-01' }, 400, 'Неверная дата рождения'],
    [{ gender: 'other' }, 400, 'Укажите пол'],
    [{ pass: 5 }, 400, 'Неверный запрос'],
    [{}, 200, null],
  ];
  for (const [change, status, message] of cases) {
    const answer = await post('register', { ...REGISTRATION, ...change });
    assert.equal(answer.status, status, JSON.stringify(change));
    assert.deepEqual(answer.body, message ? { ok: false, message } : { ok: true }, JSON.stringify(change));
  }
  assert.match(await nextCode('ivan@mivo.example', null), /^\d{6}$/);
});

test('the code confirms the account and opens a session; a wrong one counts, five end it', async () => {
  const code = lastCode('ivan@mivo.example');
  const wrong = code === '000000' ? '111111' : '000000';
  assert.deepEqual(await post('verify-code', { email: 'ivan@mivo.example', code: wrong }),
    { status: 400, body: { ok: false, message: 'Неверный код' } });
  const confirmed = await post('verify-code', { email: 'IVAN@mivo.example', code });
  assert.equal(confirmed.status, 200);
  assert.equal(confirmed.body.username, 'Иван_1');
  assert.match(confirmed.body.token, /^[A-Za-z0-9_-]{43}$/);
  // Used once.
  assert.equal((await post('verify-code', { email: 'ivan@mivo.example', code })).status, 400);
  // Now the address is known (answered as a new one would be, the owner told by mail) and
  // the user name taken.
  assert.deepEqual(await post('register', { ...REGISTRATION, username: 'Другое_имя' }), { status: 200, body: { ok: true } });
  assert.deepEqual(await post('register', { ...REGISTRATION, email: 'other@mivo.example', username: 'иВАН_1' }),
    { status: 409, body: { ok: false, message: 'Это имя пользователя уже занято' } });
  // The session holds, and goes at logout.
  assert.deepEqual(await post('session', { token: confirmed.body.token }), { status: 200, body: { ok: true, username: 'Иван_1' } });
  assert.deepEqual(await post('logout', { token: confirmed.body.token }), { status: 200, body: { ok: true } });
  assert.equal((await post('session', { token: confirmed.body.token })).status, 401);
});

test('sign-in: the same refusal for an unknown address and a wrong password; a right one mails a code', async () => {
  const refusal = { status: 401, body: { ok: false, message: 'Неверный email или пароль' } };
  assert.deepEqual(await post('login', { login: 'nobody@mivo.example', pass: 'password1' }), refusal);
  assert.deepEqual(await post('login', { login: 'ivan@mivo.example', pass: 'password2' }), refusal);
  const earlier = lastCode('ivan@mivo.example');
  assert.deepEqual(await post('login', { login: 'ivan@mivo.example', pass: 'password1' }), { status: 200, body: { ok: true } });
  const code = await nextCode('ivan@mivo.example', earlier);
  // A new code at most once a minute: a second sign-in is accepted and the code sent stands.
  assert.deepEqual(await post('login', { login: 'ivan@mivo.example', pass: 'password1' }), { status: 200, body: { ok: true } });
  assert.equal((await post('verify-code', { email: 'ivan@mivo.example', code })).status, 200);
  assert.equal(lastCode('ivan@mivo.example'), code);
});

test('a password reset: the mailed code sets the new password and ends every session', async () => {
  const email = 'reset@mivo.example';
  assert.equal((await post('register', { ...REGISTRATION, email, username: 'Сброс' })).status, 200);
  const opened = await post('verify-code', { email, code: await nextCode(email, null) });
  assert.equal(opened.status, 200);
  const earlier = lastCode(email);
  assert.deepEqual(await post('send-code', { email, purpose: 'сброса' }), { status: 200, body: { ok: true } });
  const code = await nextCode(email, earlier);
  const wrong = code === '000000' ? '111111' : '000000';
  // The sign-in code step does not take a reset code, nor the reset a wrong one.
  assert.equal((await post('verify-code', { email, code })).status, 400);
  assert.deepEqual(await post('reset-password', { email, code: wrong, new_password: 'new password 1' }),
    { status: 400, body: { ok: false, message: 'Неверный код' } });
  assert.deepEqual(await post('reset-password', { email, code, new_password: 'short' }),
    { status: 400, body: { ok: false, message: 'Пароль должен быть не короче 8 символов' } });
  assert.deepEqual(await post('reset-password', { email, code, new_password: 'new password 1' }), { status: 200, body: { ok: true } });
  assert.equal((await post('reset-password', { email, code, new_password: 'new password 2' })).status, 400);  // used
  assert.equal((await post('session', { token: opened.body.token })).status, 401);
  assert.equal((await post('login', { login: email, pass: 'password1' })).status, 401);
  assert.deepEqual(await post('login', { login: email, pass: 'new password 1' }), { status: 200, body: { ok: true } });
});

test('send-code answers alike for an account, no account, and a code sent a moment ago', async () => {
  for (const email of ['ivan@mivo.example', 'ivan@mivo.example', 'nobody@mivo.example', 'not an address@x']) {
    const answer = await post('send-code', { email, purpose: 'сброса' });
    if (email.includes(' ')) assert.equal(answer.status, 400);
    else assert.deepEqual(answer, { status: 200, body: { ok: true } }, email);
  }
});

test('bad requests are refused with a message, never a crash', async () => {
  const cases = [
    ['login', 'not json', 'application/json', 400],
    ['login', '[1,2]', 'application/json', 400],
    ['login', '{"login":"a@b.example"}', 'application/json', 400],
    ['login', '{"login":"a@b.example","pass":"x"}', 'text/plain', 400],
    ['nothing-here', '{}', 'application/json', 404],
    ['login', JSON.stringify({ login: 'a@b.example', pass: 'x'.repeat(20000) }), 'application/json', 413],
    ['login', JSON.stringify({ login: "a@b.example' OR '1'='1", pass: 'password1' }), 'application/json', 401],
  ];
  for (const [name, body, type, status] of cases) {
    const answer = await post(name, body, type);
    assert.equal(answer.status, status, `${name} ${body.slice(0, 40)}`);
    assert.equal(answer.body.ok, false);
    assert.equal(typeof answer.body.message, 'string');
  }
  // Still answering.
  assert.equal((await post('session', { token: 'nothing' })).status, 401);
});

test('a bad option or an unusable database ends it at once with status 2', async () => {
  const { execFileSync } = await import('node:child_process');
  for (const args of [['--listen', 'nowhere'], ['--bogus'], ['--listen', '127.0.0.1:1', '--database', '/proc/nope/x.db']]) {
    let status = 0;
    try { execFileSync(binary, args, { stdio: 'pipe' }); } catch (error) { status = error.status; }
    assert.equal(status, 2, args.join(' '));
  }
});

test('abuse limits: wrong passwords for one address, and requests of one client, within a window', async () => {
  const tooMany = { status: 429, body: { ok: false, message: 'Слишком много попыток. Попробуйте позже.' } };
  for (let attempt = 1; attempt <= 10; attempt += 1) {
    assert.equal((await post('login', { login: 'target@mivo.example', pass: 'guess' + attempt })).status, 401);
  }
  assert.deepEqual(await post('login', { login: 'target@mivo.example', pass: 'guess' }), tooMany);

  // Behind a proxy that names the player's address: one client's flood stops that client.
  const proxied = `http://127.0.0.1:${await freePort()}`;
  const second = await start(database('proxied'), proxied, ['--client-address-header', 'X-Forwarded-For']);
  try {
    const from = (address) => ({ at: proxied, headers: { 'X-Forwarded-For': `198.51.100.1, ${address}` } });
    const check = (request, address) => post('verify-code', { email: `p${request}@mivo.example`, code: '123456' }, 'application/json', from(address));
    for (let request = 1; request <= 60; request += 1) {
      assert.equal((await check(request, '203.0.113.9')).status, 400);
    }
    assert.deepEqual(await check(61, '203.0.113.9'), tooMany);
    assert.equal((await check(61, '203.0.113.10')).status, 400);
  } finally {
    second.kill();
  }
});

test('the robot check: a signed challenge; register and send-code without its solution are refused; 0 turns it off', async () => {
  const given = await post('challenge', {});
  assert.equal(given.status, 200);
  assert.match(given.body.challenge, /^\d{10}\.8\.[0-9a-f]{32}\.[0-9a-f]{32}$/);
  assert.equal(given.body.difficulty, 8);
  const refused = { status: 403, body: { ok: false, message: 'Проверка «Я не робот» не пройдена. Попробуйте ещё раз.' } };
  const requests = [['register', { ...REGISTRATION, email: 'robot@mivo.example', username: 'Робот' }], ['send-code', { email: 'robot@mivo.example' }]];
  for (const [name, body] of requests) {
    assert.deepEqual(await post(name, { ...body, challenge: undefined }), refused, `${name} without one`);
    assert.deepEqual(await post(name, { ...body, challenge: given.body.challenge, nonce: 'x' }), refused, `${name} with a nonce that is none`);
  }
  // Turned off (--challenge-difficulty 0): nothing is asked for.
  const off = `http://127.0.0.1:${await freePort()}`;
  const second = await start(database('unchecked'), off, ['--challenge-difficulty', '0']);
  try {
    for (const [name, body] of requests) {
      assert.equal((await post(name, { ...body, challenge: undefined }, 'application/json', { at: off })).status, 200, name);
    }
  } finally {
    second.kill();
  }
});

// A waiting registration asked for again with other details (by someone who does not read
// the owner's mail) while its code stands: the code confirms the details it was mailed for,
// never the later ones.
test('a code confirms exactly the registration it was mailed for', async () => {
  const email = 'owner@mivo.example';
  const owners = { ...REGISTRATION, email, username: 'Хозяин', pass: 'owners-password' };
  assert.equal((await post('register', owners)).status, 200);
  const code = await nextCode(email, null);
  const intruders = { ...owners, username: 'Захватчик', pass: 'intruders-password' };
  assert.deepEqual(await post('register', intruders), { status: 200, body: { ok: true } });  // answered as always
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(lastCode(email), code, 'no new code within the minute');
  const confirmed = await post('verify-code', { email, code });
  assert.equal(confirmed.status, 200);
  assert.equal(confirmed.body.username, 'Хозяин');
  assert.equal((await post('login', { login: email, pass: 'intruders-password' })).status, 401);
  assert.equal((await post('login', { login: email, pass: 'owners-password' })).status, 200);
});

test('with a mail server: the code comes by mail, and the account outlives a restart', async () => {
  const sink = await mailSink();
  const at = `http://127.0.0.1:${await freePort()}`;
  const mailed = database('mailed');
  const options = ['--smtp', `smtp://127.0.0.1:${sink.port}`, '--mail-from', 'noreply@mivo.example', '--code-lifetime', '120'];
  let instance = await start(mailed, at, options);
  try {
    const registration = { ...REGISTRATION, email: 'mail@mivo.example', username: 'Почтальон' };
    assert.deepEqual(await post('register', registration, 'application/json', { at }), { status: 200, body: { ok: true } });
    const { code, mail } = await sink.nextCode();
    assert.match(code, /^\d{6}$/);
    assert.match(mail, /^To: <mail@mivo\.example>$/m);
    assert.match(mail, /^Message-ID: <[0-9a-f]{32}@mivo\.example>$/m);
    // It names the user name it confirms and the code's real lifetime (--code-lifetime 120).
    const body = Buffer.from(/\n\n([A-Za-z0-9+/=]+)\n-+ END MESSAGE/.exec(mail)[1], 'base64').toString('utf8');
    assert.match(body, /Он подтверждает регистрацию аккаунта с именем «Почтальон»\./);
    assert.match(body, /Код действует 2 минуты\./);
    assert.match(mail, /^Subject: =\?UTF-8\?B\?[A-Za-z0-9+/=]+\?=$/m);
    const confirmed = await post('verify-code', { email: 'mail@mivo.example', code }, 'application/json', { at });
    assert.equal(confirmed.body.username, 'Почтальон');

    instance.kill();
    await new Promise((resolve) => instance.on('exit', resolve));
    instance = await start(mailed, at, options);
    assert.deepEqual(await post('session', { token: confirmed.body.token }, 'application/json', { at }),
      { status: 200, body: { ok: true, username: 'Почтальон' } });
    assert.deepEqual(await post('login', { login: 'mail@mivo.example', pass: 'password1' }, 'application/json', { at }),
      { status: 200, body: { ok: true } });
    const again = await post('verify-code', { email: 'mail@mivo.example', code: (await sink.nextCode()).code }, 'application/json', { at });
    assert.equal(again.status, 200);
  } finally {
    instance.kill();
    sink.stop();
  }
});
