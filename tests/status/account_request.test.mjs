// The account requests the launcher makes for the page, for real: loopback services that
// record the bytes they get, and the platform's own client (through fetch_probe).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createTcpServer } from 'node:net';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const probe = process.env.MIVO_FETCH_PROBE;
const runner = process.env.MIVO_FETCH_RUNNER || '';
assert.ok(probe, 'MIVO_FETCH_PROBE must name fetch_probe');

const work = mkdtempSync(join(tmpdir(), 'mivo-account-'));
const servers = [];
const raw = {};      // service -> the bytes it received
let results = {};    // case -> { answer, by (the address that answered) | rejected, ms }
let probeLog = '';   // the probe's diagnostics: the launcher's log lines

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => { servers.push(server); resolve(server.address().port); }));
}

// A plain HTTP service at the byte level: records what arrives, answers with `reply`
// once the request's body is complete (or never, when `reply` is null).
async function rawService(name, reply) {
  raw[name] = Buffer.alloc(0);
  const server = createTcpServer((socket) => {
    socket.on('data', (chunk) => {
      raw[name] = Buffer.concat([raw[name], chunk]);
      const text = raw[name].toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      if (end < 0 || reply === null) return;
      const length = Number((/content-length: *(\d+)/i.exec(text.slice(0, end)) || [0, 0])[1]);
      if (raw[name].length >= end + 4 + length) socket.end(reply);
    });
    socket.on('error', () => {});
  });
  return `http://localhost:${await listen(server)}`;
}

function httpReply(status, reason, body, extra = '') {
  const bytes = Buffer.from(body, 'utf8');
  return Buffer.concat([Buffer.from(`HTTP/1.1 ${status} ${reason}\r\nContent-Type: application/json\r\n` +
    `Content-Length: ${bytes.length}\r\n${extra}Connection: close\r\n\r\n`, 'latin1'), bytes]);
}

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const SIGN_IN = '{"login":"игрок@mivo.example","pass":"p\\"1"}';

before(async () => {
  const services = {
    answered: await rawService('answered', httpReply(403, 'Forbidden', '{"ok":false,"msg":"нет \\"доступа\\""}')),
    redirect: await rawService('redirect', httpReply(302, 'Found', '', 'Location: /api/elsewhere\r\n')),
    silent: await rawService('silent', null),
    huge: await rawService('huge', httpReply(200, 'OK', 'x'.repeat(1024 * 1024 + 1))),
    refusedPath: await rawService('refusedPath', httpReply(200, 'OK', '{}')),
  };
  const closed = createTcpServer();
  const closedPort = await listen(closed);
  await new Promise((resolve) => closed.close(resolve));
  servers.splice(servers.indexOf(closed), 1);
  services.refused = `http://localhost:${closedPort}`;

  // https, verified against the tests' own authority; and one whose certificate nobody
  // vouches for.
  for (const name of ['tls', 'stranger']) {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
      '-keyout', `${name}.key`, '-out', `${name}.pem`, '-addext', 'subjectAltName=DNS:localhost'], { cwd: work, stdio: 'ignore' });
  }
  const secure = createHttpsServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) },
    (req, res) => { res.writeHead(200); res.end('{"ok":true}'); });
  services.secure = `https://localhost:${await listen(secure)}`;
  const stranger = createHttpsServer({ key: readFileSync(join(work, 'stranger.key')), cert: readFileSync(join(work, 'stranger.pem')) },
    (req, res) => { res.writeHead(200); res.end('{"ok":true}'); });
  services.stranger = `https://localhost:${await listen(stranger)}`;
  // Mirrors: a proxy's page for a 5xx, the service's own 503, an answer that comes late.
  const page = '<h1>502 Bad Gateway</h1>';
  services.proxyPage = await rawService('proxyPage', Buffer.from('HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n' +
    `Content-Length: ${page.length}\r\nConnection: close\r\n\r\n${page}`));
  services.serviceBusy = await rawService('serviceBusy', httpReply(503, 'Service Unavailable', '{"ok":false,"message":"Сервис аккаунтов недоступен. Попробуйте позже."}'));
  services.mirror = await rawService('mirror', httpReply(200, 'OK', '{"ok":true,"from":"mirror"}'));
  const late = createTcpServer((socket) => {
    socket.on('data', () => setTimeout(() => socket.end(httpReply(200, 'OK', '{"ok":true,"from":"late"}')), 4000));
    socket.on('error', () => {});
  });
  services.late = `http://localhost:${await listen(late)}`;

  const cases = [
    ['answered', services.answered, '/api/auth/login', SIGN_IN],
    ['redirect', services.redirect, '/api/auth/login', '{}'],
    ['refusedPath', services.refusedPath, '/admin/auth/login', '{}'],
    ['refused', services.refused, '/api/auth/login', '{}'],
    ['huge', services.huge, '/api/auth/login', '{}'],
    ['secure', services.secure, '/api/auth/verify-code', '{"code":"123456"}'],
    ['silent', services.silent, '/api/auth/login', '{}'],
    // Mirrors: the first address fails one way or another, the second answers.
    ['silentFirst', `${services.silent},${services.mirror}`, '/api/auth/login', '{}'],
    ['refusedFirst', `${services.refused},${services.mirror}`, '/api/auth/login', '{}'],
    ['proxyPageFirst', `${services.proxyPage},${services.mirror}`, '/api/auth/login', '{}'],
    ['lateFirst', `${services.late},${services.mirror}`, '/api/auth/login', '{}'],
    ['strangerFirst', `${services.stranger},${services.mirror}`, '/api/auth/login', '{}'],
    ['serviceBusyFirst', `${services.serviceBusy},${services.mirror}`, '/api/auth/login', '{}'],
    ['allFail', `${services.refused},${services.proxyPage},${services.stranger}`, '/api/auth/login', '{}'],
  ];
  const ca = runner ? `Z:${join(work, 'tls.pem')}` : join(work, 'tls.pem');
  const command = runner ? [runner, probe] : [probe];
  const output = await new Promise((resolve, reject) => {
    const args = [...command.slice(1), ca, 'post', ...cases.flatMap(([, url, path, body]) => [url, path, hex(body)])];
    const child = spawn(command[0], args);
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => { probeLog = err; return code === 0 ? resolve(out) : reject(new Error(`probe exited ${code}: ${err}`)); });
  });
  const lines = output.trim().split('\n');
  results = Object.fromEntries(cases.map(([name], i) => {
    const [kind, ...rest] = lines[2 * i].trim().split(' ');
    const ms = Number(lines[2 * i + 1].split(' ')[1]);
    return [name, kind === 'answer' ? { answer: rest.slice(1).join(' '), by: Number(rest[0]), ms } : { [kind]: rest.join(' '), ms }];
  }));
  results.services = services;
});

after(() => {
  for (const server of servers) server.close();
  rmSync(work, { recursive: true, force: true });
});

test('the request is one POST of the page\'s path and JSON body, byte for byte', () => {
  const text = raw.answered.toString('utf8');
  const [head, body] = text.split('\r\n\r\n');
  const lines = head.split('\r\n');
  assert.equal(lines[0], 'POST /api/auth/login HTTP/1.1');
  assert.ok(lines.includes('Content-Type: application/json'), head);
  assert.ok(lines.includes(`Content-Length: ${Buffer.byteLength(SIGN_IN)}`), head);
  assert.ok(!/^cookie:/im.test(head), head);
  assert.ok(lines.includes(`User-Agent: ${process.env.MIVO_USER_AGENT_NAME}/${process.env.MIVO_VERSION}`), head);
  assert.equal(body, SIGN_IN);
});

test('the status and the body come back as the page reads them, redirects included', () => {
  assert.deepEqual(JSON.parse(results.answered.answer), { status: 403, body: '{"ok":false,"msg":"нет \\"доступа\\""}' });
  assert.deepEqual(JSON.parse(results.redirect.answer), { status: 302, body: '' });
  assert.equal(raw.redirect.toString('latin1').split('POST ').length - 1, 1);  // not followed
  assert.deepEqual(JSON.parse(results.secure.answer), { status: 200, body: '{"ok":true}' });
});

test('a path outside /api/ is refused without a request', () => {
  assert.match(results.refusedPath.rejected, /not an account service path/);
  assert.equal(raw.refusedPath.length, 0);
});

test('no answer rejects: refused, silent for 10 s, or a body over 1 MiB', () => {
  assert.match(results.refused.rejected, /did not answer/);
  assert.match(results.huge.rejected, /did not answer/);
  assert.match(results.silent.rejected, /did not answer/);
  assert.ok(results.silent.ms >= 9500 && results.silent.ms < 15000, `the silent request took ${results.silent.ms} ms`);
});

test('mirrors: whichever way the first address fails, the next one answers; the service\'s own refusal is an answer', () => {
  const mirrored = JSON.stringify({ status: 200, body: '{"ok":true,"from":"mirror"}' });
  for (const name of ['silentFirst', 'refusedFirst', 'proxyPageFirst', 'lateFirst', 'strangerFirst']) {
    assert.deepEqual({ answer: results[name].answer, by: results[name].by }, { answer: mirrored, by: 1 }, name);
  }
  // The service answered 503 with its own words: that is its answer, not a reason to move on.
  assert.equal(results.serviceBusyFirst.by, 0);
  assert.equal(JSON.parse(results.serviceBusyFirst.answer).status, 503);
  // Failing at once moves on at once; silence waits for the stagger (2 s), not the 10 s limit.
  assert.ok(results.refusedFirst.ms < 2000, `${results.refusedFirst.ms} ms`);
  assert.ok(results.silentFirst.ms >= 1900 && results.silentFirst.ms < 9000, `${results.silentFirst.ms} ms`);
});

test('mirrors: when every address fails the request is rejected, and the log names each address and how it failed', () => {
  const { services } = results;
  assert.match(results.allFail.rejected, /did not answer/);
  const tried = (url) => probeLog.split('\n').filter((line) => line.includes(`account: ${url}: `));
  assert.match(tried(services.refused).join('\n'), /: (Couldn't connect|Failed to connect|cannot connect)[^\n]* after \d+ ms/i);
  assert.match(tried(services.proxyPage).join('\n'), /: status 502, not the service's own answer after \d+ ms/);
  assert.match(tried(services.stranger).join('\n'), /(certificate|TLS|SSL)[^\n]* after \d+ ms/i);
  assert.match(probeLog, /account: no address answered \(3 tried in \d+ ms\)/);
  const escaped = (url) => url.replace(/[.:/]/g, '\\$&');
  assert.match(probeLog, new RegExp(`account: trying ${escaped(services.mirror)} beside the others \\(none answered within \\d+ ms\\)`));
  assert.match(probeLog, new RegExp(`account: trying ${escaped(services.proxyPage)} \\(the addresses before it failed\\)`));
  // Never a body or a path in those lines.
  assert.doesNotMatch(probeLog, /\/api\/auth|"ok"/);
});
