// The robot check's cost on both sides: how long the shipped page takes to solve the
// service's challenges in Debian's Chromium (in its Web Worker, as a player's page does),
// and what the service pays to verify one (build/linux/bench/robot_check_verify).
//   node bench/robot_check.mjs [RUNS=21] [DIFFICULTY=the service's default]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from '@playwright/test';
import { freePort, startAccounts } from '../tests/accounts/accounts_support.mjs';

const runs = Number(process.argv[2] || 21);
const build = join(process.cwd(), 'build/linux');
const work = mkdtempSync(join(tmpdir(), 'mivo-bench-robot-'));
// The service's own default unless a difficulty is given.
const difficulty = process.argv[3] || String(defaultDifficulty());
const service = await startAccounts(join(build, 'accounts/mivo-accounts'), `127.0.0.1:${await freePort()}`,
  ['--database', join(work, 'bench.db'), '--challenge-difficulty', difficulty]);
const browser = await chromium.launch({ executablePath: process.env.MIVO_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  page.on('crash', () => console.error('the page crashed'));
  await page.goto(pathToFileURL(join(build, 'page/launcher.html')).href);
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const reply = await (await fetch(`${service.base}/api/auth/challenge`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).json();
    if (typeof reply.challenge !== 'string') throw new Error(`no challenge: ${JSON.stringify(reply)}`);
    times.push(await page.evaluate(async ([challenge, bits]) => {
      const started = performance.now();
      await solveProof(challenge, bits);
      return performance.now() - started;
    }, [reply.challenge, reply.difficulty]));
  }
  times.sort((a, b) => a - b);
  const at = (share) => times[Math.min(times.length - 1, Math.floor(share * times.length))];
  console.log(`solve in Chromium, difficulty ${difficulty} (${runs} challenges): median ${at(0.5).toFixed(0)} ms, ` +
    `90th percentile ${at(0.9).toFixed(0)} ms, fastest ${times[0].toFixed(0)} ms, slowest ${times.at(-1).toFixed(0)} ms`);
  console.log(execFileSync(join(build, 'bench/robot_check_verify')).toString().trim());
} finally {
  await browser.close();
  service.child.kill();
  rmSync(work, { recursive: true, force: true });
}

// The default the service reports in its start line ("challenge-difficulty=N").
function defaultDifficulty() {
  const line = execFileSync(join(build, 'accounts/mivo-accounts'), ['--help']).toString();
  const match = /challenge-difficulty BITS[^(]*\((\d+)/s.exec(line);
  return match ? Number(match[1]) : 20;
}
