// A crash report's upload through the platform's own client (libcurl natively, WinHTTP
// under Wine) to a receiver of the test's own: the documented multipart form, byte for
// byte, the dump intact; the dump deleted once the receiver took it, kept when it did not.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { probePath, runProbe, runner } from './probe.mjs';

const work = mkdtempSync(join(tmpdir(), 'mivo-crash-upload-'));
after(() => rmSync(work, { recursive: true, force: true }));

test('the minidump upload: the documented form byte for byte, the dump deleted once taken', async () => {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
    '-keyout', 'tls.key', '-out', 'tls.pem', '-addext', 'subjectAltName=DNS:localhost'], { cwd: work, stdio: 'ignore' });
  const crashes = join(work, 'crashes');
  mkdirSync(crashes);
  // A dump with every byte value in it, CR LF and a would-be boundary too.
  const dump = Buffer.concat([Buffer.from('MDMP'), randomBytes(200000), Buffer.from('\r\n--mivo-424242--\r\n'), Buffer.from([...Array(256).keys()])]);
  const name = 'crash-20261218-101500-4242.dmp';
  writeFileSync(join(crashes, name), dump);
  let status = 503;
  const received = [];
  const server = createServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, type: req.headers['content-type'], body: Buffer.concat(chunks) });
      res.writeHead(status, { 'Content-Type': 'text/plain' });
      res.end(status === 200 ? 'CrashID=bp-6fb8a3c2-0b1e-4a77-9d2f-241218101500\n' : 'busy');
    });
  });
  const port = await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  const url = `https://localhost:${port}/submit?key=public`;
  const ca = probePath(join(work, 'tls.pem'));
  try {
    // Refused (busy): nothing lost, the dump waits.
    assert.equal((await runProbe([ca, 'crash', url, probePath(crashes)])).out, 'sent 0\n');
    assert.ok(existsSync(join(crashes, name)));
    status = 200;
    const { out, err } = await runProbe([ca, 'crash', url, probePath(crashes)]);
    assert.equal(out, 'sent 1\n', err);
    assert.ok(!existsSync(join(crashes, name)), 'the dump is deleted once sent');
    assert.match(err, new RegExp(`crash-report: sent ${name} \\(${dump.length} bytes\\) to https://localhost:${port}/submit\\n`));
    assert.doesNotMatch(err, /key=public/);  // the receiver's key stays out of the log
    assert.equal(received.length, 2);
    const upload = received[1];
    assert.equal(upload.method, 'POST');
    assert.equal(upload.url, '/submit?key=public');
    // The probe's boundary would be mivo-424242; the dump holds that, so it is made longer.
    assert.equal(upload.type, 'multipart/form-data; boundary=mivo-424242-242');
    const platform = runner ? 'windows-x64' : 'linux-x64';
    const part = (field, value) => `--mivo-424242-242\r\nContent-Disposition: form-data; name="${field}"\r\n\r\n${value}\r\n`;
    const expected = Buffer.concat([
      Buffer.from(part('product', 'Probe Launcher') + part('version', '9.8.7') + part('platform', platform) +
        part('report_id', 'crash-20261218-101500-4242') + part('sampling', '100') + part('sentry[release]', 'Probe Launcher@9.8.7') +
        `--mivo-424242-242\r\nContent-Disposition: form-data; name="upload_file_minidump"; filename="${name}"\r\n` +
        'Content-Type: application/octet-stream\r\n\r\n'),
      dump,
      Buffer.from('\r\n--mivo-424242-242--\r\n'),
    ]);
    assert.ok(upload.body.equals(expected), 'the form differs from the documented one');
  } finally {
    server.close();
  }
});
