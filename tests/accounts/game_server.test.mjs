// The game server's package (integrations/game-server) against the real service: the game's
// scripting stood in exactly as its documentation gives it (mp.events.add('playerJoin'),
// player.name, player.ip, player.kick), a player signed in through the service's own
// requests as the launcher makes them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { freePort, serviceHarness, shippedNginx } from './accounts_support.mjs';

const require = createRequire(import.meta.url);
const joinCheck = require('../../integrations/game-server/index.js');
const harness = serviceHarness('mivo-game-server-');
const { work, newDatabase, instance, post, codeFor } = harness;
const KEY = 'the-game-servers-key-made-for-this-test-0123456789';
let service;
let token;

before(async () => {
  await harness.setUp();
  const keys = join(work, 'server.keys');
  writeFileSync(keys, `${KEY}\n`);
  chmodSync(keys, 0o600);
  service = await instance(newDatabase(), ['--server-keys-file', keys]);
  const email = 'gamer@mivo.example';
  assert.equal((await post(service, 'register', { email, username: 'Геймер', pass: 'password1', birth: '2000-01-01', gender: 'male' })).status, 200);
  token = (await post(service, 'verify-code', { email, code: await codeFor(service, email) })).body.token;
  assert.ok(token);
});
after(() => harness.tearDown());

// The game's scripting as documented, and nothing more.
function standInGame() {
  const handlers = {};
  return {
    mp: { events: { add: (name, handler) => { handlers[name] = handler; } } },
    join: (name, ip) => {
      const player = { name, ip, kicked: null, kick(reason) { this.kicked = reason; } };
      return Promise.resolve(handlers.playerJoin(player)).then(() => player);
    },
  };
}

// The package in a folder of its own with `settings` and the key.
function installed(settings) {
  const folder = join(work, `package-${Math.random().toString(36).slice(2)}`);
  mkdirSync(folder);
  writeFileSync(join(folder, 'server.key'), `${KEY}\n`, { mode: 0o600 });
  writeFileSync(join(folder, 'settings.json'), JSON.stringify({ keyFile: 'server.key', launcherName: 'Mivo DM', ...settings }));
  const game = standInGame();
  const lines = [];
  joinCheck.attach(game.mp, { folder, log: (line) => lines.push(line) });
  return { ...game, lines };
}

const askForPass = (name) => post(service, 'join', { token, name });

test('a player with a pass stays, without one is kicked, and each decision is a line', async () => {
  const game = installed({ serviceUrl: service.base, mode: 'enforce', onUnavailable: 'deny' });
  assert.equal((await askForPass('Gamer_1')).status, 200);
  const welcome = await game.join('Gamer_1', '127.0.0.1');
  assert.equal(welcome.kicked, null);
  // The pass is used: the same player connecting again (without Play) is kicked.
  const again = await game.join('Gamer_1', '127.0.0.1');
  assert.equal(again.kicked, 'Войдите через лаунчер Mivo DM');
  const stranger = await game.join('Stranger', '203.0.113.5');
  assert.equal(stranger.kicked, 'Войдите через лаунчер Mivo DM');
  assert.deepEqual(game.lines, [
    'mivo-join-check: "Gamer_1" from 127.0.0.1: allowed: a pass of Геймер (address same)',
    'mivo-join-check: "Gamer_1" from 127.0.0.1: kicked: no pass (no-pass)',
    'mivo-join-check: "Stranger" from 203.0.113.5: kicked: no pass (no-pass)',
  ]);
  // The operator's metrics count them.
  const metrics = await (await fetch(`${service.base}/metrics`)).text();
  for (const [event, count] of [['given', 1], ['checked', 1], ['missed', 2]]) {
    assert.match(metrics, new RegExp(`^mivo_accounts_join_passes_total\\{event="${event}"\\} ${count}$`, 'm'), event);
  }
});

test('log-only lets a player without a pass in and says so; onUnavailable decides when the service is not there', async () => {
  const logOnly = installed({ serviceUrl: service.base, mode: 'log-only', onUnavailable: 'deny' });
  const stranger = await logOnly.join('Stranger', '203.0.113.5');
  assert.equal(stranger.kicked, null);
  assert.deepEqual(logOnly.lines, ['mivo-join-check: "Stranger" from 203.0.113.5: no pass (no-pass), allowed: log-only']);

  const nowhere = `http://127.0.0.1:${await freePort()}`;
  for (const [onUnavailable, kicked] of [['allow', null], ['deny', 'Войдите через лаунчер Mivo DM']]) {
    const game = installed({ serviceUrl: nowhere, mode: 'enforce', onUnavailable });
    const player = await game.join('Gamer_1', '127.0.0.1');
    assert.equal(player.kicked, kicked, onUnavailable);
    assert.match(game.lines[0], new RegExp(`^mivo-join-check: "Gamer_1" from 127\\.0\\.0\\.1: ${kicked ? 'kicked' : 'allowed'}: the account service cannot be asked`));
  }
  // A key the service does not know counts as the service not being there, never as no pass.
  writeFileSync(join(work, 'wrong.key'), 'a-key-that-is-not-one-of-the-services-own-keys\n', { mode: 0o600 });
  const other = standInGame();
  const lines = [];
  const folder = join(work, 'wrong-key');
  mkdirSync(folder);
  writeFileSync(join(folder, 'settings.json'), JSON.stringify({ serviceUrl: service.base, keyFile: '../wrong.key', launcherName: 'Mivo DM', mode: 'enforce', onUnavailable: 'deny' }));
  joinCheck.attach(other.mp, { folder, log: (line) => lines.push(line) });
  assert.equal((await other.join('Gamer_1', '127.0.0.1')).kicked, 'Войдите через лаунчер Mivo DM');
  assert.match(lines[0], /kicked: MISCONFIGURED, fix it \(the account service refused this server's key/);
});

test('settings that are wrong stop the package with the member; a key others may read is not used', () => {
  const folder = join(work, 'bad-settings');
  mkdirSync(folder);
  const cases = [
    [{ serviceUrl: 'http://accounts.example.net' }, /serviceUrl: https:\/\//],
    [{ mode: 'sometimes' }, /mode: one of enforce, log-only/],
    [{ onUnavailable: 'maybe' }, /onUnavailable: one of allow, deny/],
  ];
  for (const [change, error] of cases) {
    writeFileSync(join(folder, 'settings.json'), JSON.stringify({ serviceUrl: 'https://accounts.example.net', keyFile: 'k', launcherName: 'Mivo DM', mode: 'enforce', onUnavailable: 'allow', ...change }));
    assert.throws(() => joinCheck.attach(standInGame().mp, { folder, log: () => {} }), error);
  }
  writeFileSync(join(folder, 'settings.json'), JSON.stringify({ serviceUrl: 'https://accounts.example.net', keyFile: 'k', launcherName: 'Mivo DM', mode: 'enforce', onUnavailable: 'allow' }));
  writeFileSync(join(folder, 'k'), `${KEY}\n`, { mode: 0o644 });
  const lines = [];
  joinCheck.attach(standInGame().mp, { folder, log: (line) => lines.push(line) });
  assert.match(lines[0], /others than its owner may read it \(chmod 600\)/);
});

// The keys' file read again on SIGHUP: a key added works at once, a withdrawn one is
// refused; a file that cannot be used leaves the keys in force. Refused keys are logged and
// counted apart from missing passes.
test('server keys are read again on SIGHUP, and a refused key is counted as one', async () => {
  const keys = join(work, 'reloaded.keys');
  const NEW_KEY = 'a-key-added-later-for-a-second-game-server-0123456789';
  writeFileSync(keys, `${KEY}\n`, { mode: 0o600 });
  const own = await instance(newDatabase(), ['--server-keys-file', keys]);
  const check = (key) => fetch(`${own.base}/api/server/join-check`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
    body: JSON.stringify({ name: 'Nobody', address: '127.0.0.1' }),
  }).then((response) => response.status);
  const reread = async (text, mode = 0o600) => {
    writeFileSync(keys, text, { mode });
    chmodSync(keys, mode);
    const before = own.output().length;
    own.child.kill('SIGHUP');
    for (let wait = 0; wait < 100 && !/event=server-keys-(read|kept)/.test(own.output().slice(before)); wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return own.output().slice(before);
  };
  assert.equal(await check(KEY), 404);  // accepted: no pass for that name
  assert.equal(await check(NEW_KEY), 401);
  assert.match(await reread(`${KEY}\n${NEW_KEY}\n`), /event=server-keys-read keys=2/);
  assert.equal(await check(NEW_KEY), 404);
  assert.match(await reread(`${NEW_KEY}\n`), /event=server-keys-read keys=1/);
  assert.equal(await check(KEY), 401);
  // Readable by others: not taken, and the keys in force stay.
  assert.match(await reread(`${KEY}\n`, 0o644), /event=server-keys-kept reason=/);
  assert.equal(await check(NEW_KEY), 404);
  assert.equal(await check(KEY), 401);
  assert.equal(own.child.exitCode, null, 'SIGHUP did not end the service');
  const metrics = await (await fetch(`${own.base}/metrics`)).text();
  assert.match(metrics, /^mivo_accounts_join_passes_total\{event="key-refused"\} 3$/m);
  assert.match(metrics, /^mivo_accounts_join_passes_total\{event="missed"\} 3$/m);
  assert.equal(own.output().match(/event=join-check-refused reason=wrong-key/g).length, 3);
});

// What a sign-out or a new password ends: the pass for Play with the session; with a reset,
// every session, the pass and a sign-in code still waiting.
test('a sign-out ends the pass for Play; a new password ends sessions, the pass and a waiting code', async () => {
  const checkPass = (name) => fetch(`${service.base}/api/server/join-check`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` },
    body: JSON.stringify({ name, address: '127.0.0.1' }),
  }).then((response) => response.status);
  const email = 'leaver@mivo.example';
  assert.equal((await post(service, 'register', { email, username: 'Уходящий', pass: 'password1', birth: '2000-01-01', gender: 'male' })).status, 200);
  const code = await codeFor(service, email);
  let session = (await post(service, 'verify-code', { email, code })).body.token;
  assert.equal((await post(service, 'join', { token: session, name: 'Leaver_1' })).status, 200);
  assert.equal((await post(service, 'logout', { token: session })).status, 200);
  assert.equal(await checkPass('Leaver_1'), 404);

  // Signed in again (a pass given), and a sign-in code asked for and not yet typed.
  const login = async (earlier) => {
    assert.equal((await post(service, 'login', { login: email, pass: 'password1' })).status, 200);
    return codeFor(service, email, earlier);
  };
  const first = await login(code);
  session = (await post(service, 'verify-code', { email, code: first })).body.token;
  assert.equal((await post(service, 'join', { token: session, name: 'Leaver_1' })).status, 200);
  const waiting = await login(first);
  assert.equal((await post(service, 'send-code', { email, purpose: 'сброса' })).status, 200);
  const reset = await codeFor(service, email, waiting);
  assert.equal((await post(service, 'reset-password', { email, code: reset, new_password: 'new-password-2' })).status, 200);
  assert.equal((await post(service, 'session', { token: session })).status, 401);
  assert.equal(await checkPass('Leaver_1'), 404);
  assert.equal((await post(service, 'verify-code', { email, code: waiting })).status, 400);
});

// Limits on what had none: mails to one address a day (from any client), join per client,
// a game server's join-checks.
test('an address gets a few mails a day at most; join and join-check have limits', async () => {
  const keys = join(work, 'limited.keys');
  writeFileSync(keys, `${KEY}\n`, { mode: 0o600 });
  const limited = await instance(newDatabase(), ['--server-keys-file', keys, '--mails-per-address-per-day', '3',
    '--join-checks-per-client', '2']);
  const email = 'flooded@mivo.example';
  assert.equal((await post(limited, 'register', { email, username: 'Залитый', pass: 'password1', birth: '2000-01-01', gender: 'male' })).status, 200);
  const opened = await post(limited, 'verify-code', { email, code: await codeFor(limited, email) });
  // The registration's code was the first mail; a sign-in code and a reset code follow; a
  // fourth mail (someone registering the address again: a notice) is one too many today.
  assert.equal((await post(limited, 'login', { login: email, pass: 'password1' })).status, 200);
  assert.equal((await post(limited, 'send-code', { email, purpose: 'сброса' })).status, 200);
  assert.equal((await post(limited, 'register', { email, username: 'Другой', pass: 'password1', birth: '2000-01-01', gender: 'male' })).status, 429);

  const statuses = [];
  for (let i = 0; i < 3; i += 1) {
    const answer = await fetch(`${limited.base}/api/server/join-check`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${KEY}` },
      body: JSON.stringify({ name: 'Nobody', address: '127.0.0.1' }),
    });
    statuses.push([answer.status, (await answer.json()).reason]);
  }
  assert.deepEqual(statuses, [[404, 'no-pass'], [404, 'no-pass'], [429, 'limit']]);

  // join counts with the client's other requests: 60 a window by default.
  let status = 200;
  for (let i = 0; i < 70 && status === 200; i += 1) {
    status = (await post(limited, 'join', { token: opened.body.token, name: 'Flood_1' })).status;
  }
  assert.equal(status, 429);
});

// The package through the real nginx with the shipped example (its host, certificate, ports
// and the game server's allowed address set for this test only): the check is routed; a
// proxy that does not route it, or does not let this server in, is a misconfiguration the
// package says, never "no pass", and the shipped default lets nobody in then.
test('through the shipped nginx example the check is routed; a proxy that is not is said to be misconfigured', async () => {
  const folder = join(work, 'nginx');
  const keys = join(work, 'nginx.keys');
  writeFileSync(keys, `${KEY}\n`, { mode: 0o600 });
  const behind = await instance(newDatabase(), ['--server-keys-file', keys, '--client-address-header', 'X-Forwarded-For']);
  const email = 'proxied-gamer@mivo.example';
  assert.equal((await post(behind, 'register', { email, username: 'Прокси', pass: 'password1', birth: '2000-01-01', gender: 'male' })).status, 200);
  const session = (await post(behind, 'verify-code', { email, code: await codeFor(behind, email) })).body.token;
  const game = (nginx) => {
    const place = join(work, `proxied-${Math.random().toString(36).slice(2)}`);
    mkdirSync(place);
    writeFileSync(join(place, 'server.key'), `${KEY}\n`, { mode: 0o600 });
    const settings = JSON.parse(readFileSync(new URL('../../integrations/game-server/settings.json', import.meta.url), 'utf8'));
    writeFileSync(join(place, 'settings.json'), JSON.stringify({ ...settings, serviceUrl: `https://localhost:${nginx.port}`, caFile: join(folder, 'fullchain.pem') }));
    const stood = standInGame();
    const lines = [];
    joinCheck.attach(stood.mp, { folder: place, log: (line) => lines.push(line) });
    return { ...stood, lines };
  };
  const cases = [
    // name, the site as served, the player's fate, the line
    ['the shipped example, this server allowed', (text) => text.replace('allow 198.51.100.7;', 'allow 127.0.0.1;'), null, /allowed: a pass of Прокси/],
    ['the shipped example as it stands (another server allowed)', (text) => text, 'Войдите через лаунчер Mivo DM', /kicked: MISCONFIGURED, fix it \(status 403 that is not the account service's answer/],
    ['a proxy without the route', (text) => text.replace(/ {4}location = \/api\/server\/join-check \{[^}]*\}\n/, ''), 'Войдите через лаунчер Mivo DM',
      /kicked: MISCONFIGURED, fix it \(status 404 that is not the account service's answer/],
  ];
  for (const [name, change, kicked, line] of cases) {
    const nginx = await shippedNginx(folder, [behind.port], change);
    try {
      assert.equal((await post(behind, 'join', { token: session, name: 'Proxied_1' })).status, 200, name);
      const stood = game(nginx);
      const player = await stood.join('Proxied_1', '127.0.0.1');
      assert.equal(player.kicked, kicked, `${name}: ${stood.lines}`);
      assert.match(stood.lines[0], line, name);
    } finally {
      await nginx.stop();
    }
  }
  // The shipped settings let nobody in when the check cannot be made.
  assert.equal(JSON.parse(readFileSync(new URL('../../integrations/game-server/settings.json', import.meta.url), 'utf8')).onUnavailable, 'deny');
});

// The answer names the account and the name its pass is for: the package lets in only a
// player of that name (in any letter case).
test('a pass admits only the player of its name', () => {
  const settings = { mode: 'enforce', onUnavailable: 'deny' };
  const pass = { kind: 'pass', username: 'Owner', name: 'Pilot_1', address: 'same' };
  const cases = [
    ['Pilot_1', true, 'allowed: a pass of Owner (address same)'],
    ['pilot_1', true, 'allowed: a pass of Owner (address same)'],
    ['Pilot_2', false, 'kicked: no pass (the pass is for "Pilot_1")'],
  ];
  for (const [name, admit, line] of cases) assert.deepEqual(joinCheck.decide(settings, pass, name), { admit, line }, name);
});
