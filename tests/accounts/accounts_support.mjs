// What the account service's tests and benchmark share: a free loopback port, the service
// started and waited for, a mail sink (Debian's aiosmtpd) that hands over the codes it
// took, a throwaway PostgreSQL (as the postgres user, which root is not) and the shipped
// nginx example in front of instances.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';
import assert from 'node:assert/strict';

export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Starts `binary` with `args` and resolves once it listens: { child, base, output() }.
// `onOutput` sees its standard error as it comes (the development mode's codes). The robot
// check is on, at a cost the tests' own solver pays at once, unless `args` set it. `env`
// adds to its environment.
export function startAccounts(binary, listen, args, onOutput = () => {}, env = {}) {
  const difficulty = args.includes('--challenge-difficulty') ? [] : ['--challenge-difficulty', '8'];
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--listen', listen, ...difficulty, ...args], { env: { ...process.env, ...env } });
    let said = '';
    child.stderr.on('data', (chunk) => {
      said += chunk;
      onOutput(String(chunk));
      if (said.includes('serves=accounts')) resolve({ child, base: `http://${listen}`, output: () => said });
    });
    child.on('exit', (code) => reject(new Error(`mivo-accounts ended with ${code}: ${said}`)));
  });
}

// Waits (5 s at most) until something listens on the loopback port, asked by connecting:
// a listener of the caller's own would take the port from the program starting.
export async function listening(port) {
  for (let wait = 0; wait < 100; wait += 1) {
    const up = await new Promise((resolve) => {
      const probe = connect(port, '127.0.0.1', () => { probe.destroy(); resolve(true); });
      probe.on('error', () => resolve(false));
    });
    if (up) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`nothing listens on ${port}`);
}

// The exit status of a child, once it has ended.
export function stopped(child) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

// Debian's aiosmtpd on `port` (a free one by default), printing each message; nextCode()
// waits for the next mail (up to `waitMs`) and gives its six digits and the raw mail;
// count(address) says how many mails went to the address so far.
export async function mailSink(port = null) {
  port ??= await freePort();
  const child = spawn('/usr/bin/python3', ['-m', 'aiosmtpd', '-n', '-l', `127.0.0.1:${port}`]);
  let mails = '';
  let all = '';
  child.stdout.on('data', (chunk) => { mails += chunk; all += chunk; });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const count = (address) => all.split('\n').filter((line) => line === `To: <${address}>`).length;
  const nextCode = async (waitMs = 10000) => {
    for (let wait = 0; wait < waitMs / 100; wait += 1) {
      const bodies = [...mails.matchAll(/\n\n([A-Za-z0-9+/=]+)\n-+ END MESSAGE/g)];
      const text = bodies.length ? Buffer.from(bodies.at(-1)[1], 'base64').toString('utf8') : '';
      const code = (/Ваш код [^:\n]+: (\d{6})/.exec(text) || [])[1];
      if (code) {
        const mail = mails;
        mails = '';
        return { code, mail };
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('no mail came');
  };
  return { port, nextCode, count, stop: () => { child.kill(); return stopped(child); } };
}

// A PostgreSQL server in `folder` (made here), with a database "accounts" and the `more`
// named: { url (of "accounts"), database(name) (its URL), port, stop, query(name, sql),
// freeze(), thaw() } (freeze stops every process of the server as a stalled disk or a
// paused machine would; thaw lets them go on).
export async function throwawayPostgres(folder, more = []) {
  const bin = '/usr/lib/postgresql/15/bin';
  const asPostgres = (tool, args) => execFileSync('runuser', ['-u', 'postgres', '--', join(bin, tool), ...args], { stdio: 'pipe' });
  const port = await freePort();
  const data = join(folder, 'pg');
  chmodSync(folder, 0o755);
  mkdirSync(data);
  execFileSync('chown', ['postgres:postgres', data]);
  asPostgres('initdb', ['-D', data, '-A', 'trust', '-U', 'postgres']);
  asPostgres('pg_ctl', ['-D', data, '-o', `-p ${port} -k ${data} -c listen_addresses=127.0.0.1`, '-l', join(data, 'server.log'), '-w', 'start']);
  const stop = () => asPostgres('pg_ctl', ['-D', data, '-m', 'fast', 'stop']);
  const database = (name) => `postgresql://postgres@127.0.0.1:${port}/${name}`;
  try {
    for (const name of ['accounts', ...more]) {
      asPostgres('psql', ['-h', '127.0.0.1', '-p', String(port), '-U', 'postgres', '-c', `CREATE DATABASE ${name}`]);
    }
  } catch (error) {
    stop();
    throw error;
  }
  const query = (name, sql) => asPostgres('psql', ['-h', '127.0.0.1', '-p', String(port), '-U', 'postgres', '-d', name, '-At', '-c', sql]).toString();
  const processes = () => {
    const main = readFileSync(join(data, 'postmaster.pid'), 'utf8').split('\n')[0].trim();
    const children = execFileSync('pgrep', ['-P', main], { encoding: 'utf8' }).split('\n').filter(Boolean);
    return [main, ...children];
  };
  const freeze = () => execFileSync('kill', ['-STOP', ...processes()]);
  const thaw = () => execFileSync('kill', ['-CONT', ...processes()]);
  return { url: database('accounts'), database, port, stop, query, freeze, thaw };
}

// One request written as raw bytes (`pieces` one after another, `gap` ms apart), and the
// answer as the service sent it: { status, body (parsed JSON or null), closedAt }.
// Whatever happens to the writes (the service may close early), the answer is read.
export function rawRequest(port, pieces, { gap = 0 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let received = Buffer.alloc(0);
    let writing = true;
    socket.on('data', (chunk) => { received = Buffer.concat([received, chunk]); });
    socket.on('error', () => {});
    socket.on('close', () => {
      writing = false;
      const text = received.toString('utf8');
      const status = Number((/^HTTP\/1\.1 (\d{3})/.exec(text) || [])[1] || 0);
      const body = text.includes('\r\n\r\n') ? text.slice(text.indexOf('\r\n\r\n') + 4) : '';
      let json = null;
      try { json = JSON.parse(body); } catch { /* not JSON */ }
      resolve({ status, body: json, closedAt: Date.now() });
    });
    socket.on('connect', async () => {
      for (const piece of pieces) {
        if (!writing) break;
        if (!socket.write(piece)) await new Promise((done) => socket.once('drain', done).once('close', done));
        if (gap) await new Promise((done) => setTimeout(done, gap));
      }
    });
    socket.setTimeout(30000, () => { socket.destroy(); reject(new Error('no answer in 30 s')); });
  });
}

// The highest resident memory of a process so far, in MiB.
export function peakMemoryMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

// Runs SQL on a SQLite file with Python's sqlite3 (the tests' way to look inside).
export function sqliteQuery(file, sql) {
  return execFileSync('/usr/bin/python3', ['-c', 'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))', file, sql], { encoding: 'utf8' });
}

// What a test file needs to run instances of the service in a folder of its own, on
// SQLite or (MIVO_ACCOUNTS_STORE=postgresql) on a PostgreSQL started for it:
// { onPostgres, work, setUp(), tearDown(), newDatabase(), instance(database, extra),
//   post(service, name, body, headers), lastCode(service, email), codeFor(service, email, earlier) }.
export function serviceHarness(prefix) {
  const binary = process.env.MIVO_ACCOUNTS;
  const onPostgres = process.env.MIVO_ACCOUNTS_STORE === 'postgresql';
  const work = mkdtempSync(join(tmpdir(), prefix));
  const secret = join(work, 'shared.secret');
  const started = [];
  const harness = { onPostgres, work, secret, postgres: null };
  let databases = 0;
  harness.setUp = async () => {
    if (onPostgres) harness.postgres = await throwawayPostgres(work);
  };
  harness.tearDown = () => {
    for (const child of started) child.kill('SIGKILL');
    try { harness.postgres?.stop(); } catch { /* stopped by a test */ }
    rmSync(work, { recursive: true, force: true });
  };
  // A database of its own for each test: a SQLite file, or a PostgreSQL database.
  harness.newDatabase = () => {
    databases += 1;
    harness.databaseName = `db${databases}`;
    if (!harness.postgres) return join(work, `db${databases}.db`);
    harness.postgres.query('postgres', `CREATE DATABASE db${databases}`);
    return harness.postgres.database(`db${databases}`);
  };
  // An instance on `database`: { child, base, port, output() }; its codes come from output().
  harness.instance = async (database, extra = [], { env = {} } = {}) => {
    const port = await freePort();
    const service = await startAccounts(binary, `127.0.0.1:${port}`, ['--database', database, '--secret-file', secret, ...extra], () => {}, env);
    started.push(service.child);
    return { ...service, port };
  };
  harness.post = async (service, name, body, headers = {}) => {
    const proven = await withProof(service.base, name, body);
    const response = await fetch(`${service.base}/api/auth/${name}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(proven),
    });
    return { status: response.status, body: await response.json() };
  };
  // The newest code printed for `email` by `service`, or null.
  harness.lastCode = (service, email) => {
    const codes = [...service.output().matchAll(/^code for (\S+): (\d{6})$/gm)].filter((m) => m[1] === email);
    return codes.length ? codes.at(-1)[2] : null;
  };
  // A code printed for `email` after `earlier` (mail leaves from a queue: waited for).
  harness.codeFor = async (service, email, earlier = null) => {
    for (let wait = 0; wait < 100; wait += 1) {
      const code = harness.lastCode(service, email);
      if (code && code !== earlier) return code;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`no code for ${email}`);
  };
  return harness;
}

// The shipped nginx example (accounts/deploy/nginx.conf) in `folder`, in front of the
// instances listening on `upstreams` (loopback ports), its certificate made here for
// localhost; `change` edits the site's text first. { port, ca, post(path, body), stop() }.
export async function shippedNginx(folder, upstreams, change = (text) => text) {
  mkdirSync(join(folder, 'logs'), { recursive: true });
  if (!existsSync(join(folder, 'fullchain.pem'))) {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
      '-addext', 'subjectAltName=DNS:localhost', '-keyout', join(folder, 'privkey.pem'), '-out', join(folder, 'fullchain.pem')], { stdio: 'ignore' });
  }
  const [http, port] = [await freePort(), await freePort()];
  const shipped = readFileSync(new URL('../../accounts/deploy/nginx.conf', import.meta.url), 'utf8');
  const servers = /^ {4}server 127\.0\.0\.1:8085 (.*)\n {4}#server 127\.0\.0\.1:8086 .*\n/m;
  assert(servers.test(shipped), 'the example names its instances as it did');
  const site = change(shipped
    .replaceAll('/etc/letsencrypt/live/accounts.mivo-dm.example/', `${folder}/`)
    .replaceAll('server_name accounts.mivo-dm.example;', 'server_name localhost;')
    .replace('listen 80;', `listen 127.0.0.1:${http};`).replace('listen [::]:80;', '')
    .replace('listen 443 ssl http2;', `listen 127.0.0.1:${port} ssl http2;`).replace('listen [::]:443 ssl http2;', '')
    .replace(servers, (_, settings) => upstreams.map((upstream) => `    server 127.0.0.1:${upstream} ${settings}\n`).join('')));
  writeFileSync(join(folder, 'site.conf'), site);
  writeFileSync(join(folder, 'nginx.conf'), `pid ${folder}/nginx.pid;\nerror_log ${folder}/logs/error.log;\nevents {}\n` +
    `http {\n  access_log off;\n  client_body_temp_path ${folder}/body;\n  proxy_temp_path ${folder}/proxy;\n  include ${folder}/site.conf;\n}\n`);
  const child = spawn('nginx', ['-p', folder, '-e', `${folder}/logs/error.log`, '-c', join(folder, 'nginx.conf'), '-g', 'daemon off;'], { stdio: 'ignore' });
  const ca = readFileSync(join(folder, 'fullchain.pem'));
  // POST `path` with a JSON body: { status, body } (the body parsed when it is JSON).
  const post = (path, body) => new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const asked = httpsRequest({ host: '127.0.0.1', servername: 'localhost', port, path, method: 'POST', ca,
      headers: { Host: 'localhost', 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) } }, (answer) => {
      let got = '';
      answer.on('data', (chunk) => { got += chunk; });
      answer.on('end', () => {
        let json = null;
        try { json = JSON.parse(got); } catch { /* nginx's own page */ }
        resolve({ status: answer.statusCode, body: json });
      });
    });
    asked.on('error', reject);
    asked.end(text);
  });
  await listening(port);
  const stop = async () => {
    child.kill();
    await stopped(child);
  };
  return { port, ca, post, stop };
}

// The robot check as the page does it: a nonce whose SHA-256 of "<challenge>:<nonce>"
// starts with `difficulty` zero bits.
export function solveChallenge(challenge, difficulty) {
  const zeroBits = (digest) => {
    let bits = 0;
    for (const byte of digest) {
      if (byte !== 0) return bits + Math.clz32(byte) - 24;
      bits += 8;
    }
    return bits;
  };
  for (let nonce = 0; ; nonce += 1) {
    if (zeroBits(createHash('sha256').update(`${challenge}:${nonce}`).digest()) >= difficulty) return String(nonce);
  }
}

// The requests the robot check guards (register, send-code) get a solved challenge of the
// service at `base`, unless `body` brings its own (or is not an object).
export async function withProof(base, name, body) {
  if (!['register', 'send-code'].includes(name) || typeof body !== 'object' || body === null || 'challenge' in body) return body;
  const response = await fetch(`${base}/api/auth/challenge`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  });
  const { challenge, difficulty } = await response.json();
  return { ...body, challenge, nonce: solveChallenge(challenge, difficulty) };
}
