// scripts/release/check-published.sh against a loopback web host: the launcher's own code
// judges what is published, with keys and manifests made by the operator's scripts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = process.env.MIVO_SOURCE;
const work = mkdtempSync(join(tmpdir(), 'mivo-published-'));
const served = {};  // path -> bytes
let server;
let base;
let keys;

function sign(name, file, options = []) {
  served[`/${name}`] = execFileSync(join(root, 'scripts/release/sign-manifest.sh'), [
    '--key', join(work, 'key.pem'), '--exe', file, '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`,
    '--platform', 'windows-x64', '--serial', '3', ...options,
  ]);
}

before(async () => {
  keys = execFileSync(join(root, 'scripts/update-key.sh'), [join(work, 'key.pem')], { stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim();
  server = createServer((request, response) => {
    const body = served[request.url];
    if (!body) response.statusCode = 404;
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  const exe = Buffer.from('MZ the new launcher'.repeat(500));
  writeFileSync(join(work, 'new.exe'), exe);
  served['/mivo-launcher.exe'] = exe;
  sign('latest.json', join(work, 'new.exe'));
  sign('halted.json', join(work, 'new.exe'), ['--rollout', '0']);
});

after(() => {
  server.close();
  rmSync(work, { recursive: true, force: true });
});

// Its verdict (standard output) and exit status; the web host above keeps answering meanwhile.
function checkPublished(manifest, version) {
  return new Promise((resolve) => {
    const child = spawn(join(root, 'scripts/release/check-published.sh'), [`${base}/${manifest}`, ...(version ? [version] : [])], {
      env: { ...process.env, MIVO_UPDATE_KEYS: keys, MIVO_UPDATE_CHECK: process.env.MIVO_UPDATE_CHECK },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('close', (status) => resolve({ status, said: out.trim() }));
  });
}

test('what a launcher would do with what is published', async () => {
  const size = served['/mivo-launcher.exe'].length;
  assert.deepEqual(await checkPublished('latest.json'), { status: 0, said: `take 9.9.9 (${size} bytes, SHA-256 verified)` });
  assert.deepEqual(await checkPublished('latest.json', '9.9.9'),
    { status: 1, said: 'refuse: no newer version (offered 9.9.9, running 9.9.9)' });
  assert.deepEqual(await checkPublished('halted.json', '0.1.0'),
    { status: 1, said: 'refuse: version 9.9.9 is not offered to this launcher yet (rollout 0%)' });
  assert.deepEqual(await checkPublished('missing.json'), { status: 1, said: 'refuse: the update manifest is not a JSON object' });
  // The file on the web host changed after the manifest was signed (or was never the one signed).
  const good = served['/mivo-launcher.exe'];
  served['/mivo-launcher.exe'] = Buffer.from(good);
  served['/mivo-launcher.exe'][100] ^= 1;
  assert.deepEqual(await checkPublished('latest.json'), { status: 1, said: 'refuse: the download\'s SHA-256 does not match' });
  served['/mivo-launcher.exe'] = good;
});
