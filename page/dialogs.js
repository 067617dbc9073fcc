// The dialogs: opening and closing them, the focus that follows them, the page behind
// them made inert, and the keyboard.
'use strict';

// What had the focus when each dialog opened: it gets the focus back when it closes. Kept
// after the close too, for a dialog opened from inside one that has closed.
const modalOpeners = new Map();
let busyControl = null;  // the control whose request runs now (whileBusy)

function isShown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// The dialog's controls that Tab reaches, in tab order (document order): links too, never
// what is taken out of the order (tabindex -1, such as the robot check's box), and of a
// radio group only the one Tab lands on (the checked one, else the first).
function focusableIn(container) {
  const selector = 'a[href], input:not([type=hidden]), button, select, textarea, [tabindex]';
  const radioGroups = new Set();
  return Array.from(container.querySelectorAll(selector)).filter((element) => {
    if (element.disabled || element.tabIndex < 0 || !isShown(element)) return false;
    if (element.type !== 'radio' || !element.name) return true;
    if (radioGroups.has(element.name)) return false;
    const group = Array.from(container.querySelectorAll('input[type=radio]'))
      .filter((radio) => radio.name === element.name && !radio.disabled && isShown(radio));
    const landing = group.find((radio) => radio.checked) || group[0];
    if (landing !== element) return false;
    radioGroups.add(element.name);
    return true;
  });
}

// While a dialog is open, everything else on the page is inert: out of the keyboard's and
// a screen reader's reach. The dialog on top is the one that stays live.
function updateInertness() {
  const modal = topModal();
  for (const element of document.body.children) {
    element.inert = Boolean(modal) && element !== modal;
  }
}

// What a dialog opened now gives the focus back to: the focused control; while a control's
// request runs (the control disabled, the browser has moved the focus to the page), that
// control; for a control inside a dialog that has closed, what opened that dialog.
function openerOf(focused) {
  let opener = focused && focused !== document.body ? focused : busyControl;
  for (let hops = 0; opener && hops < 4; hops += 1) {
    const dialog = opener.closest ? opener.closest('.modal-backdrop') : null;
    if (!dialog || dialog.classList.contains('is-open')) break;
    opener = modalOpeners.get(dialog.id) || null;
  }
  return opener;
}

function openModal(id) {
  const modal = document.getElementById(id);
  if (!modal) return;
  if (!modal.classList.contains('is-open')) modalOpeners.set(id, openerOf(document.activeElement));
  modal.classList.add('is-open');
  updateInertness();
  // Its first field (the code step: its first box), else its primary button.
  const controls = focusableIn(modal);
  const first = controls.find((element) => element.matches('input:not([type=checkbox])')) ||
    controls.find((element) => element.classList.contains('modal-primary')) || controls[0];
  if (first) first.focus();
}

function closeModal(id) {
  const modal = document.getElementById(id);
  if (!modal) return;
  // The focus in the dialog, or lost to the page while one of its controls was busy.
  const active = document.activeElement;
  const hadFocus = modal.contains(active) || !active || active === document.body;
  modal.classList.remove('is-open');
  updateInertness();
  const opener = modalOpeners.get(id);
  if (hadFocus && opener && opener.focus && document.contains(opener) && isShown(opener)) opener.focus();
}

// The dialog on top, if any: the last open one in the document.
function topModal() {
  const open = document.querySelectorAll('.modal-backdrop.is-open');
  return open.length ? open[open.length - 1] : null;
}

// The keyboard: Tab stays inside an open dialog; Enter signs in from the sign-in fields
// and performs a dialog's primary button from its fields; Enter or Space presses the
// controls that are not buttons by nature. Escape closes nothing: typed input is never
// lost to a stray key.
function handleKeyboard(event) {
  const target = event.target;
  const modal = topModal();
  if (event.key === 'Tab' && modal) {
    const controls = focusableIn(modal);
    if (!controls.length) return;
    const first = controls[0];
    const last = controls[controls.length - 1];
    if (!modal.contains(target)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && target === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && target === last) {
      event.preventDefault();
      first.focus();
    }
    return;
  }
  if ((event.key === 'Enter' || event.key === ' ') && target.getAttribute &&
      target.getAttribute('role') === 'button') {
    event.preventDefault();
    target.click();
    return;
  }
  if (event.key !== 'Enter' || !target.matches || !target.matches('input:not([type=checkbox])')) return;
  if (!modal && (target.id === 'auth-email' || target.id === 'auth-pass')) {
    event.preventDefault();
    doAuthLogin();
    return;
  }
  if (modal && modal.contains(target) && !target.form) {
    // Fields of a form submit it themselves; the others press their dialog's primary button.
    const primary = Array.from(modal.querySelectorAll('.modal-primary')).find(isShown);
    if (primary) {
      event.preventDefault();
      primary.click();
    }
  }
}

function openRegModal() {
  openModal('modal-reg');
  keepProofReady('reg');
}
function openRecoveryModal() {
  // The address the player typed (or signed in with last on this PC) starts the reset;
  // nothing else is ever put there for them.
  const recovery = document.getElementById('rec-email-input');
  if (recovery && recovery.value.trim() === '') recovery.value = fieldValue('auth-email').trim();
  openModal('modal-recovery');
  if (document.getElementById('rec-step-1').style.display !== 'none') keepProofReady('rec');
}
function openOldPlayersInfo() { openModal('modal-info'); }
