// Sign-ins per second with one, two and three instances of mivo-accounts on one throwaway
// PostgreSQL (started here as the postgres user, stopped at the end), CLIENTS clients
// spread over the instances. On one machine more instances cannot be faster than its cores
// allow, so the figure that carries over is the CPU time the instances spend per sign-in
// against argon2id's own CPU time per check (build/linux/bench/argon2_floor): a ratio that
// holds on a loaded machine, where sign-ins per second do not.
//   node bench/accounts_instances.mjs [SECONDS=10] [CLIENTS=40]
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, startAccounts, stopped, throwawayPostgres } from '../tests/accounts/accounts_support.mjs';

const seconds = Number(process.argv[2] || 10);
const clients = Number(process.argv[3] || 40);
const build = join(process.cwd(), 'build/linux');
const binary = join(build, 'accounts/mivo-accounts');
const work = mkdtempSync(join(tmpdir(), 'mivo-bench-instances-'));
const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// User and system CPU seconds a process has used so far.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

// argon2id alone: its CPU seconds per check, from the floor's own run.
function argon2CpuPerCheck() {
  const run = spawnSync('bash', ['-c', `time -p ${join(build, 'bench/argon2_floor')} ${seconds}`], { encoding: 'utf8' });
  const checks = Number(/([\d.]+) checks\/s/.exec(run.stdout)[1]) * seconds;
  const cpu = Number(/^user ([\d.]+)/m.exec(run.stderr)[1]) + Number(/^sys ([\d.]+)/m.exec(run.stderr)[1]);
  process.stdout.write(run.stdout);
  return cpu / checks;
}

async function run(count, database, floor) {
  const instances = [];
  for (let i = 0; i < count; i += 1) {
    instances.push(await startAccounts(binary, `127.0.0.1:${await freePort()}`,
      ['--database', database, '--secret-file', join(work, 'bench.secret'), '--client-address-header', 'X-Forwarded-For']));
  }
  const before = instances.map((service) => cpuSeconds(service.child.pid));
  let done = 0;
  let unexpected = 0;
  let next = 0;
  const end = Date.now() + seconds * 1000;
  const client = async (c) => {
    while (Date.now() < end) {
      const n = next++;
      const response = await fetch(`${instances[c % count].base}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Forwarded-For': `10.${(n >> 16) & 255}.${(n >> 8) & 255}.${n & 255}` },
        body: JSON.stringify({ login: `nobody${n}@bench.example`, pass: 'a wrong password' }),
      });
      await response.arrayBuffer();
      if (response.status !== 401) unexpected += 1;
      done += 1;
    }
  };
  await Promise.all(Array.from({ length: clients }, (_, c) => client(c)));
  const cpu = instances.reduce((sum, service, i) => sum + cpuSeconds(service.child.pid) - before[i], 0);
  for (const service of instances) {
    service.child.kill();
    await stopped(service.child);
  }
  const perSignIn = cpu / done;
  console.log(`${count} instance${count > 1 ? 's' : ''}: ${(done / seconds).toFixed(1)} sign-ins/s, ` +
    `${(perSignIn * 1000).toFixed(1)} ms CPU a sign-in = ${(perSignIn / floor).toFixed(2)} × argon2id's ` +
    `(${done} in ${seconds} s, ${clients} clients${unexpected ? `, ${unexpected} not answered 401` : ''})`);
}

let postgres = null;
try {
  console.log(`argon2id: 2 passes, 32 MiB (accounts/secrets.cpp); ${clients} clients for ${seconds} s each`);
  const floor = argon2CpuPerCheck();
  console.log(`argon2id alone: ${(floor * 1000).toFixed(1)} ms CPU a check`);
  postgres = await throwawayPostgres(work);
  for (const count of [1, 2, 3]) await run(count, postgres.url, floor);
} finally {
  postgres?.stop();
  rmSync(work, { recursive: true, force: true });
}
