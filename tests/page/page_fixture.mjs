// The packed page as the launcher shows it, with optional stand-ins for the launcher's
// bound functions that record their calls.
import { test as base, expect } from '@playwright/test';
import { pathToFileURL } from 'node:url';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const pageFile = process.env.MIVO_PAGE;
if (!pageFile) throw new Error('MIVO_PAGE must name the packed page (build/<preset>/page/launcher.html)');
// The operator profile the page was packed with: its names, pictures and capacity.
if (!process.env.MIVO_PROFILE_JSON) throw new Error('MIVO_PROFILE_JSON must name the profile the page was packed with');
export const profile = JSON.parse(readFileSync(process.env.MIVO_PROFILE_JSON, 'utf8'));

export const test = base.extend({
  // Errors thrown by the page's own script fail the test.
  pageErrors: async ({ page }, use) => {
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await use(errors);
    expect(errors).toEqual([]);
  },
});

// Records calls of the launcher's bound functions as [name, argument count].
export async function bindRecorders(page, names) {
  await page.addInitScript((bound) => {
    window.__calls = [];
    for (const name of bound) {
      window[name] = (...args) => {
        window.__calls.push([name, args.length]);
        return Promise.resolve(null);
      };
    }
  }, names);
}

// The shipped page with its one address, the account service's (a build setting that the
// page asks directly when no launcher carries its requests), pointed at `base` on this
// machine: the tests' own service, whatever address the build gives its players.
export function pageWithAccountService(base) {
  const text = readFileSync(pageFile, 'utf8');
  const shipped = `'${process.env.MIVO_ACCOUNT_URL}/api/auth/'`;
  if (text.split(shipped).length !== 2) throw new Error(`the page does not hold ${shipped} exactly once`);
  const file = join(mkdtempSync(join(tmpdir(), 'mivo-page-')), 'launcher.html');
  writeFileSync(file, text.replace(shipped, `'${base}/api/auth/'`));
  return file;
}

// `file`: the page to open, the shipped one unless a test says otherwise.
export async function openPage(page, { clock = false, file = pageFile } = {}) {
  if (clock) {
    // Paused: time moves only when a test runs the clock on.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(pathToFileURL(file).href);
}

export const calls = (page) => page.evaluate(() => window.__calls);

// Types an address and a password into the sign-in form, as a player does (it starts empty).
export async function typeSignIn(page, email = 'ivan@mivo.example', pass = 'password1') {
  await page.locator('#auth-email').fill(email);
  await page.locator('#auth-pass').fill(pass);
}

// Fills the open registration form as a player would, both consents given.
export async function fillRegistration(page, { email = 'ivan@mivo.example', username = 'Ivan', pass = 'password1',
  birth = '2001-02-03', gender = 'male' } = {}) {
  await page.locator('#l-reg-email').fill(email);
  await page.locator('#l-reg-user').fill(username);
  await page.locator('#l-reg-pass').fill(pass);
  await page.locator('#l-reg-pass2').fill(pass);
  await page.locator('#l-reg-birth').fill(birth);
  await page.locator('#l-reg-gender').selectOption(gender);
  for (const box of await page.locator('.reg-consent input').all()) await box.check();
}
export { expect };
