// mivo-accounts against what the internet sends it: bodies that grow when decoded, slow and
// oversized requests, forged proxy headers, parallel code guesses, addresses probed for
// accounts, a database that fails under it, and the secrets it keeps on the host. Run on
// SQLite, and with MIVO_ACCOUNTS_STORE=postgresql on a PostgreSQL started here (two
// instances sharing it).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { freePort, peakMemoryMiB, rawRequest, serviceHarness, sqliteQuery } from './accounts_support.mjs';

const binary = process.env.MIVO_ACCOUNTS;
const harness = serviceHarness('mivo-hardening-');
const { onPostgres, work, secret, newDatabase, instance, post, lastCode, codeFor } = harness;

const wrongFor = (code) => String((Number(code) + 1) % 1000000).padStart(6, '0');
const person = (email, username) => ({ email, username, pass: 'password1', birth: '2000-01-01', gender: 'female' });

async function signedUp(service, email, username) {
  assert.equal((await post(service, 'register', person(email, username))).status, 200);
  const opened = await post(service, 'verify-code', { email, code: await codeFor(service, email) });
  assert.equal(opened.status, 200);
  return opened.body.token;
}

before(harness.setUp);
after(harness.tearDown);

test('bodies the service never takes are refused before they are read, and memory stays flat', { skip: onPostgres }, async () => {
  const service = await instance(newDatabase());
  const json = (body, headers) => Buffer.concat([
    Buffer.from(`POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n${headers}\r\n`), body]);
  const bomb = brotliCompressSync(Buffer.alloc(256 << 20, ' '));
  const gzipped = gzipSync(Buffer.alloc(16 << 20, ' '));
  const chunk = Buffer.alloc(1 << 20, ' ');
  const chunked = [Buffer.from('POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n'),
    ...Array.from({ length: 64 }, () => Buffer.concat([Buffer.from('100000\r\n'), chunk, Buffer.from('\r\n')]))];
  const before = peakMemoryMiB(service.child.pid);
  const cases = [
    ['brotli', [json(bomb, `Content-Encoding: br\r\nContent-Length: ${bomb.length}\r\n`)], 415],
    ['gzip', [json(gzipped, `Content-Encoding: gzip\r\nContent-Length: ${gzipped.length}\r\n`)], 415],
    ['chunked, 64 MiB', chunked, 411],
    ['no length', [json(Buffer.from('{"login":"a@b.example","pass":"x"}'), '')], 411],
    ['over 16 KiB', [json(Buffer.alloc(20000, ' '), 'Content-Length: 20000\r\n')], 413],
    ['length and chunked', [json(Buffer.from('0\r\n\r\n'), 'Content-Length: 5\r\nTransfer-Encoding: chunked\r\n')], 411],
    ['two lengths', [json(Buffer.from('{}'), 'Content-Length: 2\r\nContent-Length: 2\r\n')], 400],
  ];
  for (const [name, pieces, status] of cases) {
    const answer = await rawRequest(service.port, pieces);
    assert.equal(answer.status, status, name);
    assert.equal(answer.body?.ok, false, name);
    assert.equal(typeof answer.body.message, 'string', name);
  }
  const grown = peakMemoryMiB(service.child.pid) - before;
  assert.ok(grown < 8, `peak memory grew by ${grown.toFixed(1)} MiB`);
  // And a request of the right form is still answered.
  assert.equal((await post(service, 'session', { token: 'none' })).status, 401);
});

test('slow clients cost no worker: a normal request beside them is answered; they are cut off', { skip: onPostgres }, async () => {
  const service = await instance(newDatabase());
  // Sixteen clients (twice the workers) that send a header line a second.
  const slow = Array.from({ length: 16 }, () => rawRequest(service.port,
    ['POST /api/auth/session HTTP/1.1\r\n', ...Array.from({ length: 30 }, (_, i) => `X-Slow-${i}: 1\r\n`)], { gap: 1000 }));
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const answeredAt = Date.now();
  assert.equal((await post(service, 'session', { token: 'none' })).status, 401);
  const cutOff = await Promise.all(slow);
  for (const answer of cutOff) {
    assert.equal(answer.status, 408);
    assert.ok(answer.closedAt > answeredAt, 'the normal request was answered while the slow ones were still open');
  }
  // Too many header lines, or too long a head.
  const head = (lines) => [`POST /api/auth/session HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 13\r\n${lines}\r\n{"token":"x"}`];
  const many = Array.from({ length: 60 }, (_, i) => `X-H${i}: 1\r\n`).join('');
  assert.equal((await rawRequest(service.port, head(many))).status, 431);
  assert.equal((await rawRequest(service.port, head(`X-Long: ${'a'.repeat(9000)}\r\n`))).status, 431);
  assert.equal((await rawRequest(service.port, head('X-Fine: 1\r\n'))).status, 401);
});

// One client holding idle connections takes only its share: another client (here a
// second loopback address) is answered beside it, and the hog's next connection is closed.
test('one client cannot hold every connection slot', { skip: onPostgres }, async () => {
  const service = await instance(newDatabase(), ['--connections-per-client', '4']);
  const open = (localAddress) => new Promise((resolve) => {
    const socket = connect({ port: service.port, host: '127.0.0.1', localAddress });
    socket.on('error', () => {});
    socket.on('connect', () => resolve(socket));
  });
  const hog = [];
  for (let i = 0; i < 4; i += 1) hog.push(await open('127.0.0.2'));
  const fifth = await open('127.0.0.2');
  const closed = await new Promise((resolve) => {
    let answer = '';
    fifth.on('data', (chunk) => { answer += chunk; });
    fifth.on('close', () => resolve(answer));
    fifth.write('GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n');
  });
  assert.equal(closed, '', 'the hog\'s fifth connection was closed unanswered');
  assert.equal((await fetch(`${service.base}/healthz`)).status, 200, 'another client is answered');
  for (const socket of hog) socket.destroy();
  await new Promise((resolve) => setTimeout(resolve, 300));
  const again = await open('127.0.0.2');
  const answered = await new Promise((resolve) => {
    let answer = '';
    again.on('data', (chunk) => { answer += chunk; if (answer.includes('\r\n\r\n')) resolve(answer); });
    again.write('GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
  });
  assert.match(answered, /^HTTP\/1\.1 200 /, 'its share is back once its connections end');
  again.destroy();
});

test('behind a proxy: the last entry of the last header line counts, and IPv6 by its /64', { skip: onPostgres }, async () => {
  const service = await instance(newDatabase(), ['--client-address-header', 'X-Forwarded-For']);
  // A code check is a request that costs; 60 in a window per client.
  const body = '{"email":"x@mivo.example","code":"123456"}';
  const check = (forwarded) => rawRequest(service.port, [
    `POST /api/auth/verify-code HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n` +
    forwarded.map((line) => `X-Forwarded-For: ${line}\r\n`).join('') + `\r\n${body}`]);
  for (let i = 1; i <= 60; i += 1) {
    // The client forges a first line of its own each time; the proxy appends its line.
    assert.equal((await check([`10.0.0.${i}`, '203.0.113.7'])).status, 400, `request ${i}`);
  }
  assert.equal((await check(['10.0.0.99', '203.0.113.7'])).status, 429);
  assert.equal((await check(['203.0.113.8'])).status, 400);
  // One host holds a whole /64: its addresses share one count; the next /64 is another client.
  for (let i = 1; i <= 60; i += 1) {
    assert.equal((await check([`2001:db8:1:2::${i.toString(16)}`])).status, 400, `request ${i}`);
  }
  assert.equal((await check(['2001:db8:1:2:ffff::1'])).status, 429);
  assert.equal((await check(['2001:db8:1:3::1'])).status, 400);
});

test('parallel guesses get five checks between them, and a code opens one session only', async () => {
  const database = newDatabase();
  // Forty guesses at once from one address: more connections than a client's share.
  const wide = ['--connections-per-client', '64'];
  const one = await instance(database, wide);
  const two = onPostgres ? await instance(database, wide) : one;
  const email = 'guessed@mivo.example';
  assert.equal((await post(one, 'register', person(email, 'Угадай'))).status, 200);
  const code = await codeFor(one, email);
  const answers = await Promise.all(Array.from({ length: 40 }, (_, i) =>
    post(i % 2 ? two : one, 'verify-code', { email, code: String((Number(code) + 1 + i) % 1000000).padStart(6, '0') })));
  assert.ok(answers.every((answer) => answer.status === 400));
  const tries = onPostgres
    ? Number(harness.postgres.query(harness.databaseName, `SELECT max(tries) FROM codes WHERE email = '${email}'`))
    : JSON.parse(sqliteQuery(database, `SELECT max(tries) FROM codes WHERE email = '${email}'`))[0][0];
  assert.ok(tries <= 5, `${tries} guesses were checked`);
  // Used up: the right code no longer opens anything.
  assert.equal((await post(one, 'verify-code', { email, code })).status, 400);

  // A fresh code sent forty times at once opens one session.
  const other = 'parallel@mivo.example';
  assert.equal((await post(two, 'register', person(other, 'Параллель'))).status, 200);
  const right = await codeFor(two, other);
  const opened = await Promise.all(Array.from({ length: 40 }, (_, i) => post(i % 2 ? two : one, 'verify-code', { email: other, code: right })));
  assert.equal(opened.filter((answer) => answer.status === 200).length, 1);
});

test('nobody learns which addresses have accounts: the same answers for a known and an unknown address', async () => {
  const service = await instance(newDatabase());
  await signedUp(service, 'known@mivo.example', 'Известный');
  const answer = async (email, step) => {
    if (step === 'send-code') return post(service, 'send-code', { email, purpose: 'сброса' });
    if (step === 'wrong code') return post(service, 'verify-code', { email, code: '000000' });
    if (step === 'wrong reset code') return post(service, 'reset-password', { email, code: '000000', new_password: 'password2' });
    return post(service, 'register', person(email, `Новый${email.length}`));
  };
  for (const step of ['send-code', 'wrong code', 'wrong reset code', 'register', 'register again']) {
    const known = await answer('known@mivo.example', step);
    const unknown = await answer('unknown@mivo.example', step);
    assert.deepEqual(known, unknown, step);
  }
  // The owner is told of the registration attempt; no code is mailed for it.
  assert.match(service.output(), /^notice for known@mivo\.example: /m);
  // The user name stays checked.
  assert.deepEqual(await post(service, 'register', person('third@mivo.example', 'известный')),
    { status: 409, body: { ok: false, message: 'Это имя пользователя уже занято' } });
});

test('a registration reserves nothing until its code comes back; a retry succeeds', async () => {
  // Mail that cannot go: the registration is answered and queued, and nothing is kept for nobody.
  const deadMail = ['--smtp', `smtp://127.0.0.1:${await freePort()}`, '--mail-from', 'noreply@mivo.example'];
  const service = await instance(newDatabase(), deadMail);
  assert.deepEqual(await post(service, 'register', person('lost@mivo.example', 'Потерянный')), { status: 200, body: { ok: true } });
  // Another player may take the name; the same address may register again.
  assert.deepEqual(await post(service, 'register', person('found@mivo.example', 'Потерянный')), { status: 200, body: { ok: true } });
  assert.deepEqual(await post(service, 'register', person('lost@mivo.example', 'Другой')), { status: 200, body: { ok: true } });
  // A client over its mail limit is refused, and the address stays free for a retry.
  const limited = await instance(newDatabase());
  for (let i = 1; i <= 10; i += 1) {
    assert.equal((await post(limited, 'register', person(`m${i}@mivo.example`, `Почта${i}`))).status, 200);
  }
  assert.equal((await post(limited, 'register', person('late@mivo.example', 'Поздний'))).status, 429);
  assert.equal(limited.output().includes('code for late@mivo.example'), false);
});

test('the owner is not locked out: others\' wrong passwords, and a second sign-in a moment later', async () => {
  const service = await instance(newDatabase(), ['--client-address-header', 'X-Forwarded-For']);
  const from = (address) => ({ 'X-Forwarded-For': address });
  await signedUp(service, 'owner@mivo.example', 'Хозяин');
  for (let i = 1; i <= 12; i += 1) {
    const answer = await post(service, 'login', { login: 'owner@mivo.example', pass: `guess-${i}` }, from('198.51.100.66'));
    assert.equal(answer.status, i <= 10 ? 401 : 429, `attempt ${i}`);
  }
  const earlier = lastCode(service, 'owner@mivo.example');
  assert.deepEqual(await post(service, 'login', { login: 'owner@mivo.example', pass: 'password1' }, from('203.0.113.1')), { status: 200, body: { ok: true } });
  const code = await codeFor(service, 'owner@mivo.example', earlier);
  // Closed the code step and pressed "Войти" again: accepted, and the code sent stands.
  assert.deepEqual(await post(service, 'login', { login: 'owner@mivo.example', pass: 'password1' }, from('203.0.113.1')), { status: 200, body: { ok: true } });
  // A reset code asked for by someone else leaves the sign-in code alone.
  assert.equal((await post(service, 'send-code', { email: 'owner@mivo.example' }, from('198.51.100.66'))).status, 200);
  assert.equal((await post(service, 'verify-code', { email: 'owner@mivo.example', code }, from('203.0.113.1'))).status, 200);
});

test('a database that fails is answered 503 and changes nothing; the service recovers by itself', async () => {
  const database = newDatabase();
  const service = await instance(database);
  const token = await signedUp(service, 'held@mivo.example', 'Держатель');
  const earlier = lastCode(service, 'held@mivo.example');
  assert.equal((await post(service, 'send-code', { email: 'held@mivo.example' })).status, 200);
  const code = await codeFor(service, 'held@mivo.example', earlier);
  const reset = { email: 'held@mivo.example', code, new_password: 'password2' };
  const unavailable = { ok: false, message: 'Сервис аккаунтов недоступен. Попробуйте позже.' };
  if (!onPostgres) {
    // The write lock held from outside for longer than the service waits.
    const holder = spawn('/usr/bin/python3', ['-c', 'import sqlite3,sys,time; c=sqlite3.connect(sys.argv[1], isolation_level=None); c.execute("BEGIN IMMEDIATE"); print("held", flush=True); time.sleep(8)', database]);
    await new Promise((resolve) => holder.stdout.once('data', resolve));
    assert.deepEqual(await post(service, 'reset-password', reset), { status: 503, body: unavailable });
    holder.kill();
    await new Promise((resolve) => holder.on('exit', resolve));
  } else {
    // Every connection of the service ended by the server: answered normally (a fresh
    // connection) or 503, never a refusal, and never forgetting the kept sign-in.
    for (let round = 0; round < 3; round += 1) {
      harness.postgres.query('postgres', `SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '${harness.databaseName}'`);
      for (const [name, body, status] of [['session', { token }, 200], ['login', { login: 'held@mivo.example', pass: 'password1' }, 200],
        ['register', person(`r${round}@mivo.example`, `Новичок${round}`), 200]]) {
        const answer = await post(service, name, body);
        assert.ok(answer.status === status || answer.status === 503, `${name} after termination: ${answer.status}`);
        if (answer.status === 503) assert.deepEqual(answer.body, unavailable);
      }
    }
  }
  // Nothing changed: the old password and session hold; the code still works once the
  // database answers, and the limits still count.
  assert.deepEqual(await post(service, 'session', { token }), { status: 200, body: { ok: true, username: 'Держатель' } });
  assert.equal((await post(service, 'reset-password', reset)).status, 200);
  assert.equal((await post(service, 'session', { token })).status, 401);
  for (let i = 1; i <= 10; i += 1) await post(service, 'login', { login: 'held@mivo.example', pass: `wrong-${i}` });
  assert.equal((await post(service, 'login', { login: 'held@mivo.example', pass: 'wrong' })).status, 429);
});

test('secrets on the host: private files, keyed codes, no password printed or read from an open file; no start without argon2id', async () => {
  if (!onPostgres) {
    const database = join(work, 'private.db');
    const service = await instance(database);
    await signedUp(service, 'files@mivo.example', 'Файлы');
    for (const file of [database, `${database}-wal`, `${database}-shm`, secret]) {
      assert.equal(statSync(file).mode & 0o777, 0o600, file);
    }
    // The code is stored keyed: the unkeyed hash of address and code is not what is kept.
    const earlier = lastCode(service, 'files@mivo.example');
    assert.equal((await post(service, 'send-code', { email: 'files@mivo.example' })).status, 200);
    const stored = JSON.parse(sqliteQuery(database, "SELECT hash FROM codes WHERE purpose = 'reset'"))[0][0];
    assert.match(stored, /^[0-9a-f]{64}$/);
    const code = await codeFor(service, 'files@mivo.example', earlier);
    const unkeyed = execFileSync('/usr/bin/python3', ['-c', 'import hashlib,sys; print(hashlib.blake2b(sys.argv[1].encode(), digest_size=32).hexdigest())', `files@mivo.example:${code}`], { encoding: 'utf8' }).trim();
    assert.notEqual(stored, unkeyed);
  }
  const refused = (args, limit = []) => {
    try {
      execFileSync(limit.length ? 'prlimit' : binary, [...limit, ...(limit.length ? [binary] : []), '--listen', '127.0.0.1:1', ...args], { stdio: 'pipe' });
    } catch (error) {
      return { status: error.status, stderr: String(error.stderr) };
    }
    return { status: 0, stderr: '' };
  };
  const open = join(work, 'smtp-password');
  writeFileSync(open, 'hunter2\n', { mode: 0o644 });
  const smtp = refused(['--database', join(work, 'smtp.db'), '--smtp', 'smtp://127.0.0.1:25', '--mail-from', 'a@mivo.example', '--smtp-user', 'u', '--smtp-password-file', open]);
  assert.equal(smtp.status, 2);
  assert.match(smtp.stderr, /may be read by others/);
  const pg = refused(['--database', `postgresql://postgres:s3cret-pw@127.0.0.1:${await freePort()}/none?password=s3cret-pw`, '--secret-file', secret]);
  assert.equal(pg.status, 2);
  assert.equal(pg.stderr.includes('s3cret-pw'), false, pg.stderr);
  // Without the memory for one argon2id check (so without the hash unknown addresses are
  // checked against, which would make them answer faster) it does not start.
  const starved = refused(['--database', join(work, 'starved.db')], [`--as=${40 << 20}`]);
  assert.equal(starved.status, 2);
  assert.match(starved.stderr, /argon2id cannot run/);
});
