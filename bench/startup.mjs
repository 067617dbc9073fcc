// Start-up benchmark: time from process start until the page has loaded, for the
// launcher and for the engine's floor (a bare GTK + WebKitGTK window with an empty page),
// run alternately on one virtual display. Prints min / median / max and the ratio.
//
//   node bench/startup.mjs [runs]      (after `cmake --build --preset linux`)
import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const programs = {
  launcher: join(root, 'build/linux/mivo-launcher'),
  floor: join(root, 'build/linux/bench/engine_floor'),
};
const runs = Number(process.argv[2] ?? 15);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startDisplay() {
  const work = mkdtempSync(join(tmpdir(), 'mivo-bench-'));
  const fd = openSync(join(work, 'display'), 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  closeSync(fd);
  for (let i = 0; i < 100; i++) {
    const text = readFileSync(join(work, 'display'), 'utf8').trim();
    if (text) return { display: `:${text}`, stop: () => { xvfb.kill(); rmSync(work, { recursive: true }); } };
    await sleep(100);
  }
  throw new Error('Xvfb did not start');
}

// Milliseconds from spawn to the "page loaded" notice; the program is then ended.
function timeOnce(program, env, args = []) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let seen = '';
    child.stderr.on('data', (chunk) => {
      seen += chunk;
      if (seen.includes('page loaded')) {
        const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
        child.kill('SIGKILL');
        child.on('exit', () => resolve(elapsed));
      }
    });
    child.on('error', reject);
    setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${program}: no page after 60 s`)); }, 60000).unref();
  });
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { min: sorted[0], median, max: sorted[sorted.length - 1] };
};
const show = (name, { min, median, max }, unit = 'ms') =>
  console.log(`${name.padEnd(22)} min ${min.toFixed(unit === 'ms' ? 0 : 3).padStart(6)}  median ${median.toFixed(unit === 'ms' ? 0 : 3).padStart(6)}  max ${max.toFixed(unit === 'ms' ? 0 : 3).padStart(6)} ${unit}`);

const { display, stop } = await startDisplay();
const home = mkdtempSync(join(tmpdir(), 'mivo-bench-home-'));
const env = { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') };
try {
  // One warm-up each: caches, fonts, the web process binaries.
  await timeOnce(programs.launcher, env);
  await timeOnce(programs.floor, env);
  const times = { launcher: [], floor: [] };
  const ratios = [];
  for (let i = 0; i < runs; i++) {
    const launcher = await timeOnce(programs.launcher, env);
    const floor = await timeOnce(programs.floor, env);
    times.launcher.push(launcher);
    times.floor.push(floor);
    ratios.push(launcher / floor);
  }
  console.log(`start-up to page loaded, ${runs} runs each, alternating`);
  show('launcher', stats(times.launcher));
  show('engine floor', stats(times.floor));
  show('ratio launcher/floor', stats(ratios), 'x');
} finally {
  stop();
  rmSync(home, { recursive: true, force: true });
}
