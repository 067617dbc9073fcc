// Mivo DM Launcher — the page's script. Handlers are attributes in the markup; this
// script defines the functions they call and adds the one start-up listener.
'use strict';

// ---------------------------------------------------------------- window controls

// Each wrapper tests that the launcher's bound function exists, so the page also runs in
// a plain browser (where these controls do nothing). Promises are neither awaited nor read.
function callBound(name) {
  if (typeof window[name] === 'function') {
    Promise.resolve(window[name]()).catch(function () {});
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

// ---------------------------------------------------------------- dialogs

function openModal(id) {
  const modal = document.getElementById(id);
  if (modal) modal.classList.add('is-open');
}

function closeModal(id) {
  const modal = document.getElementById(id);
  if (modal) modal.classList.remove('is-open');
}

function openRegModal() { openModal('modal-reg'); }
function openRecoveryModal() { openModal('modal-recovery'); }
function openOldPlayersInfo() { openModal('modal-info'); }

// ---------------------------------------------------------------- wallpapers

// The pictures live once in the style sheet (custom properties); the table takes their
// data URIs from there.
function pictureData(property) {
  const value = getComputedStyle(document.documentElement).getPropertyValue(property).trim();
  const match = /^url\(\s*(['"]?)(.*)\1\s*\)$/.exec(value);
  return match ? match[2] : '';
}

const WALLPAPERS = [
  { name: 'Больница в восточном Лос-Сантосе', data: pictureData('--picture-a') },
  { name: 'Парковка аэропорта Лос-Сантос', data: pictureData('--picture-b') },
  { name: 'Крыша здания Diamond Casino', data: pictureData('--picture-c') },
  { name: 'Maze Bank Arena', data: pictureData('--picture-d') },
];

let currentWpIdx = 0;
let activeLayer = 1;
let slideInterval = null;

function setLayerPicture(layer, data) {
  layer.style.backgroundImage = 'url("' + data + '")';
}

function initSlideshow() {
  const first = document.getElementById('bg-layer-1');
  if (first) {
    setLayerPicture(first, WALLPAPERS[0].data);
    first.classList.add('active');
  }
  slideInterval = setInterval(nextWallpaper, 15000);
}

function nextWallpaper() {
  currentWpIdx = (currentWpIdx + 1) % WALLPAPERS.length;
  switchWallpaperTo(currentWpIdx);
}

function cycleWallpaper() {
  clearInterval(slideInterval);
  nextWallpaper();
  slideInterval = setInterval(nextWallpaper, 15000);
}

function switchWallpaperTo(idx) {
  currentWpIdx = idx;
  const entry = WALLPAPERS[idx];
  const nextLayer = activeLayer === 1 ? 2 : 1;
  const current = document.getElementById('bg-layer-' + activeLayer);
  const next = document.getElementById('bg-layer-' + nextLayer);
  if (current && next) {
    setLayerPicture(next, entry.data);
    next.classList.add('active');
    current.classList.remove('active');
    activeLayer = nextLayer;
  }
  const label = document.getElementById('watermark-scene-text');
  if (label) {
    label.style.opacity = '0';
    setTimeout(function () {
      label.textContent = entry.name;
      label.style.opacity = '1';
    }, 350);
  }
}

// ---------------------------------------------------------------- sign-in fields

function checkAuthInputs() {
  const email = document.getElementById('auth-email');
  const pass = document.getElementById('auth-pass');
  const button = document.getElementById('btn-login');
  if (!email || !pass || !button) return;
  const ready = email.value.trim() !== '' && pass.value.trim() !== '';
  button.classList.toggle('is-ready', ready);
}

function togglePassVisibility() {
  const pass = document.getElementById('auth-pass');
  if (pass) pass.type = pass.type === 'password' ? 'text' : 'password';
}

// ---------------------------------------------------------------- start

document.addEventListener('DOMContentLoaded', function () {
  initSlideshow();
  checkAuthInputs();
});
