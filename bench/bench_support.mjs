// What the Linux benchmarks share: a virtual display of their own and min / median / max.
import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An Xvfb display (1920 x 1080) and a scratch home; stop() ends and removes both.
export async function startDisplay() {
  const work = mkdtempSync(join(tmpdir(), 'mivo-bench-'));
  const fd = openSync(join(work, 'display'), 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  closeSync(fd);
  for (let i = 0; i < 100; i++) {
    const text = readFileSync(join(work, 'display'), 'utf8').trim();
    if (text) {
      const env = { ...process.env, DISPLAY: `:${text}`, XDG_CONFIG_HOME: join(work, 'config'),
        XDG_DATA_HOME: join(work, 'data') };
      return { env, stop: () => { xvfb.kill(); rmSync(work, { recursive: true, force: true }); } };
    }
    await sleep(100);
  }
  throw new Error('Xvfb did not start');
}

export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[middle - 1] + sorted[middle]) / 2;
  return { min: sorted[0], median, max: sorted[sorted.length - 1] };
}
