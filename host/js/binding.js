// Binding script for one bound function; the host appends the call that names it:
//   (function (name) { ... })("getSettings")
// It runs at the creation of every document, before the page's own script.
(function (name) {
  'use strict';
  // Only the launcher's own top-level document may reach the native side: frames get
  // no bound globals.
  if (window.top !== window) return;
  if (!window._rpc) window._rpc = { nextSeq: 1 };
  window[name] = function () {
    var rpc = window._rpc;
    var id = rpc.nextSeq++;
    var promise = new Promise(function (resolve, reject) {
      rpc[id] = { resolve: resolve, reject: reject };
    });
    var params = Array.prototype.slice.call(arguments);
    window.external.invoke(JSON.stringify({ id: id, method: name, params: params }));
    return promise;
  };
})
