// mivo-accounts as an operator runs it: health and metrics, the request log (scanned for
// every secret a whole session used), account care (`admin`), and a backup taken under
// load that a new instance signs in with. On SQLite, and with MIVO_ACCOUNTS_STORE=postgresql
// on a PostgreSQL started here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { freePort, mailSink, rawRequest, serviceHarness, sqliteQuery, stopped } from './accounts_support.mjs';

const run = promisify(execFile);
const binary = process.env.MIVO_ACCOUNTS;
const harness = serviceHarness('mivo-operations-');
const { onPostgres, work, newDatabase, instance, post, codeFor } = harness;

const person = (email, username) => ({ email, username, pass: 'password1', birth: '2000-01-01', gender: 'male' });

// A confirmed account and its session token.
async function signedUp(service, email, username) {
  assert.equal((await post(service, 'register', person(email, username))).status, 200);
  const opened = await post(service, 'verify-code', { email, code: await codeFor(service, email) });
  assert.equal(opened.status, 200);
  return opened.body.token;
}

// `mivo-accounts admin ...`: { status, out, err }.
async function admin(database, ...args) {
  try {
    const { stdout, stderr } = await run(binary, ['admin', ...args, '--database', database]);
    return { status: 0, out: stdout, err: stderr };
  } catch (error) {
    return { status: error.code, out: error.stdout, err: error.stderr };
  }
}

before(harness.setUp);
after(harness.tearDown);

test('account care: show, disable, enable, end-sessions, export and delete, each with its exit status', async () => {
  const database = newDatabase();
  const service = await instance(database);
  const email = 'cared@mivo.example';
  let token = await signedUp(service, email, 'Подопечный');
  const signIn = () => post(service, 'login', { login: email, pass: 'password1' });
  const reopen = async () => {
    const earlier = (service.output().match(new RegExp(`code for ${email}: (\\d{6})`, 'g')) || []).at(-1)?.slice(-6);
    assert.equal((await signIn()).status, 200);
    token = (await post(service, 'verify-code', { email, code: await codeFor(service, email, earlier) })).body.token;
  };
  const cases = [
    [['show', 'Cared@Mivo.example'], 0, /^id: \d+\naddress: cared@mivo\.example\nuser name: Подопечный\n.*disabled: no\nsessions: 1 live/s,
      async () => assert.equal((await post(service, 'session', { token })).status, 200)],
    [['export', email], 0, /"address": "cared@mivo\.example"/, async (out) => {
      const held = JSON.parse(out);
      assert.equal(held.sessions.length, 1);
      assert.equal(held.username, 'Подопечный');
      assert.equal(JSON.stringify(held).includes('$argon2id'), false, 'no password hash');
    }],
    [['disable', email, '--reason', 'читы на сервере'], 0, /^disabled cared@mivo\.example/, async () => {
      assert.equal((await post(service, 'session', { token })).status, 401);
      // The player is told why, at sign-in (the right password) and at Play (a session).
      assert.deepEqual(await signIn(), { status: 403, body: { ok: false, message: 'Аккаунт заблокирован: читы на сервере' } });
    }],
    [['show', email], 0, /disabled: yes \(читы на сервере\)/, null],
    [['enable', email], 0, /^enabled cared@mivo\.example/, reopen],
    [['end-sessions', email], 0, /^ended 1 sessions of cared@mivo\.example/,
      async () => assert.equal((await post(service, 'session', { token })).status, 401)],
    [['delete', email], 0, /^deleted cared@mivo\.example/, async () => {
      assert.equal((await signIn()).status, 401);
      // Nothing kept: the name is free again.
      assert.equal((await post(service, 'register', person('new@mivo.example', 'Подопечный'))).status, 200);
    }],
    [['show', email], 1, /^$/, null],
    [['export', 'nobody@mivo.example'], 1, /^$/, null],
    [['frobnicate', email], 2, /^$/, null],
    [['show', 'nobody-by-that-name'], 1, /^$/, null],
    [['show'], 2, /^$/, null],
    [['list', email], 2, /^$/, null],
    [['disable', email, '--reason', 'a\nline break'], 2, /^$/, null],
    [['enable', email, '--reason', 'x'], 2, /^$/, null],
  ];
  for (const [args, status, out, then] of cases) {
    const answer = await admin(database, ...args);
    assert.equal(answer.status, status, `${args.join(' ')}: ${answer.err}`);
    assert.match(answer.out, out, args.join(' '));
    if (status !== 0) assert.notEqual(answer.err, '', `${args.join(' ')} says why`);
    if (then) await then(answer.out);
  }
});

// Accounts found by the names the game knows, listed newest first and a page at a time, and
// every admin action in the audit trail with its system user and reason.
test('account care by id, user name and player name; lists; the audit trail', async () => {
  const database = newDatabase();
  const service = await instance(database);
  const first = await signedUp(service, 'first@mivo.example', 'Первый');
  await signedUp(service, 'second@mivo.example', 'Second_2');
  await signedUp(service, 'third@mivo.example', 'Третий');
  // The first one's player name in the game, as a pass at Play records it.
  assert.equal((await post(service, 'join', { token: first, name: 'Pilot_Ivan' })).status, 200);
  const id = /^id: (\d+)$/m.exec((await admin(database, 'show', 'first@mivo.example')).out)[1];
  for (const account of [`id:${id}`, 'user:первый', 'ПЕРВЫЙ', 'player:Pilot_Ivan', 'Pilot_Ivan']) {
    const shown = await admin(database, 'show', account);
    assert.equal(shown.status, 0, `${account}: ${shown.err}`);
    assert.match(shown.out, /^address: first@mivo\.example$/m, account);
  }
  for (const account of ['id:0', 'id:x', 'user:Pilot_Ivan', 'player:Nobody_Here']) {
    assert.equal((await admin(database, 'show', account)).status, 1, account);
  }
  // Its player names, its own user name first; one freed (never its user name).
  assert.match((await admin(database, 'show', 'first@mivo.example')).out, /^player names: Первый, Pilot_Ivan$/m);
  assert.equal((await admin(database, 'free-name', 'Первый')).status, 2);
  const freed = await admin(database, 'free-name', 'pilot_ivan');
  assert.equal(freed.status, 0, freed.err);
  assert.match(freed.out, /^freed the player name pilot_ivan of first@mivo\.example$/m);
  assert.match((await admin(database, 'show', 'first@mivo.example')).out, /^player names: Первый$/m);
  assert.equal((await admin(database, 'free-name', 'Pilot_Ivan')).status, 1);

  assert.equal((await admin(database, 'disable', 'user:Second_2', '--reason', 'спам в чате')).status, 0);
  const list = await admin(database, 'list');
  assert.equal(list.status, 0, list.err);
  assert.deepEqual(list.out.trim().split('\n').map((line) => line.split('\t')[1] ?? line),
    ['third@mivo.example', 'second@mivo.example', 'first@mivo.example', 'page 1: 3 accounts']);
  assert.match((await admin(database, 'list', '--disabled')).out, /^id:\d+\tsecond@mivo\.example\tSecond_2\tmade \S+\tdisabled: спам в чате\npage 1: 1 accounts\n$/);
  const paged = await admin(database, 'list', '--per-page', '2', '--page', '2');
  assert.match(paged.out, /^id:\d+\tfirst@mivo\.example\t.*\npage 2: 1 accounts\n$/);
  assert.match((await admin(database, 'list', '--per-page', '2')).out, /page 1: 2 accounts; --page 2 for more/);
  assert.equal((await admin(database, 'list', '--page', '0')).status, 2);

  const audit = await admin(database, 'audit');
  assert.equal(audit.status, 0, audit.err);
  const user = execFileSync('id', ['-un'], { encoding: 'utf8' }).trim();
  const lines = audit.out.trim().split('\n').map((line) => line.split('\t'));
  // Newest first: the lists, the disable with its reason, the shows (found ones only).
  assert.deepEqual(lines[0].slice(1), [user, 'list', 'page 1']);
  assert.deepEqual(lines.find((line) => line[2] === 'disable').slice(1),
    [user, 'disable', `id:${Number(id) + 1} second@mivo.example`, 'reason: спам в чате']);
  assert.equal(lines.filter((line) => line[2] === 'show').length, 8);
  assert.equal(lines.filter((line) => line[2] === 'free-name').length, 1);
  assert.match(lines[0][0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
});

test('health and metrics: a sign-in moves the right counters, on an address of their own', async () => {
  const metricsPort = await freePort();
  const service = await instance(newDatabase(), ['--metrics-listen', `127.0.0.1:${metricsPort}`]);
  const scrape = async () => (await fetch(`http://127.0.0.1:${metricsPort}/metrics`)).text();
  const value = (text, series) => Number((new RegExp(`^${series.replace(/[{}"+.]/g, '\\$&')} (\\S+)$`, 'm').exec(text) || [])[1] ?? 0);
  assert.equal((await fetch(`${service.base}/metrics`)).status, 404, 'not on the public address');
  assert.equal((await fetch(`${service.base}/healthz`)).status, 200);
  assert.equal((await fetch(`http://127.0.0.1:${metricsPort}/healthz`)).status, 200);
  await signedUp(service, 'counted@mivo.example', 'Счётчик');
  const before = await scrape();
  assert.match(before, /^# TYPE mivo_accounts_request_duration_seconds histogram$/m);
  assert.equal((await post(service, 'login', { login: 'counted@mivo.example', pass: 'password1' })).status, 200);
  assert.equal((await post(service, 'login', { login: 'counted@mivo.example', pass: 'wrong-one' })).status, 401);
  await codeFor(service, 'counted@mivo.example', null);
  const afterwards = await scrape();
  const moved = (series) => value(afterwards, series) - value(before, series);
  assert.equal(moved('mivo_accounts_requests_total{request="login",class="2xx"}'), 1);
  assert.equal(moved('mivo_accounts_requests_total{request="login",class="4xx"}'), 1);
  assert.equal(moved('mivo_accounts_requests_total{request="register",class="2xx"}'), 0);
  assert.equal(moved('mivo_accounts_mails_sent_total'), 1);
  assert.equal(moved('mivo_accounts_request_duration_seconds_count'), 2);
  assert.equal(value(afterwards, 'mivo_accounts_password_checks_in_flight'), 0);
  assert.equal(value(afterwards, 'mivo_accounts_storage_failures_total'), 0);
  for (let i = 0; i < 10; i += 1) await post(service, 'login', { login: 'counted@mivo.example', pass: `wrong-${i}` });
  assert.ok(value(await scrape(), 'mivo_accounts_rate_limited_total') >= 1);
});

test('the log: a line per request, and none of a whole session\'s secrets', { skip: onPostgres }, async () => {
  const sink = await mailSink();
  try {
    const service = await instance(newDatabase(), ['--smtp', `smtp://127.0.0.1:${sink.port}`, '--mail-from', 'noreply@mivo.example']);
    const email = 'Secretive@Mivo.example';
    const secrets = [email, email.toLowerCase(), 'first password 1', 'second password 2'];
    assert.equal((await post(service, 'register', { ...person(email, 'Скрытный'), pass: 'first password 1' })).status, 200);
    let code = (await sink.nextCode()).code;
    const opened = await post(service, 'verify-code', { email, code });
    secrets.push(code, opened.body.token);
    assert.equal((await post(service, 'login', { login: email, pass: 'first password 1' })).status, 200);
    code = (await sink.nextCode()).code;
    const again = await post(service, 'verify-code', { email, code });
    secrets.push(code, again.body.token);
    assert.equal((await post(service, 'send-code', { email, purpose: 'сброса' })).status, 200);
    code = (await sink.nextCode()).code;
    secrets.push(code);
    assert.equal((await post(service, 'reset-password', { email, code, new_password: 'second password 2' })).status, 200);
    assert.equal((await post(service, 'logout', { token: again.body.token })).status, 200);
    // A request's line is written once its answer has gone: waited for.
    for (let wait = 0; wait < 40 && !/request=logout/.test(service.output()); wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const log = service.output();
    for (const name of ['register', 'verify-code', 'login', 'send-code', 'reset-password', 'logout']) {
      assert.match(log, new RegExp(`^time=\\S+ request=${name} status=200 ms=\\d+ client=127\\.0\\.0\\.1$`, 'm'), name);
    }
    assert.match(log, /^time=\S+ event=start listen=\S+ database=\S+ .*smtp=smtp:\/\/127\.0\.0\.1:\d+ mail-from=noreply@mivo\.example /m);
    for (const secret of secrets) assert.equal(log.includes(secret), false, `the log holds ${secret}`);
  } finally {
    sink.stop();
  }
});

test('a backup taken under load is whole: a new instance on it signs in', { skip: onPostgres }, async () => {
  const database = newDatabase();
  const service = await instance(database);
  await signedUp(service, 'kept@mivo.example', 'Сохранённый');
  // Sign-ins and registrations keep writing while the copy is taken.
  let loading = true;
  const load = (async () => {
    for (let i = 0; loading; i += 1) {
      await Promise.all([post(service, 'register', person(`load${i}@mivo.example`, `Нагрузка${i}`)),
        post(service, 'login', { login: 'kept@mivo.example', pass: `wrong-${i % 5}` })]);
    }
  })();
  await new Promise((resolve) => setTimeout(resolve, 300));
  const copy = join(work, 'backup.db');
  const { stdout } = await run(binary, ['backup', copy, '--database', database]);
  loading = false;
  await load;
  assert.match(stdout, /^backed up /);
  assert.equal(statSync(copy).mode & 0o777, 0o600);
  // Restored: the file (and the secret) where a new instance starts from.
  const restored = join(work, 'restored.db');
  copyFileSync(copy, restored);
  const revived = await instance(restored);
  assert.equal((await post(revived, 'login', { login: 'kept@mivo.example', pass: 'password1' })).status, 200);
  assert.equal((await post(revived, 'verify-code', { email: 'kept@mivo.example', code: await codeFor(revived, 'kept@mivo.example') })).status, 200);
  // A second backup to the same file is refused rather than overwriting it.
  await assert.rejects(run(binary, ['backup', copy, '--database', database]));
});

// A backup makes a new file of its own or nothing: never from a database that is not
// there, never into a file someone else made, never through a link.
test('a backup never makes a database, nor writes a file it did not make', { skip: onPostgres }, async () => {
  const database = newDatabase();
  await instance(database);
  const backup = (target, from = database) => run(binary, ['backup', target, '--database', from]).then(
    () => ({ status: 0, err: '' }), (error) => ({ status: error.code, err: error.stderr }));
  const mistyped = join(work, 'acounts.db');
  const missed = await backup(join(work, 'from-nowhere.db'), mistyped);
  assert.equal(missed.status, 2);
  assert.match(missed.err, /the database cannot be opened/);
  assert.equal(existsSync(mistyped), false, 'no database was made');
  assert.equal(existsSync(join(work, 'from-nowhere.db')), false);
  // Made beforehand by someone else, readable by them: left as it was.
  const planted = join(work, 'planted.db');
  writeFileSync(planted, '', { mode: 0o644 });
  const into = await backup(planted);
  assert.equal(into.status, 2);
  assert.match(into.err, /never overwrites a file/);
  assert.equal(statSync(planted).size, 0);
  // A link (dangling or not) is not followed.
  const linked = join(work, 'linked.db');
  symlinkSync(join(work, 'link-target.db'), linked);
  assert.equal((await backup(linked)).status, 2);
  assert.equal(existsSync(join(work, 'link-target.db')), false);
  // And admin opens only a database that is there.
  const nowhere = join(work, 'admin-nowhere.db');
  assert.equal((await admin(nowhere, 'list')).status, 2);
  assert.equal(existsSync(nowhere), false);
});

// A restart, or another server taking over: the port is free as soon as the service has
// ended, however many connections it closed itself (each waits out TIME_WAIT on the port).
test('the port is free to listen on again as soon as the service has ended', { skip: onPostgres }, async () => {
  const service = await instance(newDatabase());
  for (let i = 0; i < 3; i += 1) {
    // A refused request: the service answers and closes the connection first.
    const answer = await rawRequest(service.port, ['POST /api/auth/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n']);
    assert.equal(answer.status, 411);
  }
  const ended = new Promise((resolve) => service.child.once('exit', resolve));
  service.child.kill();
  await ended;
  const { createServer } = await import('node:net');
  const server = createServer();
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(service.port, '127.0.0.1', resolve); });
  await new Promise((resolve) => server.close(resolve));
});

test('a stop answers the requests in flight, takes no new ones and exits 0; one that cannot finish is not waited for', async () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const service = await instance(newDatabase(), ['--connections-per-client', '64']);
    // Eight sign-ins in flight: taken, half their body read, when the signal comes; the
    // rest of each a moment later, then its argon2id check.
    const signIns = Array.from({ length: 8 }, (_, i) => {
      const body = JSON.stringify({ login: `flight${i}@mivo.example`, pass: 'password1' });
      const head = `POST /api/auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
      return rawRequest(service.port, [head + body.slice(0, 10), body.slice(10)], { gap: 1500 });
    });
    await new Promise((resolve) => setTimeout(resolve, 700));
    service.child.kill(signal);
    const answers = await Promise.all(signIns);
    assert.deepEqual(answers.map((answer) => answer.status), Array(8).fill(401), signal);
    assert.equal(await stopped(service.child), 0, signal);
    assert.match(service.output(), new RegExp(`event=stopping signal=${signal} seconds=10\n[^]*event=stopped unanswered=0 `), signal);
    await assert.rejects(fetch(`${service.base}/healthz`), signal);
  }
  // A request that never comes whole holds the stop only until --stop-seconds.
  const service = await instance(newDatabase(), ['--stop-seconds', '1']);
  const held = rawRequest(service.port, ['POST /api/auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n{'], { gap: 10000 });
  await new Promise((resolve) => setTimeout(resolve, 200));
  service.child.kill('SIGTERM');
  assert.equal(await stopped(service.child), 0);
  assert.match(service.output(), /event=stopped unanswered=1 /);
  await held;
});

test('limits and lifetimes are options: the start line says which are in force; a bad one stops it', async () => {
  const service = await instance(newDatabase(), ['--requests-per-client', '3', '--code-tries', '2']);
  assert.match(service.output(), / requests-per-client=3 .* code-tries=2 /);
  const check = () => post(service, 'verify-code', { email: 'x@mivo.example', code: '123456' });
  for (let i = 0; i < 3; i += 1) assert.equal((await check()).status, 400);
  assert.equal((await check()).status, 429);
  for (const args of [['--requests-per-client', '0'], ['--session-lifetime', 'forever'], ['--code-tries']]) {
    await assert.rejects(run(binary, ['--listen', '127.0.0.1:1', '--database', join(work, 'never.db'), ...args]),
      (error) => error.code === 2 && /needs a whole number|incomplete option/.test(error.stderr), args.join(' '));
  }
});

test('an older schema is brought up to date at start and its accounts sign in; a newer one stops it', { skip: onPostgres }, async () => {
  // A password hash as the service makes it, taken from a database of today's schema.
  const today = newDatabase();
  const service = await instance(today);
  await signedUp(service, 'hash@mivo.example', 'Хеш');
  const hash = JSON.parse(sqliteQuery(today, "SELECT password FROM accounts"))[0][0];
  // The schema of the first releases (version 2), with one confirmed account in it.
  const old = join(work, 'old-schema.db');
  execFileSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript("""
CREATE TABLE accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE, password TEXT NOT NULL, birth TEXT NOT NULL, gender TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE TABLE codes (email TEXT PRIMARY KEY, purpose TEXT NOT NULL, hash BLOB NOT NULL,
  expires INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, sent INTEGER NOT NULL);
CREATE TABLE sessions (hash BLOB PRIMARY KEY, account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL);
CREATE INDEX sessions_account ON sessions(account);
CREATE TABLE attempts (kind TEXT NOT NULL, key TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX attempts_key ON attempts(kind, key, at);
PRAGMA user_version = 2;
""")
c.execute("INSERT INTO accounts (email, username, username_key, password, birth, gender, confirmed, created) VALUES ('veteran@mivo.example', 'Ветеран', 'ветеран', ?, '1990-01-01', 'male', 1, 1700000000)", (sys.argv[2],))
c.commit()
`, old, hash]);
  // Neither admin nor a backup changes it: admin refuses it with what upgrades it, the
  // backup copies it as it is (a backup taken before an upgrade restores under the old
  // program).
  const refused = await admin(old, 'show', 'veteran@mivo.example');
  assert.equal(refused.status, 2);
  assert.match(refused.err, /schema \(version 2\) is older than this program's \(\d+\): start the service with this program once/);
  const before = join(work, 'before-upgrade.db');
  await run(binary, ['backup', before, '--database', old]);
  for (const file of [old, before]) assert.equal(JSON.parse(sqliteQuery(file, 'PRAGMA user_version'))[0][0], 2, file);
  const upgraded = await instance(old);
  assert.equal((await post(upgraded, 'login', { login: 'veteran@mivo.example', pass: 'password1' })).status, 200);
  const opened = await post(upgraded, 'verify-code', { email: 'veteran@mivo.example', code: await codeFor(upgraded, 'veteran@mivo.example') });
  assert.equal(opened.body.username, 'Ветеран');
  // Up to today's schema, as a database made now has it.
  assert.equal(JSON.parse(sqliteQuery(old, "PRAGMA user_version"))[0][0], JSON.parse(sqliteQuery(today, "PRAGMA user_version"))[0][0]);
  // A schema from a later program: refused with a clear line.
  const newer = join(work, 'newer-schema.db');
  execFileSync('/usr/bin/python3', ['-c', 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("PRAGMA user_version = 99"); c.commit()', newer]);
  await assert.rejects(run(binary, ['--listen', '127.0.0.1:1', '--database', newer]),
    (error) => error.code === 2 && /schema \(version 99\) is newer than this program's/.test(error.stderr));
});

test('health answers 503 when the database does not, and the service answers 503 too', { skip: !onPostgres }, async () => {
  const service = await instance(newDatabase());
  assert.equal((await fetch(`${service.base}/healthz`)).status, 200);
  harness.postgres.stop();
  assert.equal((await fetch(`${service.base}/healthz`)).status, 503);
  assert.equal((await post(service, 'session', { token: 'x' })).status, 503);
});
