// mivo-accounts on PostgreSQL: a throwaway server started here in a temporary folder (as
// the postgres user: it refuses root) and stopped at the end; two instances of the service
// share it, and so share accounts, codes and sessions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.MIVO_ACCOUNTS;
const bin = '/usr/lib/postgresql/15/bin';
const work = mkdtempSync(join(tmpdir(), 'mivo-pg-'));
const data = join(work, 'pg');
const asPostgres = (tool, args) => execFileSync('runuser', ['-u', 'postgres', '--', join(bin, tool), ...args], { stdio: 'pipe' });
let pgPort;
let started = false;
const instances = [];

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function instance(url) {
  const at = `127.0.0.1:${await freePort()}`;
  const child = spawn(binary, ['--listen', at, '--database', url]);
  const service = { base: `http://${at}`, stderr: '', child };
  instances.push(child);
  await new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      service.stderr += chunk;
      if (service.stderr.includes('listening on')) resolve();
    });
    child.on('exit', (code) => reject(new Error(`mivo-accounts ended with ${code}: ${service.stderr}`)));
  });
  return service;
}

async function post(service, name, body) {
  const response = await fetch(`${service.base}/api/auth/${name}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

before(async () => {
  pgPort = await freePort();
  chmodSync(work, 0o755);
  mkdirSync(data);
  execFileSync('chown', ['postgres:postgres', data]);
  asPostgres('initdb', ['-D', data, '-A', 'trust', '-U', 'postgres']);
  asPostgres('pg_ctl', ['-D', data, '-o', `-p ${pgPort} -k ${data} -c listen_addresses=127.0.0.1`, '-l', join(data, 'server.log'), '-w', 'start']);
  started = true;
  asPostgres('psql', ['-h', '127.0.0.1', '-p', String(pgPort), '-U', 'postgres', '-c', 'CREATE DATABASE accounts']);
});

after(() => {
  for (const child of instances) child.kill();
  if (started) asPostgres('pg_ctl', ['-D', data, '-m', 'fast', 'stop']);
  rmSync(work, { recursive: true, force: true });
});

test('two instances on one PostgreSQL share accounts, codes and sessions', async () => {
  const url = `postgresql://postgres@127.0.0.1:${pgPort}/accounts`;
  // Started together: the schema is brought up once.
  const [one, two] = await Promise.all([instance(url), instance(url)]);
  const registration = { email: 'Shared@Mivo.example', username: 'Общий', pass: 'password1', birth: '1999-12-31', gender: 'female' };
  assert.deepEqual(await post(one, 'register', registration), { status: 200, body: { ok: true } });
  assert.deepEqual(await post(two, 'register', registration), { status: 409, body: { ok: false, message: 'Этот email уже зарегистрирован' } });
  assert.deepEqual(await post(two, 'register', { ...registration, email: 'x@mivo.example', username: 'оБЩИЙ' }),
    { status: 409, body: { ok: false, message: 'Это имя пользователя уже занято' } });
  // The code mailed by one is checked by the other.
  const code = /code for shared@mivo\.example: (\d{6})/.exec(one.stderr)[1];
  const wrong = code === '000000' ? '111111' : '000000';
  assert.equal((await post(one, 'verify-code', { email: 'shared@mivo.example', code: wrong })).status, 400);
  const confirmed = await post(two, 'verify-code', { email: 'shared@mivo.example', code });
  assert.equal(confirmed.status, 200);
  assert.equal(confirmed.body.username, 'Общий');
  // The session opened by one holds on the other, and ends on both.
  assert.deepEqual(await post(one, 'session', { token: confirmed.body.token }), { status: 200, body: { ok: true, username: 'Общий' } });
  assert.deepEqual(await post(two, 'logout', { token: confirmed.body.token }), { status: 200, body: { ok: true } });
  assert.equal((await post(one, 'session', { token: confirmed.body.token })).status, 401);
  // Sign-in and its refusals as on SQLite.
  assert.deepEqual(await post(one, 'login', { login: 'shared@mivo.example', pass: 'password1' }), { status: 200, body: { ok: true } });
  assert.deepEqual(await post(two, 'login', { login: 'shared@mivo.example', pass: 'nope-nope' }),
    { status: 401, body: { ok: false, message: 'Неверный email или пароль' } });
  // A new code at most once a minute, across instances.
  assert.equal((await post(two, 'login', { login: 'shared@mivo.example', pass: 'password1' })).status, 429);
});

test('an unreachable database ends the service at once with status 2', () => {
  let status = 0;
  try {
    execFileSync(binary, ['--listen', '127.0.0.1:1', '--database', `postgresql://postgres@127.0.0.1:${pgPort + 1}/none`], { stdio: 'pipe' });
  } catch (error) { status = error.status; }
  assert.equal(status, 2);
});
