// scripts/release/check-published.sh against a loopback web host: the launcher's own code
// judges what is published, with keys and manifests made by the operator's scripts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = process.env.MIVO_SOURCE;
// The launcher build whose launchers judge (and whose product and kind are signed for).
const build = process.env.MIVO_BUILD;
const work = mkdtempSync(join(tmpdir(), 'mivo-published-'));
const served = {};  // path -> bytes
let server;
let base;
let keys;

function sign(name, file, options = []) {
  served[`/${name}`] = execFileSync(join(root, 'scripts/release/sign-manifest.sh'), [
    '--key', join(work, 'key.pem'), '--exe', file, '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`,
    '--build', build, '--serial', '3', ...options,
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
function checkPublished(manifest, version, trusted = keys) {
  return new Promise((resolve) => {
    const child = spawn(join(root, 'scripts/release/check-published.sh'), ['--build', build, `${base}/${manifest}`, ...(version ? [version] : [])], {
      env: { ...process.env, MIVO_UPDATE_KEYS: trusted, MIVO_UPDATE_CHECK: process.env.MIVO_UPDATE_CHECK },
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
  // Signed for another operator's product: said plainly, with the product these launchers take.
  const product = readFileSync(join(build, 'CMakeCache.txt'), 'utf8').match(/^MIVO_SHORT_NAME:INTERNAL=(.*)$/m)[1];
  assert.equal(signManifest(['--exe', join(work, 'new.exe'), '--url', `${base}/mivo-launcher.exe`, '--build', build,
    '--product', `other-${product}`, '--serial', '3', '--out', join(work, 'other.json')]).status, 0);
  served['/other.json'] = readFileSync(join(work, 'other.json'));
  assert.deepEqual(await checkPublished('other.json'),
    { status: 1, said: `refuse: the update manifest is for another product (launchers of this build take only "${product}")` });
  // With neither a build nor a product, nothing is signed: no operator's product is assumed.
  const unnamed = signManifest(['--exe', join(work, 'new.exe'), '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`,
    '--platform', 'windows-x64', '--serial', '3']);
  assert.equal(unnamed.status, 1);
  assert.match(unnamed.stderr, /name the launcher's build \(--build FOLDER\), or --product and --platform/);
});

// sign-manifest.sh, with the key above: { status, stderr }.
function signManifest(args) {
  try {
    execFileSync(join(root, 'scripts/release/sign-manifest.sh'), ['--key', join(work, 'key.pem'), ...args], { stdio: 'pipe' });
    return { status: 0, stderr: '' };
  } catch (error) {
    return { status: error.status, stderr: String(error.stderr) };
  }
}
const inner = (file) => JSON.parse(JSON.parse(readFileSync(file, 'utf8')).manifest);

test('a renewal keeps everything it is not told to change, written over the file it renews', () => {
  const published = (rollout) => {
    const file = join(work, `renew-${rollout ?? 'all'}.json`);
    assert.equal(signManifest(['--exe', join(work, 'new.exe'), '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`,
      '--build', build, '--serial', '3', ...(rollout === undefined ? [] : ['--rollout', String(rollout)]), '--out', file]).status, 0);
    return file;
  };
  const cases = [
    // name, rollout signed, renewal's options, the renewal's status, what it signs
    ['keeps a 5 % rollout', 5, ['--serial', '4'], 0, { serial: 4, rollout: 5 }],
    ['keeps a halt', 0, ['--serial', '4'], 0, { serial: 4, rollout: 0 }],
    ['keeps no rollout (all)', undefined, ['--serial', '9'], 0, { serial: 9, rollout: undefined }],
    ['changes the rollout when told', 5, ['--serial', '4', '--rollout', '25'], 0, { serial: 4, rollout: 25 }],
    ['refuses a lower serial', 5, ['--serial', '2'], 1, { serial: 3, rollout: 5 }],
    ['refuses the same serial', 5, ['--serial', '3'], 1, { serial: 3, rollout: 5 }],
  ];
  for (const [name, rollout, options, status, expected] of cases) {
    const file = published(rollout);
    const before = inner(file);
    const answer = signManifest(['--renew', file, ...options, '--out', file]);
    assert.equal(answer.status, status, `${name}: ${answer.stderr}`);
    if (status) assert.match(answer.stderr, /serial \d+ is not above 3, the serial of /, name);
    const after = inner(file);
    assert.equal(after.serial, expected.serial, name);
    assert.equal(after.rollout, expected.rollout, name);
    for (const member of ['product', 'platform', 'version', 'url', 'size', 'sha256']) assert.equal(after[member], before[member], `${name}: ${member}`);
  }
});

test('the runbook\'s halt, as its commands: halt, nothing newer offered, renew, resume the rollout', async () => {
  const previousExe = Buffer.from('MZ the launcher before'.repeat(400));
  writeFileSync(join(work, 'old.exe'), previousExe);
  served['/old.exe'] = previousExe;
  // What the last two releases left in dist/<version>/.
  const kept = (version) => join(work, `dist-${version}-latest.json`);
  assert.equal(signManifest(['--exe', join(work, 'old.exe'), '--version', '9.9.8', '--url', `${base}/old.exe`,
    '--build', build, '--serial', '3', '--out', kept('9.9.8')]).status, 0);
  assert.equal(signManifest(['--exe', join(work, 'new.exe'), '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`,
    '--build', build, '--serial', '4', '--rollout', '5', '--out', kept('9.9.9')]).status, 0);
  const live = join(work, 'live-latest.json');
  const publish = () => { served['/live.json'] = readFileSync(live); };
  writeFileSync(live, readFileSync(kept('9.9.9')));
  publish();
  assert.equal((await checkPublished('live.json', '9.9.8')).said.startsWith('take 9.9.9'), true);
  // Halt: the release before, renewed above every serial published.
  assert.equal(signManifest(['--renew', kept('9.9.8'), '--serial', '5', '--out', live]).status, 0);
  publish();
  assert.deepEqual(await checkPublished('live.json', '9.9.8'), { status: 1, said: 'refuse: no newer version (offered 9.9.8, running 9.9.8)' });
  // Resume: the halted release's manifest renewed, its 5 % kept, then widened.
  assert.equal(signManifest(['--renew', kept('9.9.9'), '--serial', '6', '--out', live]).status, 0);
  publish();
  assert.equal(inner(live).rollout, 5);
  assert.equal((await checkPublished('live.json', '9.9.8')).said.startsWith('take 9.9.9'), true);
  assert.equal(signManifest(['--renew', live, '--serial', '7', '--rollout', '25', '--out', live]).status, 0);
  publish();
  assert.equal(inner(live).rollout, 25);
  assert.equal((await checkPublished('live.json', '9.9.8')).said.startsWith('take 9.9.9'), true);
});

test('an update key made on a token (SoftHSM2) signs a manifest that launchers take', async () => {
  const tokens = join(work, 'tokens');
  mkdirSync(tokens);
  writeFileSync(join(work, 'softhsm2.conf'), `directories.tokendir = ${tokens}\n`);
  const env = { ...process.env, SOFTHSM2_CONF: join(work, 'softhsm2.conf') };
  execFileSync('softhsm2-util', ['--init-token', '--free', '--label', 'mivo-release', '--pin', '1234', '--so-pin', '5678'], { env, stdio: 'pipe' });
  execFileSync('pkcs11-tool', ['--module', '/usr/lib/softhsm/libsofthsm2.so', '--token-label', 'mivo-release', '--login', '--pin', '1234',
    '--keypairgen', '--key-type', 'EC:prime256v1', '--label', 'backup', '--id', '01'], { env, stdio: 'pipe' });
  const uri = 'pkcs11:token=mivo-release;object=backup';
  // Its public key, for MIVO_UPDATE_KEYS, read from the token.
  const point = execFileSync(join(root, 'scripts/update-key.sh'), ['--public', uri], { env, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  assert.match(point, /^B[A-Za-z0-9+/]{86}=$/);
  const sign = (pin) => {
    try {
      execFileSync(join(root, 'scripts/release/sign-manifest.sh'), ['--key', `${uri};type=private`, '--exe', join(work, 'new.exe'),
        '--version', '9.9.9', '--url', `${base}/mivo-launcher.exe`, '--build', build, '--serial', '8', '--out', join(work, 'token.json')],
      { env: { ...env, MIVO_PKCS11_PIN: pin }, stdio: 'pipe' });
      return '';
    } catch (error) {
      return String(error.stderr);
    }
  };
  assert.match(sign('0000'), /the token did not sign/);
  assert.equal(sign('1234'), '');
  served['/token.json'] = readFileSync(join(work, 'token.json'));
  const size = served['/mivo-launcher.exe'].length;
  assert.deepEqual(await checkPublished('token.json', undefined, `${keys},${point}`), { status: 0, said: `take 9.9.9 (${size} bytes, SHA-256 verified)` });
  // And only a launcher that trusts that key takes it.
  assert.equal((await checkPublished('token.json', undefined, keys)).status, 1);
});
