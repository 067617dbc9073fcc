// The robot check: the account service's proof-of-work challenge, solved in a Web Worker
// while the player fills a form.
'use strict';

// A proof of work of the service's own (no third party, no tracking): the service signs a
// challenge; the page finds a nonce such that SHA-256("<challenge>:<nonce>") starts with
// the challenge's number of zero bits, and sends both with register and send-code.

// The solver, written so that it runs in a Web Worker (its source is this function's) or,
// where no worker can start, on the page in slices. SHA-256 of the challenge's full
// 64-byte blocks is computed once; each nonce then costs one or two blocks.
function proofSolver(scope) {
  const K = new Int32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ]);
  const INITIAL = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
  const W = new Int32Array(64);

  // One 64-byte block of `bytes` at `at` into the state `h`.
  function compress(h, bytes, at) {
    for (let i = 0; i < 16; i += 1) {
      const j = at + 4 * i;
      W[i] = (bytes[j] << 24) | (bytes[j + 1] << 16) | (bytes[j + 2] << 8) | bytes[j + 3];
    }
    for (let i = 16; i < 64; i += 1) {
      const a = W[i - 15];
      const b = W[i - 2];
      const s0 = ((a >>> 7) | (a << 25)) ^ ((a >>> 18) | (a << 14)) ^ (a >>> 3);
      const s1 = ((b >>> 17) | (b << 15)) ^ ((b >>> 19) | (b << 13)) ^ (b >>> 10);
      W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0;
    }
    let a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (let i = 0; i < 64; i += 1) {
      const s1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const t1 = (k + s1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) | 0;
      const s0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const t2 = (s0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
    }
    h[0] = (h[0] + a) | 0; h[1] = (h[1] + b) | 0; h[2] = (h[2] + c) | 0; h[3] = (h[3] + d) | 0;
    h[4] = (h[4] + e) | 0; h[5] = (h[5] + f) | 0; h[6] = (h[6] + g) | 0; h[7] = (h[7] + k) | 0;
  }

  // The first nonce in [start, start + count) that solves `challenge` (ASCII), or -1.
  scope.solveRange = function (challenge, difficulty, start, count) {
    const prefix = new Uint8Array(challenge.length + 1);
    for (let i = 0; i < challenge.length; i += 1) prefix[i] = challenge.charCodeAt(i) & 0x7f;
    prefix[challenge.length] = 0x3a;  // ':'
    const whole = Math.floor(prefix.length / 64) * 64;
    const middle = new Int32Array(INITIAL);
    for (let at = 0; at < whole; at += 64) compress(middle, prefix, at);
    const tail = prefix.length - whole;
    const buffer = new Uint8Array(128);
    buffer.set(prefix.subarray(whole));
    const state = new Int32Array(8);
    for (let nonce = start; nonce < start + count; nonce += 1) {
      const digits = String(nonce);
      let length = tail;
      for (let i = 0; i < digits.length; i += 1) buffer[length++] = digits.charCodeAt(i);
      const bits = (prefix.length + digits.length) * 8;
      buffer[length++] = 0x80;
      const end = length + 8 <= 64 ? 64 : 128;
      buffer.fill(0, length, end - 4);
      buffer[end - 4] = bits >>> 24; buffer[end - 3] = (bits >>> 16) & 255;
      buffer[end - 2] = (bits >>> 8) & 255; buffer[end - 1] = bits & 255;
      state.set(middle);
      compress(state, buffer, 0);
      if (end === 128) compress(state, buffer, 64);
      if (difficulty === 0 || (state[0] >>> (32 - difficulty)) === 0) return nonce;
    }
    return -1;
  };
}

const PROOF_SLICE = 20000;       // nonces per slice when solving on the page itself
// A challenge lives as long as the service says (five minutes): a newer one is taken after
// four fifths of that, and after four minutes at most.
const PROOF_FRESH_MS = 4 * 60000;
const proofs = {};  // per form ('reg', 'rec'): { promise, at, freshFor, generation }, until taken
const latestProof = {};  // per form: the newest proof's number, whose state the badge shows
let proofGeneration = 0;

// Solves in a worker when one can start, else on the page a slice at a time.
function solveProof(challenge, difficulty) {
  return new Promise(function (resolve) {
    try {
      const source = proofSolver.toString() + '\nproofSolver(self);\n' +
        'self.onmessage = function (event) { self.postMessage(self.solveRange(event.data[0], event.data[1], 0, Number.MAX_SAFE_INTEGER)); };';
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      const worker = new Worker(url);
      worker.onmessage = function (event) { worker.terminate(); URL.revokeObjectURL(url); resolve(event.data); };
      worker.onerror = function (event) {
        event.preventDefault();
        worker.terminate();
        URL.revokeObjectURL(url);
        solveOnPage(challenge, difficulty, resolve);
      };
      worker.postMessage([challenge, difficulty]);
    } catch (error) {
      solveOnPage(challenge, difficulty, resolve);
    }
  });
}

function solveOnPage(challenge, difficulty, resolve) {
  const solver = {};
  proofSolver(solver);
  let start = 0;
  (function slice() {
    const found = solver.solveRange(challenge, difficulty, start, PROOF_SLICE);
    if (found >= 0) return resolve(found);
    start += PROOF_SLICE;
    setTimeout(slice, 0);
  })();
}

// The registration form's badge: "проверка…" while solving, ticked when found.
function showRobotCheck(state) {
  const box = document.getElementById('robot-check');
  const status = document.getElementById('robot-status');
  if (!box || !status) return;
  box.checked = state === 'solved';
  status.textContent = state === 'solving' ? 'проверка…' : state === 'solved' ? 'проверка пройдена' : '';
  status.classList.toggle('is-done', state === 'solved');
}

// Starts a new proof for `form`: a challenge from the service, then its solution. The
// promise gives { challenge, nonce }, or null without a challenge (the service unavailable
// or not asking), when the request goes without one as it always has.
function startProof(form) {
  const generation = ++proofGeneration;
  latestProof[form] = generation;
  if (form === 'reg') showRobotCheck('solving');
  const promise = accountCall('challenge', {}).then(async function (result) {
    const reply = result.kind === 'accepted' ? result.reply : null;
    const challenge = reply && typeof reply.challenge === 'string' && /^[\x21-\x7e]{1,200}$/.test(reply.challenge) ? reply.challenge : '';
    const difficulty = reply && Number.isInteger(reply.difficulty) && reply.difficulty >= 0 && reply.difficulty <= 32 ? reply.difficulty : -1;
    const seconds = reply && Number.isFinite(reply.seconds) && reply.seconds > 0 ? reply.seconds : 300;
    if (proofs[form] && proofs[form].generation === generation) {
      proofs[form].freshFor = Math.min(PROOF_FRESH_MS, seconds * 800);
    }
    const proof = challenge && difficulty >= 0
      ? { challenge: challenge, nonce: String(await solveProof(challenge, difficulty)) } : null;
    if (form === 'reg' && latestProof[form] === generation) showRobotCheck(proof ? 'solved' : 'none');
    return proof;
  });
  proofs[form] = { promise: promise, at: Date.now(), freshFor: PROOF_FRESH_MS, generation: generation };
  return promise;
}

function proofIsFresh(form) {
  return Boolean(proofs[form]) && Date.now() - proofs[form].at < proofs[form].freshFor;
}

// When a form that needs a proof opens (or after a try used one): found before the player
// presses the button, usually.
function keepProofReady(form) {
  if (!proofIsFresh(form)) startProof(form);
}

// The proof to send now (waited for if still being found); it is used up by the request.
async function takeProof(form) {
  const promise = proofIsFresh(form) ? proofs[form].promise : startProof(form);
  delete proofs[form];
  return promise;
}

function withProof(body, proof) {
  return proof ? Object.assign({}, body, { challenge: proof.challenge, nonce: proof.nonce }) : body;
}
