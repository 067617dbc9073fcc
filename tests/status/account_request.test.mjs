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
let results = {};    // case -> { answer | rejected, ms }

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

  // https, verified against the tests' own authority.
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
    '-keyout', 'tls.key', '-out', 'tls.pem', '-addext', 'subjectAltName=DNS:localhost'], { cwd: work, stdio: 'ignore' });
  const secure = createHttpsServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) },
    (req, res) => { res.writeHead(200); res.end('{"ok":true}'); });
  services.secure = `https://localhost:${await listen(secure)}`;

  const cases = [
    ['answered', services.answered, '/api/auth/login', SIGN_IN],
    ['redirect', services.redirect, '/api/auth/login', '{}'],
    ['refusedPath', services.refusedPath, '/admin/auth/login', '{}'],
    ['refused', services.refused, '/api/auth/login', '{}'],
    ['huge', services.huge, '/api/auth/login', '{}'],
    ['secure', services.secure, '/api/auth/verify-code', '{"code":"123456"}'],
    ['silent', services.silent, '/api/auth/login', '{}'],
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
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`probe exited ${code}: ${err}`))));
  });
  const lines = output.trim().split('\n');
  results = Object.fromEntries(cases.map(([name], i) => {
    const [kind, ...rest] = lines[2 * i].trim().split(' ');
    return [name, { [kind]: rest.join(' '), ms: Number(lines[2 * i + 1].split(' ')[1]) }];
  }));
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
