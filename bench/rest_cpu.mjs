// CPU at rest: the launcher and the engine program showing the same page, each left on
// the sign-in screen for a minute on one virtual display; the CPU time of the program
// and of every process it started (WebKit's web and network processes) is read from
// /proc before and after. Alternating runs; min / median / max in CPU-seconds a minute.
//
//   node bench/rest_cpu.mjs [runs] [seconds] [PAGE...]   (after `cmake --build --preset linux`)
// Each PAGE given is measured in the engine program too (variants of the page, to find
// what costs).
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, startDisplay, stats } from './bench_support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const page = join(root, 'build/linux/page/launcher.html');
const programs = {
  launcher: [join(root, 'build/linux/mivo-launcher'), []],
  engine: [join(root, 'build/linux/bench/engine_floor'), [page]],
};
const runs = Number(process.argv[2] ?? 3);
const seconds = Number(process.argv[3] ?? 60);
for (const variant of process.argv.slice(4)) programs[`engine, ${variant}`] = [programs.engine[0], [variant]];
const ticksPerSecond = 100;  // USER_HZ on Linux
// utime + stime of `pid` and all its descendants, in clock ticks.
function treeTicks(pid) {
  const stats = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone meanwhile */ }
  }
  let total = 0;
  const queue = [pid];
  while (queue.length) {
    const current = queue.pop();
    total += stats.get(current)?.ticks ?? 0;
    for (const [child, stat] of stats) if (stat.ppid === current) queue.push(child);
  }
  return total;
}

// CPU-seconds per minute on the sign-in screen, from 3 s after the page has loaded.
function restOnce([program, args], env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let seen = '';
    let measuring = false;
    child.stderr.on('data', async (chunk) => {
      seen += chunk;
      if (measuring || !seen.includes('page loaded')) return;
      measuring = true;
      await sleep(3000);
      const before = treeTicks(child.pid);
      await sleep(seconds * 1000);
      const after = treeTicks(child.pid);
      child.kill('SIGKILL');
      resolve(((after - before) / ticksPerSecond) * (60 / seconds));
    });
    child.on('error', reject);
  });
}

const show = (values) => {
  const { min, median, max } = stats(values);
  return `min ${min.toFixed(2)}  median ${median.toFixed(2)}  max ${max.toFixed(2)}`;
};

const { env, stop } = await startDisplay();
try {
  const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
  for (let i = 0; i < runs; i++) {
    for (const [name, program] of Object.entries(programs)) results[name].push(await restOnce(program, env));
  }
  console.log(`CPU at rest on the sign-in screen, CPU-seconds per minute, ${runs} runs of ${seconds} s each`);
  for (const [name, values] of Object.entries(results)) {
    console.log(`${(name === 'engine' ? 'engine, same page' : name).padEnd(24)} ${show(values)}`);
  }
} finally {
  stop();
}
