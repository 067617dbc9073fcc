// The news feed through the platform's own client (libcurl natively, WinHTTP under Wine):
// the kept copy's validators go with the next request, a 304 changes nothing, a changed
// feed is a new copy; through fetch_probe.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { probePath, runProbe } from './probe.mjs';

const work = mkdtempSync(join(tmpdir(), 'mivo-news-'));
after(() => rmSync(work, { recursive: true, force: true }));

test('conditional requests: validators sent, 304 unchanged, a new version changed', async () => {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
    '-keyout', 'tls.key', '-out', 'tls.pem', '-addext', 'subjectAltName=DNS:localhost'], { cwd: work, stdio: 'ignore' });
  const seen = [];
  // Versions by request: the first two the same feed (v1), then v2, then v2 again.
  const versions = ['v1', 'v1', 'v2', 'v2'];
  const server = createServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) }, (req, res) => {
    const version = versions[Math.min(seen.length, versions.length - 1)];
    seen.push({ etag: req.headers['if-none-match'], since: req.headers['if-modified-since'] });
    const etag = `"${version}"`;
    const modified = version === 'v1' ? 'Thu, 17 Dec 2026 10:00:00 GMT' : 'Fri, 18 Dec 2026 10:00:00 GMT';
    if (req.headers['if-none-match'] === etag) {
      res.writeHead(304, { ETag: etag, 'Last-Modified': modified });
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'application/atom+xml', ETag: etag, 'Last-Modified': modified });
    res.end(`<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>${version}</title></entry></feed>`);
  });
  const port = await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  try {
    const { out } = await runProbe([probePath(join(work, 'tls.pem')), 'news', `https://localhost:${port}/news/feed.xml`, '4']);
    assert.equal(out, 'round 0 changed\nround 1 unchanged\nround 2 changed\nround 3 unchanged\n');
    assert.deepEqual(seen, [
      { etag: undefined, since: undefined },
      { etag: '"v1"', since: 'Thu, 17 Dec 2026 10:00:00 GMT' },
      { etag: '"v1"', since: 'Thu, 17 Dec 2026 10:00:00 GMT' },
      { etag: '"v2"', since: 'Fri, 18 Dec 2026 10:00:00 GMT' },
    ]);
  } finally {
    server.close();
  }
});
