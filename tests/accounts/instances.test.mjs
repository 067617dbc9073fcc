// Several instances of mivo-accounts on one PostgreSQL, as an operator who outgrew one runs
// them: instances whose clocks disagree, raced requests, parallel guesses spread over the
// instances, a restart while a mail waits for its retry, a database that freezes under
// them (behind the shipped nginx example too), and what reaches standard error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { mailSink, serviceHarness, shippedNginx, solveChallenge, stopped } from './accounts_support.mjs';

const binary = process.env.MIVO_ACCOUNTS;
const harness = serviceHarness('mivo-instances-');
const { work, newDatabase, instance, post, codeFor } = harness;
const person = (email, username) => ({ email, username, pass: 'password1', birth: '2000-01-01', gender: 'male' });
const wrong = { pass: 'not-the-password' };
// A clock of its own for one instance (libfaketime from Debian's package).
const clockOff = (offset) => ({
  LD_PRELOAD: '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1', FAKETIME: offset, DONT_FAKE_MONOTONIC: '1',
});

async function account(service, email, username) {
  assert.equal((await post(service, 'register', person(email, username))).status, 200);
  const opened = await post(service, 'verify-code', { email, code: await codeFor(service, email) });
  assert.equal(opened.status, 200, JSON.stringify(opened.body));
}

// Every code `services` printed for `email`.
const codesPrinted = (services, email) => services.flatMap((service) =>
  [...service.output().matchAll(/^code for (\S+): (\d{6})$/gm)].filter((m) => m[1] === email).map((m) => m[2]));

before(harness.setUp);
after(harness.tearDown);

test('an instance whose clock is off decides nothing shared, and says how far off it is', async () => {
  const database = newDatabase();
  const fair = await instance(database);
  // A challenge used on the fair instance, and a registration waiting for its code, before
  // the others start.
  const challenge = await (await fetch(`${fair.base}/api/auth/challenge`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).json();
  const proof = { challenge: challenge.challenge, nonce: solveChallenge(challenge.challenge, challenge.difficulty) };
  const waiting = 'waiting@mivo.example';
  assert.equal((await post(fair, 'register', { ...person(waiting, 'Ждущий'), ...proof })).status, 200);
  const code = await codeFor(fair, waiting);

  const ahead = await instance(database, [], { env: clockOff('+10m') });
  const behind = await instance(database, [], { env: clockOff('-10m') });
  // The instance ahead sweeps at its first request: what is live by the database's clock stays.
  assert.equal((await post(ahead, 'session', { token: 'none' })).status, 401);
  await new Promise((resolve) => setTimeout(resolve, 200));
  // The used challenge stays used.
  assert.equal((await post(fair, 'register', { ...person('again@mivo.example', 'Повтор'), ...proof })).status, 403);
  assert.equal((await post(ahead, 'register', { ...person('again@mivo.example', 'Повтор'), ...proof })).status, 403);
  // The code waiting is good on every instance (checked on the one ahead).
  assert.equal((await post(ahead, 'verify-code', { email: waiting, code })).status, 200);

  // A code mailed by the instance behind holds on the others for its whole lifetime.
  assert.equal((await post(behind, 'login', { login: waiting, pass: 'password1' })).status, 200);
  const signIn = await codeFor(behind, waiting, code);
  assert.equal((await post(fair, 'verify-code', { email: waiting, code: signIn })).status, 200);
  // Challenges handed out by one instance are taken by another.
  const fromBehind = await (await fetch(`${behind.base}/api/auth/challenge`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).json();
  assert.equal((await post(ahead, 'send-code', { email: waiting, challenge: fromBehind.challenge,
    nonce: solveChallenge(fromBehind.challenge, fromBehind.difficulty) })).status, 200);

  // Each says how far its clock is from the database's: in its log and its health.
  for (const [service, skew] of [[ahead, 600], [behind, -600], [fair, 0]]) {
    const health = await (await fetch(`${service.base}/healthz`)).json();
    assert.equal(health.ok, true);
    assert.ok(Math.abs(health.clock_skew_seconds - skew) <= 2, `${skew}: ${JSON.stringify(health)}`);
    const warned = /event=clock-skew seconds=(-?\d+)/.exec(service.output());
    if (skew === 0) assert.equal(warned, null, service.output());
    else assert.ok(warned && Math.abs(Number(warned[1]) - skew) <= 2, service.output());
  }
});

test('raced sign-ins and registrations over two instances mail one code, and it works', async () => {
  const database = newDatabase();
  // Twelve mails from this client: more than its default share.
  const mails = ['--mails-per-client', '20'];
  const [one, two] = [await instance(database, mails), await instance(database, mails)];
  for (let trial = 0; trial < 6; trial += 1) {
    // A registration sent to both at once.
    const email = `raced${trial}@mivo.example`;
    const answers = await Promise.all([one, two].map((service) => post(service, 'register', person(email, `Гонка${trial}`))));
    assert.deepEqual(answers.map((answer) => answer.status), [200, 200]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const codes = codesPrinted([one, two], email);
    assert.equal(codes.length, 1, `trial ${trial}: ${codes}`);
    assert.equal((await post(one, 'verify-code', { email, code: codes[0] })).status, 200);
    // A double click on "Войти": one code, and it opens the session.
    const signIns = await Promise.all([one, two].map((service) => post(service, 'login', { login: email, pass: 'password1' })));
    assert.deepEqual(signIns.map((answer) => answer.status), [200, 200]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const more = codesPrinted([one, two], email).filter((printed) => printed !== codes[0]);
    assert.equal(more.length, 1, `trial ${trial}: ${more}`);
    assert.equal((await post(two, 'verify-code', { email, code: more[0] })).status, 200);
  }
});

test('parallel wrong passwords over three instances: no more are checked than the limits', async () => {
  const database = newDatabase();
  const behindProxy = ['--client-address-header', 'X-Forwarded-For', '--sign-ins-per-address', '12'];
  const services = [await instance(database, behindProxy), await instance(database, behindProxy), await instance(database, behindProxy)];
  await account(services[0], 'guessed@mivo.example', 'Угадываемый');
  const guess = (i, client) => post(services[i % 3], 'login', { login: 'guessed@mivo.example', ...wrong }, { 'X-Forwarded-For': client });
  // Thirty at once from one client (its limit: 10).
  const fromOne = await Promise.all(Array.from({ length: 30 }, (_, i) => guess(i, '198.51.100.1')));
  assert.equal(fromOne.filter((answer) => answer.status === 401).length, 10);
  assert.ok(fromOne.every((answer) => [401, 429].includes(answer.status)));
  // Thirty at once from thirty clients: the address's limit (12) counts all of them.
  const fromMany = await Promise.all(Array.from({ length: 30 }, (_, i) => guess(i, `203.0.113.${i + 1}`)));
  assert.equal(fromMany.filter((answer) => answer.status === 401).length, 2);
  // The address's ceiling holds for its owner too, until the window ends.
  assert.equal((await post(services[1], 'login', { login: 'guessed@mivo.example', pass: 'password1' }, { 'X-Forwarded-For': '192.0.2.9' })).status, 429);
});

test('a mail waiting for its retry goes after a restart, from whichever instance is up, once', async () => {
  const database = newDatabase();
  let sink = await mailSink();
  const mail = ['--smtp', `smtp://127.0.0.1:${sink.port}`, '--mail-from', 'noreply@mivo.example'];
  const first = await instance(database, mail);
  const email = 'mailed@mivo.example';
  assert.equal((await post(first, 'register', person(email, 'Почта'))).status, 200);
  assert.equal((await post(first, 'verify-code', { email, code: (await sink.nextCode()).code })).status, 200);
  // The mail server goes down: the sign-in code's mail waits for a retry.
  await sink.stop();
  assert.equal((await post(first, 'login', { login: email, pass: 'password1' })).status, 200);
  for (let wait = 0; wait < 100 && !/event=mail-retry /.test(first.output()); wait += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.match(first.output(), /event=mail-retry kind=code domain=mivo\.example tries=1 /);
  first.child.kill('SIGTERM');
  assert.equal(await stopped(first.child), 0);
  // The mail server is back, and two instances are up: the code goes, once.
  sink = await mailSink(sink.port);
  try {
    const [one] = [await instance(database, mail), await instance(database, mail)];
    const { code } = await sink.nextCode(30000);
    assert.equal((await post(one, 'verify-code', { email, code })).status, 200);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(sink.count(email), 1);
  } finally {
    await sink.stop();
  }
});

test('a frozen database is answered 503 within a few seconds; behind nginx no instance is marked failed', async () => {
  const database = newDatabase();
  const services = [await instance(database), await instance(database)];
  const nginx = await shippedNginx(join(work, 'nginx'), services.map((service) => service.port));
  try {
    const viaNginx = (name, body) => nginx.post(`/api/auth/${name}`, body);
    // The pooled connections are open.
    for (const service of services) assert.equal((await post(service, 'session', { token: 'x' })).status, 401);
    harness.postgres.freeze();
    let thawed = false;
    const thaw = setTimeout(() => { harness.postgres.thaw(); thawed = true; }, 20000);
    try {
      const answers = await Promise.all([
        ...services.map((service) => post(service, 'session', { token: 'x' }).then((answer) => ({ ...answer, thawed }))),
        fetch(`${services[0].base}/healthz`).then((answer) => ({ status: answer.status, thawed })),
        viaNginx('session', { token: 'x' }).then((answer) => ({ ...answer, thawed })),
      ]);
      for (const answer of answers) {
        assert.equal(answer.status, 503, JSON.stringify(answer));
        assert.equal(answer.thawed, false, 'answered only once the database was back');
      }
      assert.equal(answers.at(-1).body.message, 'Сервис аккаунтов недоступен. Попробуйте позже.');
    } finally {
      if (!thawed) { clearTimeout(thaw); harness.postgres.thaw(); }
    }
    // The database is back: every request through nginx is answered by an instance at once.
    await new Promise((resolve) => setTimeout(resolve, 500));
    for (let i = 0; i < 4; i += 1) assert.equal((await viaNginx('session', { token: 'x' })).status, 401);
  } finally {
    await nginx.stop();
  }
});

test('standard error carries only the service\'s lines, whatever options the database address sets', async () => {
  const database = `${newDatabase()}?options=-c%20search_path%3Dpublic`;
  for (let start = 0; start < 2; start += 1) {
    const service = await instance(database);
    assert.equal((await post(service, 'session', { token: 'x' })).status, 401);
    service.child.kill('SIGTERM');
    await stopped(service.child);
    for (const line of service.output().trim().split('\n')) assert.match(line, /^time=\S+ /, line);
  }
  const admin = spawnSync(binary, ['admin', 'list', '--database', database], { encoding: 'utf8' });
  assert.equal(admin.status, 0, admin.stderr);
  assert.doesNotMatch(admin.stderr + admin.stdout, /NOTICE/);
});
