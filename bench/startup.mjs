// Start-up benchmark: time from process start until the page has loaded, for the
// launcher, for the engine program showing the same page, and for the engine's floor (the
// same bare GTK + WebKitGTK window with an empty page), run in turn on one virtual
// display. Prints min / median / max and the launcher's ratios to both.
//
//   node bench/startup.mjs [runs]      (after `cmake --build --preset linux`)
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, stats } from './bench_support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const programs = {
  launcher: join(root, 'build/linux/mivo-launcher'),
  floor: join(root, 'build/linux/bench/engine_floor'),
};
const page = join(root, 'build/linux/page/launcher.html');
const runs = Number(process.argv[2] ?? 15);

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

const show = (name, { min, median, max }, unit = 'ms') =>
  console.log(`${name.padEnd(22)} min ${min.toFixed(unit === 'ms' ? 0 : 3).padStart(6)}  median ${median.toFixed(unit === 'ms' ? 0 : 3).padStart(6)}  max ${max.toFixed(unit === 'ms' ? 0 : 3).padStart(6)} ${unit}`);

const { env, stop } = await startDisplay();
try {
  // One warm-up each: caches, fonts, the web process binaries.
  await timeOnce(programs.launcher, env);
  await timeOnce(programs.floor, env, [page]);
  await timeOnce(programs.floor, env);
  const times = { launcher: [], engine: [], floor: [] };
  const ratios = { engine: [], floor: [] };
  for (let i = 0; i < runs; i++) {
    const launcher = await timeOnce(programs.launcher, env);
    const engine = await timeOnce(programs.floor, env, [page]);
    const floor = await timeOnce(programs.floor, env);
    times.launcher.push(launcher);
    times.engine.push(engine);
    times.floor.push(floor);
    ratios.engine.push(launcher / engine);
    ratios.floor.push(launcher / floor);
  }
  console.log(`start-up to page loaded, ${runs} runs each, in turn`);
  show('launcher', stats(times.launcher));
  show('engine, same page', stats(times.engine));
  show('engine, empty page', stats(times.floor));
  show('launcher/same page', stats(ratios.engine), 'x');
  show('launcher/empty page', stats(ratios.floor), 'x');
} finally {
  stop();
}
