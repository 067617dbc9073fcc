// The packed page as the launcher shows it, with optional stand-ins for the launcher's
// bound functions that record their calls.
import { test as base, expect } from '@playwright/test';
import { pathToFileURL } from 'node:url';

export const pageFile = process.env.MIVO_PAGE;
if (!pageFile) throw new Error('MIVO_PAGE must name the packed page (build/<preset>/page/launcher.html)');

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

export async function openPage(page, { clock = false } = {}) {
  if (clock) {
    // Paused: time moves only when a test runs the clock on.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(pathToFileURL(pageFile).href);
}

export const calls = (page) => page.evaluate(() => window.__calls);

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
