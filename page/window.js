// The window: its buttons and drag region, the operator's links, and the page scaled to
// a window larger than itself. Handlers are attributes in the markup; the page's scripts
// define the functions they call (joined into one script when the page is packed, in the
// order index.html lists them).
'use strict';

// Each wrapper tests that the launcher's bound function exists, so the page also runs in
// a plain browser (where these controls do nothing). Promises are neither awaited nor read.
function callBound(name, ...args) {
  if (typeof window[name] === 'function') {
    Promise.resolve(window[name](...args)).catch(function () {});
  }
}

function winMin() { callBound('minimizeWindow'); }
function winMax() { callBound('toggleMaximize'); }
function winClose() { callBound('closeWindow'); }

function winDrag(event) {
  const target = event && event.target;
  if (target && target.closest && target.closest('button, .modal-card')) return;
  callBound('dragWindow');
}

// The operator's links: in the launcher the player's own browser opens them (openUrl); in a
// plain browser, the link itself.
function openLink(link) {
  if (typeof window.openUrl !== 'function') return true;
  callBound('openUrl', link.href);
  return false;
}

const PAGE_WIDTH = 1024;
const PAGE_HEIGHT = 661;

// A window larger than the page (maximised) shows the page scaled uniformly to fit and
// centred, the rest in the page's own black; at the page's size nothing changes. Dialogs
// scale with it: the scaled body is their containing block.
function fitPageToWindow() {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const body = document.body;
  if (width < PAGE_WIDTH || height < PAGE_HEIGHT || (width === PAGE_WIDTH && height === PAGE_HEIGHT)) {
    body.style.transform = '';
    return;
  }
  const scale = Math.min(width / PAGE_WIDTH, height / PAGE_HEIGHT);
  const x = (width - PAGE_WIDTH * scale) / 2;
  const y = (height - PAGE_HEIGHT * scale) / 2;
  body.style.transformOrigin = '0 0';
  body.style.transform = 'translate(' + x + 'px, ' + y + 'px) scale(' + scale + ')';
}
