// Time to the first answer when the account service's main address is silent (takes the
// connection, never answers, as a blocked host does) and a mirror answers, against the
// mirror's own time plus the stagger (2 s): what a player behind a block waits for the
// first request of a start. Through the platform's real client (fetch_probe, libcurl).
//   node bench/mirror_stagger.mjs [RUNS=7]
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { join } from 'node:path';

const runs = Number(process.argv[2] || 7);
const probe = join(process.cwd(), 'build/linux/tests/status/fetch_probe');
const stagger = 2000;

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
const held = [];
const silent = await listen(createServer((socket) => { held.push(socket); socket.on('error', () => {}); }));
const body = '{"ok":true}';
const mirror = await listen(createServer((socket) => {
  socket.on('data', () => socket.end(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`));
  socket.on('error', () => {});
}));

// The probe's own measure of one request (its "ms" line), in a child of its own so that
// this process's event loop serves the two addresses meanwhile.
function timed(urls) {
  return new Promise((resolve) => {
    const child = spawn(probe, ['/dev/null', 'post', urls, '/api/auth/login', Buffer.from('{}').toString('hex')]);
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('exit', () => resolve(Number(/^ms (\d+)$/m.exec(out)[1])));
  });
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const direct = [];
const behindSilence = [];
for (let run = 0; run < runs; run += 1) {
  direct.push(await timed(`http://127.0.0.1:${mirror}`));
  behindSilence.push(await timed(`http://127.0.0.1:${silent},http://127.0.0.1:${mirror}`));
}
for (const socket of held) socket.destroy();
const expected = stagger + median(direct);
const over = median(behindSilence) - expected;
console.log(`the mirror alone: median ${median(direct)} ms (${direct.join(', ')})`);
console.log(`behind a silent main address: median ${median(behindSilence)} ms (${behindSilence.join(', ')})`);
console.log(`against the stagger plus the mirror's own time (${expected} ms): ${over >= 0 ? '+' : ''}${over} ms`);
process.exit(0);
