// The status fetch for real: loopback HTTPS servers with certificates from a test
// authority made for this run, and the platform's own client (through fetch_probe).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const probe = process.env.MIVO_FETCH_PROBE;
const runner = process.env.MIVO_FETCH_RUNNER || '';  // the Wine runner for the Windows probe
assert.ok(probe, 'MIVO_FETCH_PROBE must name fetch_probe');

const work = mkdtempSync(join(tmpdir(), 'mivo-fetch-'));
const servers = [];
const requests = {};  // scenario -> what its server saw
let proxyConnections = 0;
let results;
let updateResults;  // the launcher's update requests: name -> {get, download}

function openssl(...args) {
  execFileSync('openssl', args, { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
}

function authority(name) {
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', `/CN=Mivo test ${name}`,
    '-keyout', `${name}.key`, '-out', `${name}.pem`,
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
}

function leaf(name, dnsName, ca) {
  writeFileSync(join(work, `${name}.ext`),
    `subjectAltName=DNS:${dnsName}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n`);
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${dnsName}`, '-keyout', `${name}.key`, '-out', `${name}.csr`);
  openssl('x509', '-req', '-in', `${name}.csr`, '-CA', `${ca}.pem`, '-CAkey', `${ca}.key`, '-CAcreateserial',
    '-days', '2', '-extfile', `${name}.ext`, '-out', `${name}.pem`);
  return { key: readFileSync(join(work, `${name}.key`)), cert: readFileSync(join(work, `${name}.pem`)) };
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => { servers.push(server); resolve(server.address().port); }));
}

// One HTTPS server per scenario; `answer(req, res)` writes the response.
async function scenario(name, identity, answer) {
  requests[name] = [];
  const server = createHttpsServer(identity, (req, res) => {
    requests[name].push({ method: req.method, url: req.url, version: req.httpVersion, headers: req.headers });
    answer(req, res);
  });
  return `localhost:${await listen(server)}`;
}

function json(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(body);
}

function redirectChain(hops) {
  return (req, res) => {
    const step = req.url === '/online.json' ? hops : Number(req.url.split('/').pop());
    if (step === 0) return json(res, 200, '{"online":9}');
    res.writeHead(302, { Location: `/r/${step - 1}` });
    res.end();
  };
}

before(async () => {
  authority('ca');
  authority('stranger');
  const trusted = leaf('localhost', 'localhost', 'ca');
  const otherName = leaf('other', 'other.example', 'ca');
  const untrusted = leaf('untrusted', 'localhost', 'stranger');

  const targets = {
    good: await scenario('good', trusted, (req, res) => json(res, 200, '{"online":1234}')),
    gzip: await scenario('gzip', trusted, (req, res) => {
      if (!/\bgzip\b/.test(req.headers['accept-encoding'] || '')) return json(res, 200, '{"online":-1}');
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' });
      res.end(gzipSync('{"online":77}'));
    }),
    notFound: await scenario('notFound', trusted, (req, res) => json(res, 404, '{"online":7}')),
    nineRedirects: await scenario('nineRedirects', trusted, redirectChain(9)),
    tenRedirects: await scenario('tenRedirects', trusted, redirectChain(10)),
    otherName: await scenario('otherName', otherName, (req, res) => json(res, 200, '{"online":5}')),
    untrusted: await scenario('untrusted', untrusted, (req, res) => json(res, 200, '{"online":5}')),
    slow: await scenario('slow', trusted, (req, res) => setTimeout(() => json(res, 200, '{"online":5}'), 4000)),
    huge: await scenario('huge', trusted, (req, res) => json(res, 200, `{"online":5,"pad":"${'x'.repeat(1 << 20)}"}`)),
    proxyPage: await scenario('proxyPage', trusted, (req, res) => {
      res.writeHead(502, { 'Content-Type': 'text/html' });
      res.end('<h1>502 Bad Gateway</h1>');
    }),
  };
  const closed = createTcpServer();
  targets.refused = `localhost:${await listen(closed)}`;
  await new Promise((resolve) => closed.close(resolve));
  servers.splice(servers.indexOf(closed), 1);
  // Mirrors: the main address fails one way or another, the next one serves the count.
  for (const first of ['refused', 'untrusted', 'slow', 'proxyPage']) targets[`${first}ThenGood`] = `${targets[first]},${targets.good}`;
  targets.allFail = `${targets.refused},${targets.untrusted},${targets.proxyPage}`;

  // A proxy announced in the environment: it must never be contacted.
  const proxy = createTcpServer((socket) => { proxyConnections += 1; socket.destroy(); });
  const proxyAddress = `http://127.0.0.1:${await listen(proxy)}`;

  const names = Object.keys(targets);
  const env = { ...process.env, https_proxy: proxyAddress, HTTPS_PROXY: proxyAddress, http_proxy: proxyAddress,
    HTTP_PROXY: proxyAddress, ALL_PROXY: proxyAddress, all_proxy: proxyAddress };
  const output = await runProbe(names.map((n) => targets[n]), env);
  const lines = output.trim().split('\n').map((line) => line.trim().split(' '));
  results = Object.fromEntries(names.map((name, i) => [name, { count: Number(lines[i][1]), ms: Number(lines[i][2]) }]));

  // The update's manifest and file: redirects followed within https, or to plain http on
  // this machine only (the tests' servers); an address elsewhere is never connected to.
  const plain = createHttpServer((req, res) => res.end('plain'));
  const plainPort = await listen(plain);
  const redirect = (location) => (req, res) => {
    if (req.url === '/final') return res.end('secure');
    res.writeHead(302, { Location: location });
    res.end();
  };
  const updateTargets = {
    withinHttps: await scenario('withinHttps', trusted, redirect('/final')),
    toLoopbackHttp: await scenario('toLoopbackHttp', trusted, redirect(`http://127.0.0.1:${plainPort}/file`)),
    toHttpElsewhere: await scenario('toHttpElsewhere', trusted, redirect('http://192.0.2.1:9/file')),
  };
  const updateNames = Object.keys(updateTargets);
  const updateOutput = await runProbe(['update', ...updateNames.map((n) => `https://${updateTargets[n]}/latest.json`)], process.env);
  updateResults = Object.fromEntries(updateOutput.trim().split('\n').map((line, i) => {
    const [, got, , downloaded] = line.trim().split(' ');
    return [updateNames[i], { get: got, download: downloaded }];
  }));
});

// Runs fetch_probe (under Wine for the Windows build) with the tests' authority; its output.
function runProbe(args, env) {
  const ca = runner ? `Z:${join(work, 'ca.pem')}` : join(work, 'ca.pem');
  const command = runner ? [runner, probe] : [probe];
  return new Promise((resolve, reject) => {
    const child = spawn(command[0], [...command.slice(1), ca, ...args], { env });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`probe exited ${code}: ${err}`))));
  });
}

after(() => {
  for (const server of servers) server.close();
  rmSync(work, { recursive: true, force: true });
});

test('a good answer gives its count, whatever its status code, gzip decoded', () => {
  assert.equal(results.good.count, 1234);
  assert.equal(results.notFound.count, 7);
  assert.equal(results.gzip.count, 77);
});

test('the request is a plain HTTP/1.1 GET of /online.json without cookies, naming the launcher\'s version', () => {
  const [request] = requests.good;
  assert.equal(request.headers['user-agent'], `${process.env.MIVO_USER_AGENT_NAME}/${process.env.MIVO_VERSION}`);
  for (const seen of requests.withinHttps) assert.equal(seen.headers['user-agent'], `${process.env.MIVO_USER_AGENT_NAME}/${process.env.MIVO_VERSION}`);
  assert.equal(request.method, 'GET');
  assert.equal(request.url, '/online.json');
  assert.equal(request.version, '1.1');
  assert.equal(request.headers.cookie, undefined);
  assert.equal(request.headers.authorization, undefined);
});

test('up to ten requests in all: nine redirects are followed, ten are a failure', () => {
  assert.equal(results.nineRedirects.count, 9);
  assert.equal(requests.nineRedirects.length, 10);
  assert.equal(results.tenRedirects.count, 0);
});

test('certificates are verified: another host name or an unknown authority gives 0', () => {
  assert.equal(results.otherName.count, 0);
  assert.equal(results.untrusted.count, 0);
});

test('no answer gives 0: refused, too slow (within about 3 s), or a body far too long', () => {
  assert.equal(results.refused.count, 0);
  assert.equal(results.slow.count, 0);
  assert.ok(results.slow.ms >= 2800 && results.slow.ms < 3800, `the slow fetch took ${results.slow.ms} ms`);
  assert.equal(results.huge.count, 0);
});

test('mirrors: whichever way the main address fails, the next one\'s count is taken; none when all fail', () => {
  for (const name of ['refusedThenGood', 'untrustedThenGood', 'slowThenGood', 'proxyPageThenGood']) {
    assert.equal(results[name].count, 1234, name);
  }
  // The slow one is joined after the stagger (2 s), not waited for.
  assert.ok(results.slowThenGood.ms < results.slow.ms, `${results.slowThenGood.ms} ms`);
  assert.equal(results.allFail.count, 0);
});

test('the proxy named in the environment is never used', () => {
  assert.equal(proxyConnections, 0);
  assert.equal(results.good.count, 1234);
});

test('the update\'s requests never leave https: a redirect to plain http elsewhere is no answer', () => {
  assert.deepEqual(updateResults, {
    withinHttps: { get: 'secure', download: 'secure' },
    toLoopbackHttp: { get: 'plain', download: 'plain' },
    toHttpElsewhere: { get: 'none', download: 'none' },
  });
});
