// Sign-ins per second and their 99th percentile for mivo-accounts, with 50 clients at once,
// on SQLite and on a throwaway PostgreSQL (started here as the postgres user, stopped at
// the end). Each sign-in is a full argon2id check (an address with no account: the same
// work as a wrong password), from a client address of its own (X-Forwarded-For), so that
// the abuse limits do not answer first.
//   node bench/accounts_signin.mjs [SECONDS=15] [CLIENTS=50]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, startAccounts, throwawayPostgres } from '../tests/accounts/accounts_support.mjs';

const seconds = Number(process.argv[2] || 15);
const clients = Number(process.argv[3] || 50);
const binary = join(process.cwd(), 'build/linux/accounts/mivo-accounts');
const work = mkdtempSync(join(tmpdir(), 'mivo-bench-accounts-'));

async function run(name, database) {
  const { base, child } = await startAccounts(binary, `127.0.0.1:${await freePort()}`,
    ['--database', database, '--secret-file', join(work, 'bench.secret'), '--client-address-header', 'X-Forwarded-For']);
  const times = [];
  let refused = 0;
  let next = 0;
  const end = Date.now() + seconds * 1000;
  const client = async () => {
    while (Date.now() < end) {
      const n = next++;
      const started = process.hrtime.bigint();
      const response = await fetch(`${base}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Forwarded-For': `10.${(n >> 16) & 255}.${(n >> 8) & 255}.${n & 255}` },
        body: JSON.stringify({ login: `nobody${n}@bench.example`, pass: 'a wrong password' }),
      });
      await response.arrayBuffer();
      if (response.status !== 401) refused += 1;
      times.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
  };
  await Promise.all(Array.from({ length: clients }, client));
  child.kill();
  times.sort((a, b) => a - b);
  const p = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(0);
  console.log(`${name}: ${(times.length / seconds).toFixed(1)} sign-ins/s, median ${p(0.5)} ms, 99th percentile ${p(0.99)} ms` +
    ` (${times.length} in ${seconds} s, ${clients} clients${refused ? `, ${refused} not refused as expected` : ''})` +
    `; ${((100 * times.length) / seconds / ceiling).toFixed(0)} % of argon2id alone`);
}

let postgres = null;
let ceiling = 0;  // argon2id checks a second with nothing around them
try {
  console.log(`argon2id: 2 passes, 32 MiB (accounts/secrets.cpp); ${clients} clients for ${seconds} s each`);
  // The ceiling: argon2id alone, one thread per core.
  const floor = String(execFileSync(join(process.cwd(), 'build/linux/bench/argon2_floor'), [String(Math.min(seconds, 10))]));
  process.stdout.write(floor);
  ceiling = Number(/([\d.]+) checks\/s/.exec(floor)[1]);
  await run('SQLite', join(work, 'bench.db'));
  postgres = await throwawayPostgres(work);
  await run('PostgreSQL', postgres.url);
} finally {
  postgres?.stop();
  rmSync(work, { recursive: true, force: true });
}
