// The bridge's page-side scripts, run for real in a JavaScript engine: the messages they
// post and how the native side's answer scripts settle their promises.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const probe = process.env.MIVO_BRIDGE_PROBE;
assert.ok(probe, 'MIVO_BRIDGE_PROBE must name the bridge_probe executable');

const names = ['echo', 'ping', 'getText', 'fail'];
const scripts = JSON.parse(execFileSync(probe, ['scripts', ...names], { encoding: 'utf8' }));

// The native side's answers to a batch of call messages.
function answer(messages) {
  const out = execFileSync(probe, ['answer'], { input: messages.join('\n') + '\n', encoding: 'utf8' });
  return out.trim().split('\n').map((line) => JSON.parse(line));
}

// A fresh document: runs the creation scripts as the view would. `frame` makes it a
// child frame (window.top is another window).
function newDocument({ frame = false } = {}) {
  const posted = [];
  const context = vm.createContext({ JSON, Promise, Array });
  vm.runInContext('var window = this;', context);
  context.chrome = { webview: { postMessage: (message) => posted.push(message) } };
  context.top = frame ? {} : context;
  vm.runInContext(scripts.shim, context);
  for (const binding of scripts.bindings) vm.runInContext(binding, context);
  return { context, posted, run: (code) => vm.runInContext(code, context) };
}

function settle(doc) {
  for (const script of answer(doc.posted)) {
    if (script !== null) doc.run(script);
  }
}

test('a call posts the exact call message and numbers calls per document', () => {
  const doc = newDocument();
  doc.run('echo("hi", 2); ping(undefined, function () {}, null); getText();');
  assert.deepEqual(doc.posted, [
    '{"id":1,"method":"echo","params":["hi",2]}',
    '{"id":2,"method":"ping","params":[null,null,null]}',
    '{"id":3,"method":"getText","params":[]}',
  ]);
  assert.equal(doc.run('window._rpc.nextSeq'), 4);

  const reloaded = newDocument();
  reloaded.run('ping()');
  assert.deepEqual(reloaded.posted, ['{"id":1,"method":"ping","params":[]}']);
});

test('answer scripts settle the promises with values or error texts', async () => {
  const doc = newDocument();
  const results = doc.run(`[
    echo("x<y"), getText(), ping(), fail(), ping("extra"), echo(5), echo(null)
  ].map((p) => p.then((v) => ({ ok: v }), (e) => ({ error: e })))`);
  settle(doc);
  // Values made in the page's context: compared by content.
  assert.deepEqual(JSON.parse(JSON.stringify(await Promise.all(results))), [
    { ok: 'x<y' },
    { ok: '<b>&\u2028' },
    { ok: null },
    { error: 'no luck' },
    { error: 'function arguments mismatch' },
    { error: 'cannot decode argument 1 of echo: expected a string, got a number' },
    { ok: '' },
  ]);
  // Answered calls leave their registry member set to undefined.
  assert.equal(doc.run('1 in window._rpc && window._rpc[1] === undefined'), true);
});

test('a promise stays pending until its answer arrives', async () => {
  const doc = newDocument();
  let settled = false;
  doc.run('ping()').then(() => { settled = true; });
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, false);
  settle(doc);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, true);
});

test('child frames get no bound globals', () => {
  const frame = newDocument({ frame: true });
  assert.equal(frame.run('typeof window.echo'), 'undefined');
  assert.equal(frame.run('typeof window._rpc'), 'undefined');
});
