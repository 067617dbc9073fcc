// fetch_probe as the status tests start it: natively, or the Windows build under Wine
// (MIVO_FETCH_RUNNER), which sees this machine's files on its Z: drive.
import { spawn } from 'node:child_process';

export const probe = process.env.MIVO_FETCH_PROBE;
export const runner = process.env.MIVO_FETCH_RUNNER || '';

// A path of this machine as the probe takes it.
export const probePath = (path) => (runner ? `Z:${path.replaceAll('/', '\\')}` : path);

// Runs the probe with `args`: its output (line ends as on Linux) and its standard error.
export function runProbe(args) {
  const command = runner ? [runner, probe] : [probe];
  return new Promise((resolve, reject) => {
    const child = spawn(command[0], [...command.slice(1), ...args]);
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve({ out: out.replace(/\r\n/g, '\n'), err: err.replace(/\r\n/g, '\n') })
      : reject(new Error(`probe exited ${code}: ${err}`))));
  });
}
