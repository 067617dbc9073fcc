// mivo-accounts on PostgreSQL: a throwaway server started here in a temporary folder (as
// the postgres user: it refuses root) and stopped at the end; two instances of the service
// share it, and so share accounts, codes and sessions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, startAccounts, throwawayPostgres, withProof } from './accounts_support.mjs';

const binary = process.env.MIVO_ACCOUNTS;
const work = mkdtempSync(join(tmpdir(), 'mivo-pg-'));
let postgres;
const instances = [];

async function instance(url) {
  const service = await startAccounts(binary, `127.0.0.1:${await freePort()}`, ['--database', url, '--secret-file', join(work, 'shared.secret')]);
  instances.push(service.child);
  return service;
}

async function post(service, name, body) {
  const proven = await withProof(service.base, name, body);
  const response = await fetch(`${service.base}/api/auth/${name}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(proven),
  });
  return { status: response.status, body: await response.json() };
}

// The newest code `service` printed for `email` other than `earlier`, waited for.
async function codeOf(service, email, earlier = null) {
  for (let wait = 0; wait < 100; wait += 1) {
    const codes = [...service.output().matchAll(/^code for (\S+): (\d{6})$/gm)].filter((match) => match[1] === email);
    if (codes.length && codes.at(-1)[2] !== earlier) return codes.at(-1)[2];
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no code for ${email}`);
}

before(async () => {
  postgres = await throwawayPostgres(work);
});

after(() => {
  for (const child of instances) child.kill();
  postgres?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('two instances on one PostgreSQL share accounts, codes and sessions', async () => {
  const url = postgres.url;
  // Started together: the schema is brought up once.
  const [one, two] = await Promise.all([instance(url), instance(url)]);
  const registration = { email: 'Shared@Mivo.example', username: 'Общий', pass: 'password1', birth: '1999-12-31', gender: 'female' };
  assert.deepEqual(await post(one, 'register', registration), { status: 200, body: { ok: true } });
  // Asked again of the other within the minute: accepted, and the code sent stands.
  assert.deepEqual(await post(two, 'register', registration), { status: 200, body: { ok: true } });
  // The code mailed by one is checked by the other.
  const code = await codeOf(one, 'shared@mivo.example');
  const wrong = code === '000000' ? '111111' : '000000';
  assert.equal((await post(one, 'verify-code', { email: 'shared@mivo.example', code: wrong })).status, 400);
  const confirmed = await post(two, 'verify-code', { email: 'shared@mivo.example', code });
  assert.equal(confirmed.status, 200);
  assert.equal(confirmed.body.username, 'Общий');
  assert.equal(/code for shared@mivo\.example/.test(two.output()), false);
  // The name is taken now, on both.
  assert.deepEqual(await post(one, 'register', { ...registration, email: 'x@mivo.example', username: 'оБЩИЙ' }),
    { status: 409, body: { ok: false, message: 'Это имя пользователя уже занято' } });
  // The session opened by one holds on the other, and ends on both.
  assert.deepEqual(await post(one, 'session', { token: confirmed.body.token }), { status: 200, body: { ok: true, username: 'Общий' } });
  assert.deepEqual(await post(two, 'logout', { token: confirmed.body.token }), { status: 200, body: { ok: true } });
  assert.equal((await post(one, 'session', { token: confirmed.body.token })).status, 401);
  // Sign-in and its refusals as on SQLite.
  assert.deepEqual(await post(one, 'login', { login: 'shared@mivo.example', pass: 'password1' }), { status: 200, body: { ok: true } });
  assert.deepEqual(await post(two, 'login', { login: 'shared@mivo.example', pass: 'nope-nope' }),
    { status: 401, body: { ok: false, message: 'Неверный email или пароль' } });
  // A new code at most once a minute, across instances: the second sign-in mails none.
  const mailed = await codeOf(one, 'shared@mivo.example', code);
  assert.deepEqual(await post(two, 'login', { login: 'shared@mivo.example', pass: 'password1' }), { status: 200, body: { ok: true } });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(/code for shared@mivo\.example/.test(two.output()), false);
  assert.equal((await post(two, 'verify-code', { email: 'shared@mivo.example', code: mailed })).status, 200);
  // The schema is there already for every start but the first: PostgreSQL's notices of
  // that reach neither the service's output nor admin's.
  const admin = spawnSync(binary, ['admin', 'show', 'shared@mivo.example', '--database', url], { encoding: 'utf8' });
  assert.equal(admin.status, 0, admin.stderr);
  assert.match(admin.stdout, /shared@mivo\.example/);
  for (const said of [admin.stdout, admin.stderr, one.output(), two.output()]) assert.doesNotMatch(said, /NOTICE/);
});

test('an unreachable database ends the service at once with status 2', () => {
  let status = 0;
  try {
    execFileSync(binary, ['--listen', '127.0.0.1:1', '--database', `postgresql://postgres@127.0.0.1:${postgres.port + 1}/none`], { stdio: 'pipe' });
  } catch (error) { status = error.status; }
  assert.equal(status, 2);
});
