// The launcher's requests through a proxy the player names, for real: Debian's tinyproxy
// (HTTP CONNECT) and microsocks (SOCKS5), each with and without a password, started here on
// loopback, in front of an HTTPS account service and status host of the test's own; the
// platform's own client (libcurl natively, WinHTTP under Wine) through fetch_probe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { listening } from '../accounts/accounts_support.mjs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const probe = process.env.MIVO_FETCH_PROBE;
const runner = process.env.MIVO_FETCH_RUNNER || '';
const work = mkdtempSync(join(tmpdir(), 'mivo-proxy-'));
const children = [];
const servers = [];
let service;  // the HTTPS service's port
let served = 0;

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => { servers.push(server); resolve(server.address().port); }));
}

async function freePort() {
  const server = createTcpServer();
  const port = await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// tinyproxy in the foreground with a configuration of the test's own; its log records each
// tunnel it opens.
async function tinyproxy(name, auth) {
  const port = await freePort();
  const log = join(work, `${name}.log`);
  const conf = join(work, `${name}.conf`);
  writeFileSync(conf, [`Port ${port}`, 'Listen 127.0.0.1', 'Allow 127.0.0.1', `LogFile "${log}"`, 'LogLevel Connect',
    'MaxClients 20', ...(auth ? [`BasicAuth ${auth.user} ${auth.password}`] : [])].join('\n') + '\n');
  writeFileSync(log, '');
  children.push(spawn('tinyproxy', ['-d', '-c', conf], { stdio: 'ignore' }));
  await listening(port);
  return { address: `http://127.0.0.1:${port}`, log: () => readFileSync(log, 'utf8') };
}

async function microsocks(auth) {
  const port = await freePort();
  const child = spawn('microsocks', ['-i', '127.0.0.1', '-p', String(port), ...(auth ? ['-u', auth.user, '-P', auth.password] : [])]);
  let said = '';
  child.stdout.on('data', (chunk) => { said += chunk; });
  child.stderr.on('data', (chunk) => { said += chunk; });
  children.push(child);
  await listening(port);
  return { address: `socks5://127.0.0.1:${port}`, log: () => said };
}

// fetch_probe through `proxy`: the account request's outcome and the status count.
function throughProxy(proxy, user = '', password = '', more = {}) {
  const ca = runner ? `Z:${join(work, 'tls.pem')}` : join(work, 'tls.pem');
  const command = runner ? [runner, probe] : [probe];
  const env = { ...process.env, MIVO_FETCH_PROXY: proxy, MIVO_FETCH_PROXY_USER: user, MIVO_FETCH_PROXY_PASSWORD: password, ...more };
  return new Promise((resolve, reject) => {
    const body = Buffer.from('{"login":"a@b.example"}').toString('hex');
    const child = spawn(command[0], [...command.slice(1), ca, 'post', `https://localhost:${service}`, '/api/auth/login', body], { env });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve({ out, err }) : reject(new Error(`probe exited ${code}: ${err}`))));
  });
}

let proxies;
before(async () => {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
    '-keyout', 'tls.key', '-out', 'tls.pem', '-addext', 'subjectAltName=DNS:localhost'], { cwd: work, stdio: 'ignore' });
  const secure = createHttpsServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) },
    (req, res) => { served += 1; res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('{"ok":true,"via":"proxy"}'); });
  service = await listen(secure);
  const auth = { user: 'player', password: 'pa55-word' };
  proxies = {
    http: await tinyproxy('open', null),
    httpAuth: await tinyproxy('auth', auth),
    socks: await microsocks(null),
    socksAuth: await microsocks(auth),
  };
});

after(() => {
  for (const child of children) child.kill();
  for (const server of servers) server.close();
  rmSync(work, { recursive: true, force: true });
});

const answered = (out) => /^answer 0 \{"status":200,"body":"\{\\"ok\\":true,\\"via\\":\\"proxy\\"\}"\}$/m.test(out);

test('through an HTTP proxy (CONNECT), with and without a password: the answer comes, the tunnel is the proxy\'s', async () => {
  for (const [name, user, password] of [['http', '', ''], ['httpAuth', 'player', 'pa55-word']]) {
    const before = served;
    const { out } = await throughProxy(proxies[name].address, user, password);
    assert.ok(answered(out), `${name}: ${out}`);
    assert.equal(served, before + 1, name);
    assert.match(proxies[name].log(), new RegExp(`CONNECT localhost:${service}`), name);
  }
  // A wrong password: the proxy refuses, and nothing reaches the service.
  const before = served;
  const { out } = await throughProxy(proxies.httpAuth.address, 'player', 'wrong');
  assert.match(out, /^rejected the account service did not answer$/m);
  assert.equal(served, before);
});

// WinHTTP speaks only to HTTP proxies without a sign-in: the Windows launcher reaches these
// (and an HTTP proxy with a sign-in) through a relay of its own on loopback.
test('through a SOCKS5 proxy, with and without a password', async () => {
  for (const [name, user, password] of [['socks', '', ''], ['socksAuth', 'player', 'pa55-word']]) {
    const before = served;
    const { out } = await throughProxy(proxies[name].address, user, password);
    assert.ok(answered(out), `${name}: ${out}`);
    assert.equal(served, before + 1, name);
  }
  const before = served;
  const { out } = await throughProxy(proxies.socksAuth.address, 'player', 'wrong');
  assert.match(out, /^rejected /m);
  assert.equal(served, before);
});

// "system", the default: libcurl takes the usual environment variables. WinHTTP's automatic
// proxy (the system's settings and PAC on Windows 8.1 and later) is not implemented by
// Wine's WinHTTP, which opens such a session without any proxy.
test('"system" goes through the proxy the system names', { skip: runner ? 'Wine\'s WinHTTP has no automatic proxy' : false }, async () => {
  const tunnels = () => (proxies.http.log().match(new RegExp(`CONNECT localhost:${service}`, 'g')) || []).length;
  const before = served;
  const opened = tunnels();
  const address = proxies.http.address;
  const { out, err } = await throughProxy('system', '', '', { https_proxy: address, http_proxy: address, no_proxy: '', NO_PROXY: '' });
  assert.ok(answered(out), `${out} ${err}`);
  assert.equal(served, before + 1);
  assert.equal(tunnels(), opened + 1, 'the tunnel is the proxy\'s');
});

test('"none" goes direct whatever the environment says; a proxy that is not there is no answer', async () => {
  const before = served;
  const dead = `http://127.0.0.1:${await freePort()}`;
  const { out } = await throughProxy('none', '', '', { https_proxy: dead, HTTPS_PROXY: dead, all_proxy: dead, ALL_PROXY: dead });
  assert.ok(answered(out), out);
  assert.equal(served, before + 1);
  const { out: gone } = await throughProxy(`http://127.0.0.1:${await freePort()}`);
  assert.match(gone, /^rejected the account service did not answer$/m);
});

test('natively too, the relay the Windows launcher uses carries HTTP and SOCKS5 sign-ins and refuses a wrong one', { skip: runner ? 'the Windows build goes through it in the tests above' : false }, async () => {
  const relay = { MIVO_FETCH_RELAY: '1' };
  for (const [name, password, works] of [['httpAuth', 'pa55-word', true], ['socksAuth', 'pa55-word', true], ['socks', '', true],
    ['httpAuth', 'wrong', false], ['socksAuth', 'wrong', false]]) {
    const before = served;
    const { out, err } = await throughProxy(proxies[name].address, password ? 'player' : '', password, relay);
    assert.equal(answered(out), works, `${name} ${password}: ${out} ${err}`);
    assert.equal(served, before + (works ? 1 : 0), name);
    if (!works) assert.match(err, /proxy: .*(user player).*: the proxy refused the sign-in/, err);
  }
});
