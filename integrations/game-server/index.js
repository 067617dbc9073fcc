// Only players who came through the launcher: when a player connects, the account service
// is asked whether the launcher asked for a join pass for them (POST
// /api/server/join-check with the player's address and name, and this server's key). A
// player without one is kicked with a message, or only logged in "log-only" mode. Settings
// come from settings.json beside this file (see the operator's guide); one line per decision
// goes to the server's console.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');

const MODES = ['enforce', 'log-only'];
const ON_UNAVAILABLE = ['allow', 'deny'];

// The settings, checked: a mistake stops the package at load with the member and the reason.
function readSettings(folder) {
  const file = path.join(folder, 'settings.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  const fail = (member, reason) => { throw new Error(`${file}: ${member}: ${reason}`); };
  let url;
  try {
    url = new URL(settings.serviceUrl);
  } catch (error) {
    fail('serviceUrl', 'not an address');
  }
  const local = ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && local)) {
    fail('serviceUrl', 'https:// (http:// only on this machine): the key goes with every check');
  }
  if (!MODES.includes(settings.mode)) fail('mode', `one of ${MODES.join(', ')}`);
  if (!ON_UNAVAILABLE.includes(settings.onUnavailable)) fail('onUnavailable', `one of ${ON_UNAVAILABLE.join(', ')}`);
  if (typeof settings.launcherName !== 'string' || !settings.launcherName) fail('launcherName', 'a name');
  const timeoutMs = settings.timeoutMs === undefined ? 3000 : settings.timeoutMs;
  if (!Number.isInteger(timeoutMs) || timeoutMs < 100 || timeoutMs > 30000) fail('timeoutMs', 'from 100 to 30000');
  // Optional: the authority the service's certificate is checked against (a private one).
  let ca;
  if (settings.caFile !== undefined) {
    try {
      ca = fs.readFileSync(path.resolve(folder, String(settings.caFile)));
    } catch (error) {
      fail('caFile', `cannot be read (${error.code})`);
    }
  }
  return { ...settings, url, timeoutMs, ca, keyFile: path.resolve(folder, String(settings.keyFile || '')) };
}

// The server's key: the file's first line; the file readable by its owner only.
function readKey(file) {
  const stat = fs.statSync(file);
  if ((stat.mode & 0o077) !== 0) throw new Error(`${file}: others than its owner may read it (chmod 600)`);
  const key = fs.readFileSync(file, 'utf8').split(/\r?\n/)[0].trim();
  if (key.length < 32) throw new Error(`${file}: the key is shorter than 32 characters`);
  return key;
}

// The reasons the account service itself gives for a pass it does not find.
const SERVICE_REFUSALS = ['no-pass', 'expired', 'address', 'disabled', 'limit'];

// The service's answer: { kind: 'pass' | 'refused' | 'unavailable' | 'misconfigured',
// reason, username, address }. Only the service's own JSON counts as its answer: anything
// else (a proxy's 404 or HTML page, a refused key) is a misconfiguration, never "no pass".
function askService(settings, key, address, name) {
  return new Promise((resolve) => {
    const body = JSON.stringify({ address, name });
    const target = new URL('/api/server/join-check', settings.url);
    const transport = target.protocol === 'https:' ? https : http;
    const request = transport.request(target, {
      method: 'POST',
      ...(settings.ca ? { ca: settings.ca } : {}),
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), Authorization: `Bearer ${key}` },
      timeout: settings.timeoutMs,
    }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { if (text.length < 65536) text += chunk; });
      response.on('end', () => {
        let reply = null;
        try { reply = JSON.parse(text); } catch (error) { reply = null; }
        const status = response.statusCode;
        const json = /^application\/json\b/.test(String(response.headers['content-type'] || ''));
        if (status === 200 && json && reply && reply.ok === true && typeof reply.username === 'string' &&
            typeof reply.name === 'string') {
          resolve({ kind: 'pass', username: reply.username, name: reply.name, address: String(reply.address) });
        } else if (json && reply && reply.ok === false && reply.reason === 'key') {
          resolve({ kind: 'misconfigured', reason: 'the account service refused this server\'s key (keyFile, and the service\'s --server-keys-file)' });
        } else if (json && reply && reply.ok === false && SERVICE_REFUSALS.includes(reply.reason) && status >= 400 && status < 500) {
          resolve({ kind: reply.reason === 'limit' ? 'unavailable' : 'refused', reason: reply.reason });
        } else if (status >= 500 && status <= 504) {
          resolve({ kind: 'unavailable', reason: `status ${status}` });
        } else {
          // Not the service's own answer: a proxy that does not route the check (its 404),
          // a web page, another service at that address.
          resolve({ kind: 'misconfigured', reason: `status ${status} that is not the account service's answer (does the proxy route /api/server/join-check? is serviceUrl right?)` });
        }
      });
    });
    request.on('timeout', () => request.destroy(new Error('no answer in time')));
    request.on('error', (error) => resolve({ kind: 'unavailable', reason: error.message }));
    request.end(body);
  });
}

// What happens to the player `name` given the service's answer: { admit, line }.
function decide(settings, answer, name = answer.name) {
  // The pass is for the name the account holds: a player under another name is not its owner.
  if (answer.kind === 'pass' && String(answer.name).toLowerCase() !== String(name).toLowerCase()) {
    return decide(settings, { kind: 'refused', reason: `the pass is for ${JSON.stringify(answer.name)}` });
  }
  if (answer.kind === 'pass') {
    return { admit: true, line: `allowed: a pass of ${answer.username} (address ${answer.address})` };
  }
  if (answer.kind === 'unavailable' || answer.kind === 'misconfigured') {
    const admit = settings.onUnavailable === 'allow';
    const what = answer.kind === 'misconfigured' ? 'MISCONFIGURED, fix it' : 'the account service cannot be asked';
    return { admit, line: `${admit ? 'allowed' : 'kicked'}: ${what} (${answer.reason})` };
  }
  if (settings.mode === 'log-only') return { admit: true, line: `no pass (${answer.reason}), allowed: log-only` };
  return { admit: false, line: `kicked: no pass (${answer.reason})` };
}

// Adds the check to `mp`'s playerJoin; `folder` holds settings.json, `log` takes each line.
function attach(mp, { folder = __dirname, log = (line) => console.log(line) } = {}) {
  const settings = readSettings(folder);
  let key = null;
  let keyProblem = '';
  try {
    key = readKey(settings.keyFile);
  } catch (error) {
    keyProblem = error.message;
    log(`mivo-join-check: ${keyProblem}: every player counts as "service unavailable"`);
  }
  const kickMessage = `Войдите через лаунчер ${settings.launcherName}`;
  const onJoin = async (player) => {
    const name = String(player.name);
    const address = String(player.ip);
    const answer = key ? await askService(settings, key, address, name) : { kind: 'unavailable', reason: keyProblem };
    const decision = decide(settings, answer, name);
    log(`mivo-join-check: ${JSON.stringify(name)} from ${address}: ${decision.line}`);
    if (!decision.admit) player.kick(kickMessage);
    return decision.admit;
  };
  mp.events.add('playerJoin', onJoin);
  return onJoin;
}

module.exports = { attach, readSettings, decide };

// Loaded by the game server (which gives packages the global `mp`): on at once.
if (typeof mp !== 'undefined') attach(mp);  // eslint-disable-line no-undef
