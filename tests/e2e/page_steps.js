// What the end-to-end tests' page scripts share, put in before each of them: waiting for
// the page to reach a state, as a player would wait for it.
'use strict';

// Resolves once `test()` holds (checked every 50 ms); rejects after `limit` ms.
window.mivoTestUntil = (test, limit) => new Promise((resolve, reject) => {
  const started = Date.now();
  const poll = () => {
    if (test()) return resolve();
    if (Date.now() - started > limit) return reject(new Error('timed out'));
    setTimeout(poll, 50);
  };
  poll();
});
