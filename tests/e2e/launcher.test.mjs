// The Linux launcher as a player runs it: on a virtual X display, from a launcher folder
// of its own, with its own registry stand-in and browser data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, writeFileSync, rmSync, openSync, closeSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const launcherBinary = process.env.MIVO_LAUNCHER;
// The operator profile the launcher was built with: its names, its data folder's name.
const profile = JSON.parse(readFileSync(process.env.MIVO_PROFILE_JSON, 'utf8'));
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const bridgeCheckBinary = process.env.MIVO_LAUNCHER_BRIDGE_CHECK;
const recoveryCheckBinary = process.env.MIVO_LAUNCHER_RECOVERY_CHECK;
const sendDeleteWindow = process.env.MIVO_SEND_DELETE_WINDOW;

let xvfb;
let display;

before(async () => {
  const work = mkdtempSync(join(tmpdir(), 'mivo-xvfb-'));
  const displayFile = join(work, 'display');
  const fd = openSync(displayFile, 'w');
  xvfb = spawn('Xvfb', ['-displayfd', String(3), '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  closeSync(fd);
  display = await waitFor(() => {
    const text = readFileSync(displayFile, 'utf8').trim();
    return text ? `:${text}` : null;
  }, 10000, 'Xvfb did not start');
});

after(() => xvfb?.kill());

async function waitFor(probe, timeoutMs, message) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(message);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Starts `binary` copied into a fresh launcher folder; `files` go into that folder first;
// `args` are its command line.
function startLauncher(binary, files = {}, prepare = () => {}, args = []) {
  const root = mkdtempSync(join(tmpdir(), 'mivo-e2e-'));
  const folder = join(root, 'RAGE MP');
  execFileSync('mkdir', ['-p', folder, join(root, 'config'), join(root, 'data')]);
  const executable = join(folder, 'mivo-launcher');
  copyFileSync(binary, executable);
  execFileSync('chmod', ['+x', executable]);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
  prepare(root, folder);
  const run = startAgain({ root, folder, args });
  run.cleanup = () => { if (!run.exit) run.child.kill('SIGKILL'); rmSync(root, { recursive: true, force: true }); };
  return run;
}

// Starts the launcher of an earlier run again: the same folder, registry and data.
function startAgain({ root, folder, args = [] }) {
  const env = { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: join(root, 'config'), XDG_DATA_HOME: join(root, 'data') };
  const child = spawn(join(folder, 'mivo-launcher'), args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const run = { root, folder, args, child, stderr: '', exit: null };
  child.stderr.on('data', (chunk) => { run.stderr += chunk; });
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => { run.exit = { code, signal }; resolve(run.exit); }));
  return run;
}

// The launcher's log in the run's data folder ("" before there is one).
function logOf(run) {
  try { return readFileSync(join(run.root, 'data', profile.shortName, 'launcher.log'), 'utf8'); } catch { return ''; }
}

function closeLauncherWindow(window) {
  execFileSync(sendDeleteWindow, [window], { env: { ...process.env, DISPLAY: display } });
}

const x = (tool, args) => execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

function launcherWindow() {
  try {
    return x('xdotool', ['search', '--name', `^${literally(profile.product)}$`]).trim().split('\n')[0];
  } catch {
    return null;  // not mapped yet
  }
}

// How the launcher ended, or 'timeout' when it is still running after `ms`.
function exitWithin(run, ms = 60000) {
  return Promise.race([run.exited, new Promise((resolve) => setTimeout(() => resolve('timeout'), ms).unref())]);
}

function registryStandIn(run) {
  return JSON.parse(readFileSync(join(run.root, 'config', profile.shortName, 'registry.json'), 'utf8'))['HKEY_CURRENT_USER\\Software\\RAGE'];
}

test('the shipped launcher shows its page in a frameless 1024 x 661 window and closes from outside', async () => {
  const run = startLauncher(launcherBinary);
  try {
    await waitFor(() => run.stderr.includes('page loaded') || run.exit, 60000, 'the page did not load');
    assert.equal(run.exit, null, run.stderr);
    const window = await waitFor(launcherWindow, 10000, 'no launcher window');

    const info = x('xwininfo', ['-id', window]);
    assert.match(info, /Map State: IsViewable/);
    assert.match(info, /Width: 1024\n/);
    assert.match(info, /Height: 661\n/);
    assert.match(info, /Absolute upper-left X: {2}448\n/);
    assert.match(info, /Absolute upper-left Y: {2}209\n/);
    // Motif hints: decorations flag set, no decorations.
    assert.match(x('xprop', ['-id', window, '_MOTIF_WM_HINTS']), /= 0x2, 0x0,/);
    assert.ok(x('xprop', ['-id', window, '_NET_WM_NAME']).includes(`"${profile.product}"`));

    // The page's own content is on screen: its dark background, with text drawn over it.
    // The page's own content on screen (polled: a busy machine paints late): the sign-in
    // screen's left column (#161616) at the top left, pictures and text beyond.
    const shot = join(run.root, 'shot.png');
    const painted = () => {
      x('import', ['-window', window, shot]);
      return x('convert', [shot, '-format', '%[pixel:p{5,5}]', 'info:']).trim() === 'srgb(22,22,22)' &&
        Number(x('convert', [shot, '-format', '%k', 'info:'])) > 20;
    };
    await waitFor(painted, 20000, 'the page is not on screen');

    closeLauncherWindow(window);
    assert.deepEqual(await run.exited, { code: 0, signal: null });

    const rage = registryStandIn(run);
    assert.deepEqual(rage.ragemp_path, { type: 'REG_SZ', data: run.folder });
    assert.deepEqual(rage.player_name, { type: 'REG_SZ', data: 'Player' });
    assert.deepEqual(rage.gta5_gen9, { type: 'REG_DWORD', data: 0 });
    assert.equal(rage.gta5_path.type, 'REG_SZ');
  } finally {
    run.cleanup();
  }
});

test('page calls are answered through the real bridge, and closeWindow ends with status 0', async () => {
  const config = { gtaPath: '/games/nowhere', playerName: 'Tester <1>', serverIp: '192.0.2.5:22005' };
  const run = startLauncher(bridgeCheckBinary, { 'config.json': JSON.stringify(config) });
  try {
    const exit = await exitWithin(run);
    assert.deepEqual(exit, { code: 0, signal: null }, run.stderr);

    const saved = JSON.parse(readFileSync(join(run.folder, 'config.json'), 'utf8'));
    const received = JSON.parse(saved.playerName);
    assert.equal(received.type, 'string');
    assert.deepEqual(JSON.parse(received.value), {
      gtaPath: '/games/nowhere', isValid: false, playerName: 'Tester <1>', serverIp: '192.0.2.5:22005',
    });
    assert.match(received.value, /Tester \\u003c1\\u003e/);  // escaped on the wire, intact in the page
  } finally {
    run.cleanup();
  }
});

// The shipped page played through by a script added in a test build: sign in, confirm,
// Play; the fake client in the launcher folder records how it was started.
function fakeClient(folder, record) {
  const path = join(folder, 'ragemp_v.exe');
  writeFileSync(path, `#!/bin/sh\n{ printf 'cwd=%s\\n' "$PWD"; for a in "$@"; do printf 'arg=%s\\n' "$a"; done; } >> '${record}'\n`);
  execFileSync('chmod', ['+x', path]);
}

// The account service at the build's default address (http://localhost:8085), as a
// loopback service of the test's own: it records what reaches it.
// The account service on its default port; `answers` maps a request's name to its body
// ({"ok":true} for the rest).
async function accountService(answers = {}) {
  const { createServer } = await import('node:http');
  const service = { requests: [] };
  service.server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      service.requests.push({ method: req.method, path: req.url, contentType: req.headers['content-type'],
        origin: req.headers.origin, body });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(answers[req.url.replace('/api/auth/', '')] || '{"ok":true}');
    });
  });
  await new Promise((resolve) => service.server.listen(8085, '127.0.0.1', resolve));
  service.close = () => new Promise((resolve) => service.server.close(resolve));
  return service;
}

test('Play starts the client in the launcher folder with the server address', async () => {
  const service = await accountService();
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW, {}, (root, folder) => {
    execFileSync('mkdir', ['-p', join(root, 'game')]);
    writeFileSync(join(root, 'game', 'GTA5.exe'), '');
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: join(root, 'game'), playerName: 'Tester', serverIp: '192.0.2.5:22005' }));
    fakeClient(folder, join(root, 'client.txt'));
  });
  const record = join(run.root, 'client.txt');
  try {
    const exit = await exitWithin(run);
    assert.deepEqual(exit, { code: 0, signal: null }, run.stderr);
    await waitFor(() => { try { return readFileSync(record, 'utf8').includes('arg='); } catch { return false; } }, 10000, 'the client did not start');
    assert.equal(readFileSync(record, 'utf8'), `cwd=${run.folder}\narg=192.0.2.5:22005\n`);
    // The log tells the session's story, and nothing the player typed.
    const log = logOf(run);
    for (const line of [
      new RegExp(`${literally(profile.shortName)}: start: ${literally(profile.product)} \\S+; Linux [^;]+; WebKitGTK [\\d.]+; updating o(n|ff); folder `),
      ...[
        'detection: the game was found by config.json',
        'account: login: accepted (200)',
        'account: verify-code: accepted (200)',
        'play: ok, started ragemp_v.exe',
      ].map((text) => new RegExp(`${literally(profile.shortName)}: ${literally(text)}\n`)),
    ]) assert.match(log, line);
    assert.doesNotMatch(log, /correct horse|tester@|Tester|192\.0\.2\.5/);
    const rage = registryStandIn(run);
    assert.deepEqual(rage.gta5_path, { type: 'REG_SZ', data: join(run.root, 'game') });
    assert.deepEqual(rage.player_name, { type: 'REG_SZ', data: 'Tester' });
    // Sign-in and the code went to the account service through the launcher itself.
    const email = 'tester@players.example';
    assert.deepEqual(service.requests, [
      { method: 'POST', path: '/api/auth/login', contentType: 'application/json', origin: undefined,
        body: JSON.stringify({ login: email, pass: 'correct horse' }) },
      { method: 'POST', path: '/api/auth/verify-code', contentType: 'application/json', origin: undefined,
        body: JSON.stringify({ email, code: '' }) },
    ]);
  } finally {
    run.cleanup();
    await service.close();
  }
});

// The status host says maintenance until every launcher waits to play (each says so in its
// config.json), then that the server is open: the waiting one starts the game once and
// tells the player; the one whose player cancelled, and the one signed out, start nothing.
test('waiting to play: the game starts once when the server opens, never after a cancel or a sign-out', async () => {
  const { createServer } = await import('node:http');
  const service = await accountService();
  let open = false;
  let asked = 0;
  const statusHost = createServer((req, res) => {
    asked += 1;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(open ? { online: 3, slots: 100 }
      : { online: 0, slots: 100, maintenance: { until: null, message: 'Обновление' } }));
  });
  await new Promise((resolve) => statusHost.listen(8086, '127.0.0.1', resolve));
  const players = ['Ждун', 'Передумал', 'Ушёл'];
  const runs = players.map((name) => startLauncher(process.env.MIVO_LAUNCHER_WAITING, {}, (root, folder) => {
    execFileSync('mkdir', ['-p', join(root, 'game')]);
    writeFileSync(join(root, 'game', 'GTA5.exe'), '');
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: join(root, 'game'), playerName: name, serverIp: '192.0.2.5:22005' }));
    fakeClient(folder, join(root, 'client.txt'));
  }));
  try {
    const waits = (run) => { try { return readFileSync(join(run.folder, 'config.json'), 'utf8').includes(' ждёт'); } catch { return false; } };
    await waitFor(() => runs.every(waits) || runs.some((run) => run.exit), 60000, 'not every launcher came to wait');
    open = true;
    const exits = await Promise.all(runs.map((run) => exitWithin(run, 60000)));
    exits.forEach((exit, i) => assert.deepEqual(exit, { code: 0, signal: null }, `${players[i]}: ${runs[i].stderr}`));
    assert.ok(asked >= 6, `the status host was asked ${asked} times`);
    const record = (run) => { try { return readFileSync(join(run.root, 'client.txt'), 'utf8'); } catch { return ''; } };
    assert.equal(record(runs[0]), `cwd=${runs[0].folder}\narg=192.0.2.5:22005\n`);
    assert.match(logOf(runs[0]), /: play: ok, started ragemp_v\.exe\n/);
    assert.equal(record(runs[1]), '', 'cancelled, yet started');
    assert.equal(record(runs[2]), '', 'signed out, yet started');
    for (const run of runs.slice(1)) assert.doesNotMatch(logOf(run), /: play: /);
  } finally {
    for (const run of runs) run.cleanup();
    await new Promise((resolve) => statusHost.close(resolve));
    await service.close();
  }
});

// The operator's feed on the dashboard: fetched once the page is up, asked for again with
// its validators (304: the kept copy shows), and shown from the kept copy at a start with
// the feed gone.
test('news: the feed shows on the dashboard, is asked for conditionally and shows offline', async () => {
  const { createServer } = await import('node:http');
  const asked = [];
  const feed = '<?xml version="1.0"?><rss version="2.0"><channel><title>Fort</title>' +
    '<item><title>Зимний турнир</title><link>https://news.example/cup</link><pubDate>Fri, 18 Dec 2026 09:00:00 GMT</pubDate></item>' +
    '<item><title>Патч 1.2</title><pubDate>Thu, 17 Dec 2026 09:00:00 GMT</pubDate></item></channel></rss>';
  const feedServer = createServer((req, res) => {
    asked.push(req.headers['if-none-match'] || '');
    if (req.headers['if-none-match'] === '"n1"') {
      res.writeHead(304, { ETag: '"n1"' });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'application/rss+xml', ETag: '"n1"' });
    res.end(feed);
  });
  await new Promise((resolve) => feedServer.listen(8087, '127.0.0.1', resolve));
  const run = startLauncher(process.env.MIVO_LAUNCHER_NEWS_CHECK, {}, (root, folder) => {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Игрок', serverIp: '' }));
  });
  const shownName = () => JSON.parse(readFileSync(join(run.folder, 'config.json'), 'utf8')).playerName;
  try {
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    assert.equal(shownName(), 'Зимний турнир (2)');
    assert.match(logOf(run), /: news: fetched\n/);
    // The next start shows the kept copy at once; its request names the copy's ETag.
    writeFileSync(join(run.folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Игрок', serverIp: '' }));
    const again = startAgain(run);
    assert.deepEqual(await exitWithin(again), { code: 0, signal: null }, again.stderr);
    assert.equal(shownName(), 'Зимний турнир (2)');
    await waitFor(() => asked.length >= 2, 10000, 'the feed was not asked for again');
    assert.deepEqual(asked.slice(0, 2), ['', '"n1"']);
    // The feed gone: the kept copy all the same.
    await new Promise((resolve) => feedServer.close(resolve));
    writeFileSync(join(run.folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Игрок', serverIp: '' }));
    const offline = startAgain(run);
    assert.deepEqual(await exitWithin(offline), { code: 0, signal: null }, offline.stderr);
    assert.equal(shownName(), 'Зимний турнир (2)');
  } finally {
    run.cleanup();
    feedServer.close();
  }
});

// A newcomer registers through the real launcher and the real account service, the robot
// check on: the page solves the service's challenge and the service takes the solution.
test('registration goes through the launcher to the real service with the robot check on', async () => {
  const { startAccounts } = await import('../accounts/accounts_support.mjs');
  const work = mkdtempSync(join(tmpdir(), 'mivo-e2e-accounts-'));
  const service = await startAccounts(process.env.MIVO_ACCOUNTS, '127.0.0.1:8085',
    ['--database', join(work, 'accounts.db'), '--challenge-difficulty', '16']);
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW, {}, (root, folder) => {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Новичок', serverIp: '' }));
  });
  try {
    assert.deepEqual(await exitWithin(run, 90000), { code: 0, signal: null }, run.stderr);
    // Accepted: the service mailed (in development mode: printed) the new account's code.
    assert.match(service.output(), /^code for novice@mivo\.example: \d{6}$/m);
    assert.match(service.output(), /request=challenge status=200/);
    assert.match(service.output(), /request=register status=200/);
    const log = logOf(run);
    assert.match(log, /: account: challenge: accepted \(200\)\n/);
    assert.match(log, /: account: register: accepted \(200\)\n/);
  } finally {
    run.cleanup();
    // Its port is the next tests' fake service's: free once it has ended.
    const ended = new Promise((resolve) => service.child.once('exit', resolve));
    service.child.kill();
    await ended;
    rmSync(work, { recursive: true, force: true });
  }
});

test('behind a silent main address the mirror signs the player up, and is tried first at the next start', async () => {
  const { startAccounts } = await import('../accounts/accounts_support.mjs');
  const { createServer } = await import('node:net');
  const work = mkdtempSync(join(tmpdir(), 'mivo-e2e-mirror-'));
  // The main address takes connections and never answers, as a blocked host does.
  const held = [];
  const silent = createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
  await new Promise((resolve) => silent.listen(8084, '127.0.0.1', resolve));
  const service = await startAccounts(process.env.MIVO_ACCOUNTS, '127.0.0.1:8085',
    ['--database', join(work, 'accounts.db'), '--challenge-difficulty', '16']);
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW_MIRRORED, {}, (root, folder) => {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Новичок', serverIp: '' }));
  });
  try {
    assert.deepEqual(await exitWithin(run, 90000), { code: 0, signal: null }, run.stderr);
    assert.match(service.output(), /request=register status=200/);
    const log = logOf(run);
    assert.match(log, /: account: trying http:\/\/localhost:8085 beside the others \(none answered within \d+ ms\)\n/);
    assert.match(log, /: account: register: accepted \(200\)\n/);
    assert.equal(readFileSync(join(run.root, 'data', profile.shortName, 'account-address.txt'), 'utf8'), 'http://localhost:8085');
    // The next start goes to the mirror first: no wait for the silent address.
    const again = startAgain(run);
    assert.deepEqual(await exitWithin(again, 90000), { code: 0, signal: null }, again.stderr);
    const later = logOf(again).slice(log.length);
    assert.match(later, /: account: register: accepted \(200\)\n/);
    assert.doesNotMatch(later, /account: trying/);
  } finally {
    run.cleanup();
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => silent.close(resolve));
    const ended = new Promise((resolve) => service.child.once('exit', resolve));
    service.child.kill();
    await ended;
    rmSync(work, { recursive: true, force: true });
  }
});

test('through the proxy the command line names the launcher reaches the real service; the log names the proxy', async () => {
  const { startAccounts, freePort, listening } = await import('../accounts/accounts_support.mjs');
  const work = mkdtempSync(join(tmpdir(), 'mivo-e2e-proxy-'));
  const port = await freePort();
  const proxyLog = join(work, 'proxy.log');
  writeFileSync(join(work, 'proxy.conf'), `Port ${port}\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile "${proxyLog}"\nLogLevel Connect\n`);
  writeFileSync(proxyLog, '');
  const proxy = spawn('tinyproxy', ['-d', '-c', join(work, 'proxy.conf')], { stdio: 'ignore' });
  await listening(port);
  const service = await startAccounts(process.env.MIVO_ACCOUNTS, '127.0.0.1:8085',
    ['--database', join(work, 'accounts.db'), '--challenge-difficulty', '16']);
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW, {}, (root, folder) => {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: '', playerName: 'Новичок', serverIp: '' }));
  }, ['--proxy', `http://127.0.0.1:${port}`]);
  try {
    assert.deepEqual(await exitWithin(run, 90000), { code: 0, signal: null }, run.stderr);
    assert.match(service.output(), /request=register status=200/);
    assert.match(logOf(run), new RegExp(`: start: proxy http://127\\.0\\.0\\.1:${port} \\(for this run, from the command line\\)\n`));
    assert.match(readFileSync(proxyLog, 'utf8'), /Request \(file descriptor \d+\): POST http:\/\/localhost:8085\/api\/auth\/register /);
  } finally {
    run.cleanup();
    proxy.kill();
    const ended = new Promise((resolve) => service.child.once('exit', resolve));
    service.child.kill();
    await ended;
    rmSync(work, { recursive: true, force: true });
  }
});

test('without the game Play says so, and the settings dialog saves the right folder', async () => {
  // The configured folder is missing; the game lies beside it.
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW, {}, (root, folder) => {
    execFileSync('mkdir', ['-p', join(root, 'game')]);
    writeFileSync(join(root, 'game', 'GTA5.exe'), '');
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: join(root, 'missing'), playerName: '', serverIp: '' }));
    fakeClient(folder, join(root, 'client.txt'));
  });
  try {
    const exit = await exitWithin(run);
    assert.deepEqual(exit, { code: 0, signal: null }, run.stderr);
    const saved = JSON.parse(readFileSync(join(run.folder, 'config.json'), 'utf8'));
    assert.equal(saved.gtaPath, join(run.root, 'game'));  // written through the dialog
    const rage = registryStandIn(run);
    assert.deepEqual(rage.gta5_path, { type: 'REG_SZ', data: join(run.root, 'game') });
    assert.throws(() => readFileSync(join(run.root, 'client.txt')));  // nothing was started
  } finally {
    run.cleanup();
  }
});

// The launcher's web process, a direct child named WebKitWebProcess (the kernel keeps 15
// characters of the name).
function webProcessOf(run) {
  try {
    return execFileSync('pgrep', ['-P', String(run.child.pid), '-x', 'WebKitWebProces'], { encoding: 'utf8' }).trim().split('\n')[0] || null;
  } catch {
    return null;
  }
}

function savedName(run) {
  try {
    return JSON.parse(readFileSync(join(run.folder, 'config.json'), 'utf8')).playerName;
  } catch {
    return null;  // not written yet, or being replaced
  }
}

test('a killed web process brings the page back, its calls answered again; the log keeps the story', async () => {
  const run = startLauncher(recoveryCheckBinary);
  try {
    await waitFor(() => savedName(run) === 'Player+' || run.exit, 60000, 'the first page made no calls');
    for (const expected of ['Player++', 'Player+++']) {
      const killed = await waitFor(() => webProcessOf(run), 10000, 'no web process');
      execFileSync('kill', ['-KILL', killed]);
      await waitFor(() => savedName(run) === expected || run.exit, 60000, `the page did not come back (${expected})`);
      assert.equal(run.exit, null, run.stderr);
    }
    assert.equal((run.stderr.match(/web process ended \(a crash\); loading the page again/g) || []).length, 2, run.stderr);

    const window = await waitFor(launcherWindow, 10000, 'no launcher window');
    closeLauncherWindow(window);
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null });

    // The same diagnostics, time-stamped, in the log a player can send.
    const log = readFileSync(join(run.root, 'data', profile.shortName, 'launcher.log'), 'utf8');
    assert.match(log, new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ ${literally(profile.shortName)}: page loaded$`, 'm'));
    assert.equal((log.match(/loading the page again/g) || []).length, 2, log);
  } finally {
    run.cleanup();
  }
});

test('a web process that keeps failing ends the launcher with status 1', async () => {
  const run = startLauncher(recoveryCheckBinary);
  try {
    await waitFor(() => savedName(run) === 'Player+' || run.exit, 60000, 'the first page made no calls');
    // Three failures within a minute: two are recovered from, the third ends it.
    for (let failure = 1; failure <= 3 && !run.exit; failure += 1) {
      const killed = await waitFor(() => webProcessOf(run) || run.exit, 10000, 'no web process');
      if (run.exit) break;
      execFileSync('kill', ['-KILL', killed]);
      if (failure < 3) await waitFor(() => savedName(run) === 'Player+' + '+'.repeat(failure) || run.exit, 60000, 'the page did not come back');
    }
    assert.deepEqual(await exitWithin(run), { code: 1, signal: null }, run.stderr);
    assert.match(run.stderr, /web process keeps failing \(a crash\); giving up/);
  } finally {
    run.cleanup();
  }
});

test('a player who signs in with "Запомнить меня" starts again signed in; the token is kept apart', async () => {
  const token = 'e2e-token-5f1c2a9d';
  const service = await accountService({ 'verify-code': `{"ok":true,"token":"${token}","username":"Тестер"}` });
  const run = startLauncher(process.env.MIVO_LAUNCHER_PLAY_FLOW, {}, (root, folder) => {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ gtaPath: join(root, 'nowhere'), playerName: 'Tester', serverIp: '' }));
  });
  const again = [];
  try {
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    // Play, signed in with a token: a join pass asked for with the token and the player name.
    assert.deepEqual(service.requests.map((r) => r.path), ['/api/auth/login', '/api/auth/verify-code', '/api/auth/join']);
    assert.deepEqual(JSON.parse(service.requests[2].body), { token, name: 'Tester' });
    assert.match(logOf(run), /: account: join: accepted \(200\)\n/);
    const kept = join(run.root, 'data', profile.shortName, 'session.json');
    assert.equal(JSON.parse(readFileSync(kept, 'utf8')).token, token);
    assert.equal(statSync(kept).mode & 0o777, 0o600);
    for (const file of [join(run.folder, 'config.json'), join(run.root, 'data', profile.shortName, 'launcher.log')]) {
      assert.ok(!readFileSync(file, 'utf8').includes(token), `the token is in ${file}`);
    }
    assert.ok(!run.stderr.includes(token), 'the token reached the diagnostics');

    // Started again: the kept sign-in is checked with the service and the dashboard shows.
    service.requests.length = 0;
    const second = startAgain(run);
    again.push(second);
    assert.deepEqual(await exitWithin(second), { code: 0, signal: null }, second.stderr);
    assert.deepEqual(service.requests.map((r) => [r.path, r.body]), [['/api/auth/session', JSON.stringify({ token })],
      ['/api/auth/join', JSON.stringify({ token, name: 'Tester' })]]);
  } finally {
    for (const started of again) if (!started.exit) started.child.kill('SIGKILL');
    run.cleanup();
    await service.close();
  }
});

// The operator's web host on the launcher's loopback update port: a signed manifest
// offering `offer.file` as `offer.version`; offer() changes what it offers.
async function updateServer(file, version = '9.9.9') {
  const { createServer } = await import('node:http');
  const port = Number(process.env.MIVO_UPDATE_PORT);
  const work = mkdtempSync(join(tmpdir(), 'mivo-update-'));
  const served = { serial: 0 };
  const offer = (bytes, offered, more = []) => {
    writeFileSync(join(work, 'new'), bytes);
    served.file = bytes;
    served.serial += 1;
    served.manifest = execFileSync(process.env.MIVO_SIGN_MANIFEST, [
      '--key', process.env.MIVO_TEST_UPDATE_KEY_FILE, '--exe', join(work, 'new'), '--version', offered,
      '--url', `http://127.0.0.1:${port}/mivo-launcher`, '--platform', 'linux-x64', '--product', profile.shortName, '--serial', String(served.serial), ...more,
    ], { encoding: 'utf8' });
  };
  offer(file, version);
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url === '/latest.json') return response.end(served.manifest);
    if (request.url === '/mivo-launcher') return response.end(served.file);
    response.statusCode = 404;
    response.end();
  });
  await new Promise((resolve, reject) => server.listen(port, '127.0.0.1', resolve).on('error', reject));
  return { requests, offer, close: () => { server.close(); rmSync(work, { recursive: true, force: true }); } };
}

const besideLauncher = (run) => execFileSync('ls', ['-A', run.folder], { encoding: 'utf8' }).trim().split('\n').sort();

test('the shipped page, left alone, has an offered update downloaded; closing the window puts it in place', async () => {
  // The new version: a script that records how it was started.
  const successor = '#!/bin/sh\necho "$@" > "$(dirname "$0")/successor-args"\n';
  const server = await updateServer(successor);
  const run = startLauncher(process.env.MIVO_LAUNCHER_UPDATE_CHECK);
  try {
    // Nobody touches the page: its load completing is what starts the checks.
    await waitFor(() => run.stderr.includes('update: version 9.9.9 is staged') || run.exit, 60000, 'nothing was staged');
    assert.equal(run.exit, null, run.stderr);
    closeLauncherWindow(await waitFor(launcherWindow, 10000, 'no launcher window'));
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    assert.equal(readFileSync(join(run.folder, 'mivo-launcher'), 'utf8'), successor);
    // Closing starts nothing; the launcher it replaced stays aside until the new one's page is up.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(besideLauncher(run), ['mivo-launcher', 'mivo-launcher.old-2']);
    assert.equal(readFileSync(join(run.folder, 'mivo-launcher.old-2')).equals(readFileSync(process.env.MIVO_LAUNCHER_UPDATE_CHECK)), true);
    // The manifest was asked for again right before the swap.
    assert.deepEqual(server.requests, ['/latest.json', '/mivo-launcher', '/latest.json']);
  } finally {
    run.cleanup();
    server.close();
  }
});

test('a halt published after the download reaches the launcher: closing drops the staged version', async () => {
  const broken = '#!/bin/sh\necho broken > "$(dirname "$0")/broken-ran"\n';
  const server = await updateServer(broken);
  const run = startLauncher(process.env.MIVO_LAUNCHER_UPDATE_CHECK);
  try {
    await waitFor(() => run.stderr.includes('update: version 9.9.9 is staged') || run.exit, 60000, 'nothing was staged');
    // The operator halts the release: the same version, a higher serial, rollout 0.
    server.offer(broken, '9.9.9', ['--rollout', '0']);
    closeLauncherWindow(await waitFor(launcherWindow, 10000, 'no launcher window'));
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    assert.ok(readFileSync(join(run.folder, 'mivo-launcher')).equals(readFileSync(process.env.MIVO_LAUNCHER_UPDATE_CHECK)), 'the launcher was replaced');
    assert.deepEqual(besideLauncher(run), ['mivo-launcher']);
    assert.match(logOf(run), /update: the staged version 9\.9\.9 is no longer offered \(version 9\.9\.9 is not offered to this launcher yet \(rollout 0%\)\); it is dropped/);
  } finally {
    run.cleanup();
    server.close();
  }
});

test('a version whose view never comes up is put back after two starts, not taken again, and a later one is', async () => {
  const neverUp = readFileSync(process.env.MIVO_LAUNCHER_NEVER_UP);
  const server = await updateServer(neverUp);
  const run = startLauncher(process.env.MIVO_LAUNCHER_UPDATE_CHECK);
  const later = [];
  try {
    await waitFor(() => run.stderr.includes('update: version 9.9.9 is staged') || run.exit, 60000, 'nothing was staged');
    closeLauncherWindow(await waitFor(launcherWindow, 10000, 'no launcher window'));
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    // Two starts of the new version: its view never comes up.
    for (let start = 1; start <= 2; start += 1) {
      const failed = startAgain(run);
      later.push(failed);
      assert.deepEqual(await exitWithin(failed), { code: 1, signal: null }, failed.stderr);
    }
    // The third start puts the launcher before it back and starts that one.
    const third = startAgain(run);
    later.push(third);
    assert.deepEqual(await exitWithin(third), { code: 0, signal: null }, third.stderr);
    assert.match(logOf(run), /update: version 9\.9\.9 never came up in 2 starts; the launcher before it is back/);
    const window = await waitFor(launcherWindow, 60000, 'the launcher put back is not running');
    // It came up: the version that failed is swept away, and the offer of it is refused.
    await waitFor(() => logOf(run).includes('update: version 9.9.9 was rolled back; not taken again'), 60000, 'the refused version was not checked');
    assert.ok(readFileSync(join(run.folder, 'mivo-launcher')).equals(readFileSync(process.env.MIVO_LAUNCHER_UPDATE_CHECK)));
    assert.deepEqual(besideLauncher(run), ['mivo-launcher']);
    closeLauncherWindow(window);
    await waitFor(() => !launcherWindow(), 30000, 'the launcher put back did not close');

    // A later version is taken as usual.
    const successor = '#!/bin/sh\nexit 0\n';
    server.offer(successor, '9.9.10');
    const fourth = startAgain(run);
    later.push(fourth);
    await waitFor(() => fourth.stderr.includes('update: version 9.9.10 is staged') || fourth.exit, 60000, 'the later version was not staged');
    closeLauncherWindow(await waitFor(launcherWindow, 10000, 'no launcher window'));
    assert.deepEqual(await exitWithin(fourth), { code: 0, signal: null }, fourth.stderr);
    assert.equal(readFileSync(join(run.folder, 'mivo-launcher'), 'utf8'), successor);
  } finally {
    for (const started of later) if (!started.exit) started.child.kill('SIGKILL');
    run.cleanup();
    server.close();
  }
});

test('a crash leaves its signal and a backtrace in the log, after the start\'s lines', async () => {
  const run = startLauncher(process.env.MIVO_LAUNCHER_CRASH);
  try {
    const exit = await exitWithin(run);
    assert.deepEqual(exit, { code: null, signal: 'SIGSEGV' }, run.stderr);
    const lines = logOf(run).split('\n');
    const at = (text) => lines.findIndex((line) => line.includes(text));
    assert.match(lines[0], new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ ${literally(profile.shortName)}: start: ${literally(profile.product)} \\S+; Linux .*; WebKitGTK \\d+\\.\\d+\\.\\d+; updating on; folder `));
    assert.ok(at('detection: ') > 0, logOf(run));
    const crash = at(`${profile.shortName}: crash: signal 11 (SIGSEGV); backtrace:`);
    assert.ok(crash > at('detection: '), logOf(run));
    assert.match(lines[crash], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ /);
    // The frames follow, the launcher's own among them.
    assert.ok(lines.slice(crash + 1).some((line) => line.includes('mivo-launcher(')), logOf(run));

    // The next start offers the support report; taken, it is a zip in the data folder with
    // the log and its crash lines, and no kept secret.
    const data = join(run.root, 'data', profile.shortName);
    writeFileSync(join(data, 'session.json'), '{"token":"tok-e2e-SECRET","username":"p"}');
    copyFileSync(process.env.MIVO_LAUNCHER_REPORT_CHECK, join(run.folder, 'mivo-launcher'));
    const again = startAgain(run);
    assert.deepEqual(await exitWithin(again), { code: 0, signal: null }, again.stderr);
    const saved = logOf(again).match(/: support: report ([a-z]+-[a-z]+-[a-z]+-\d\d) saved\n/);
    assert.ok(saved, logOf(again));
    const zip = join(data, `support-${saved[1]}.zip`);
    assert.deepEqual(execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n'), ['report.txt', 'launcher.log']);
    const report = execFileSync('unzip', ['-p', zip, 'report.txt'], { encoding: 'utf8' });
    assert.match(report, new RegExp(`^Report ${saved[1]}\nLauncher: ${literally(profile.product)} \\S+ \\(${literally(profile.shortName)}\\)`));
    assert.match(report, /\nSystem: Linux /);
    assert.match(execFileSync('unzip', ['-p', zip, 'launcher.log'], { encoding: 'utf8' }), /: crash: signal 11 \(SIGSEGV\); backtrace:/);
    assert.ok(!readFileSync(zip).includes('tok-e2e-SECRET'));
  } finally {
    run.cleanup();
  }
});

test('two operators\' launchers run side by side: each its own window, data folder and registry', async () => {
  const fork = JSON.parse(readFileSync(process.env.MIVO_FORK_PROFILE, 'utf8'));
  const run = startLauncher(launcherBinary);
  // The second profile's launcher, in the same user's folders (one PC, one player).
  const env = { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: join(run.root, 'config'), XDG_DATA_HOME: join(run.root, 'data') };
  const other = spawn(process.env.MIVO_FORK_LAUNCHER, [], { env, cwd: run.folder, stdio: ['ignore', 'ignore', 'pipe'] });
  let otherErr = '';
  other.stderr.on('data', (chunk) => { otherErr += chunk; });
  const window = (title) => { try { return x('xdotool', ['search', '--name', `^${title}$`]).trim().split('\n')[0]; } catch { return null; } };
  try {
    await waitFor(() => run.stderr.includes('page loaded') || run.exit, 60000, 'the Mivo DM page did not load');
    await waitFor(() => otherErr.includes('page loaded') || other.exitCode !== null, 60000, `the second launcher's page did not load: ${otherErr}`);
    const mine = await waitFor(() => window(profile.product), 10000, 'no window of this build\'s profile');
    const theirs = await waitFor(() => window(fork.product), 10000, 'no window of the second profile');
    assert.notEqual(mine, theirs);
    assert.match(otherErr, new RegExp(`^${fork.shortName}: start: ${fork.product} `, 'm'));
    // Each keeps its own data folder (log, sign-in) and registry stand-in.
    assert.match(readFileSync(join(run.root, 'data', fork.shortName, 'launcher.log'), 'utf8'), new RegExp(`start: ${fork.product} `));
    assert.doesNotMatch(logOf(run), new RegExp(fork.product));
    await waitFor(() => existsSync(join(run.root, 'config', fork.shortName, 'registry.json')), 10000, 'no registry stand-in of its own');
    assert.ok(existsSync(join(run.root, 'config', profile.shortName, 'registry.json')));
    closeLauncherWindow(theirs);
    closeLauncherWindow(mine);
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    await waitFor(() => other.exitCode !== null, 30000, 'the second launcher did not close');
    assert.equal(other.exitCode, 0, otherErr);
  } finally {
    if (other.exitCode === null) other.kill('SIGKILL');
    run.cleanup();
  }
});

// A renamed launcher (its profile's replaces) takes over, at its first start, the data folder
// of the launcher it replaces: the old log and kept sign-in go on in its own, once.
test('a renamed launcher takes over the data folder of the one it replaces, once', async () => {
  const fork = JSON.parse(readFileSync(process.env.MIVO_FORK_PROFILE, 'utf8'));
  const [binary, renamed] = profile.replaces ? [launcherBinary, profile] : [process.env.MIVO_FORK_LAUNCHER, fork];
  assert.ok(renamed.replaces?.length, 'one of the two test profiles replaces a launcher');
  const former = renamed.replaces[0].shortName;
  const run = startLauncher(binary, {}, (root) => {
    execFileSync('mkdir', ['-p', join(root, 'data', former)]);
    writeFileSync(join(root, 'data', former, 'launcher.log'), '2026-01-01 00:00:00Z the old launcher\n');
    writeFileSync(join(root, 'data', former, 'session.json'), '{"token":"kept","username":"Игрок"}', { mode: 0o600 });
  });
  const window = (title) => { try { return x('xdotool', ['search', '--name', `^${title}$`]).trim().split('\n')[0]; } catch { return null; } };
  const own = join(run.root, 'data', renamed.shortName);
  let again;
  try {
    await waitFor(() => run.stderr.includes('page loaded') || run.exit, 60000, 'the page did not load');
    closeLauncherWindow(await waitFor(() => window(renamed.product), 10000, 'no window'));
    assert.deepEqual(await exitWithin(run), { code: 0, signal: null }, run.stderr);
    const log = readFileSync(join(own, 'launcher.log'), 'utf8').split('\n');
    assert.equal(log[0], '2026-01-01 00:00:00Z the old launcher');
    assert.match(log[1], new RegExp(`${literally(renamed.shortName)}: start: ${literally(renamed.product)} `));
    assert.match(log[2], new RegExp(`${literally(renamed.shortName)}: start: took over the data folder of ${literally(former)}, `));
    assert.equal(readFileSync(join(own, 'session.json'), 'utf8'), '{"token":"kept","username":"Игрок"}');
    assert.equal(existsSync(join(run.root, 'data', former)), false);
    // Once only: a folder of the old name that turns up later stays as it is.
    execFileSync('mkdir', ['-p', join(run.root, 'data', former)]);
    again = startAgain(run);
    await waitFor(() => again.stderr.includes('page loaded') || again.exit, 60000, 'the page did not load again');
    closeLauncherWindow(await waitFor(() => window(renamed.product), 10000,
      `no window at the second start (${JSON.stringify(again.exit)}): ${again.stderr}`));
    assert.deepEqual(await exitWithin(again), { code: 0, signal: null }, again.stderr);
    assert.equal(existsSync(join(run.root, 'data', former)), true);
    assert.equal(readFileSync(join(own, 'launcher.log'), 'utf8').match(/took over/g).length, 1);
  } finally {
    if (again && !again.exit) again.child.kill('SIGKILL');
    run.cleanup();
  }
});
