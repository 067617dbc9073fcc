// The Linux view's web-message channel: gives the page the same
// window.chrome.webview.postMessage that WebView2 provides, carried by a WebKit script
// message handler. Top-level document only.
(function () {
  'use strict';
  if (window.top !== window) return;
  var handler = window.webkit.messageHandlers.mivo;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) {
      handler.postMessage(message);
    },
  };
})();
