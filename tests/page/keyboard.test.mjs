// The page as a keyboard user meets it: focus that follows the dialogs, Tab kept inside
// an open dialog, Enter that does what the field's form means, and every control
// reachable; then the page in a window larger than itself.
import { test, expect, fillRegistration, openPage, typeSignIn } from './page_fixture.mjs';

// The account service answers every request with {"ok":true}, after `delay` ms; requests
// are counted.
async function answeringService(page, delay = 0) {
  await page.addInitScript((wait) => {
    window.__posts = [];
    window.fetch = (url, options) => {
      window.__posts.push([String(url), options && options.body]);
      return new Promise((resolve) => setTimeout(() => resolve(new Response('{"ok":true}', { status: 200 })), wait));
    };
  }, delay);
}

// The requests sent, but for the robot check's challenges (asked for as a form opens).
const posts = (page) => page.evaluate(() => window.__posts.filter(([url]) => !url.endsWith('/challenge')));
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element ? (element.id || element.className || element.tagName) : null;
});

test('Enter signs in; the code dialog takes the digits; closing it gives the focus back', async ({ page }) => {
  await answeringService(page);
  await openPage(page);
  await typeSignIn(page);
  await page.locator('#auth-pass').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect(await posts(page)).toHaveLength(1);
  // The first box has the focus: typed digits land, Enter never reaches ВОЙТИ again.
  await expect(page.locator('.l-pin').first()).toBeFocused();
  await page.keyboard.type('12');
  await expect(page.locator('.l-pin').nth(0)).toHaveValue('1');
  await expect(page.locator('.l-pin').nth(1)).toHaveValue('2');
  // Escape closes nothing; out through its own control, the focus is back where it was.
  await page.keyboard.press('Escape');
  await expect(page.locator('#modal-pin')).toBeVisible();
  await page.locator('.pin-cancel').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-pin')).toBeHidden();
  await expect(page.locator('#auth-pass')).toBeFocused();

  // Enter in a box confirms the code (the dialog's primary button), never signs in again.
  await page.keyboard.press('Enter');
  await expect(page.locator('.l-pin').first()).toBeFocused();
  await page.keyboard.type('123456');
  await page.keyboard.press('Enter');
  await expect.poll(async () => (await posts(page)).map(([url]) => url.replace(/^.*\/api/, ''))).toEqual(
    ['/auth/login', '/auth/login', '/auth/verify-code']);
});

// A control pressed from the keyboard is disabled while its request runs, and the browser
// moves the focus off it; the dialog that opens at the end still gives the focus back to it
// (or, when it lived in a dialog that has closed, to what opened that one).
test('a dialog opened at the end of a busy control\'s request gives the focus back when it closes', async ({ page }) => {
  await answeringService(page, 300);
  const flows = [
    { name: 'sign-in', back: '#btn-login', steps: async () => {
      await typeSignIn(page);
      await page.locator('#btn-login').focus();
      await page.keyboard.press('Enter');
    } },
    { name: 'registration', back: '.btn-reg', steps: async () => {
      await page.locator('.btn-reg').focus();
      await page.keyboard.press('Enter');
      await fillRegistration(page);
      await page.locator('.reg-submit').focus();
      await page.keyboard.press('Enter');
    } },
  ];
  for (const flow of flows) {
    await openPage(page);
    await flow.steps();
    await expect(page.locator('#modal-pin'), flow.name).toBeVisible();
    await page.locator('.pin-cancel').focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('#modal-pin'), flow.name).toBeHidden();
    await expect(page.locator(flow.back), flow.name).toBeFocused();
  }
  // Recovery: the pressed button goes with its step; the focus goes on to the code's field,
  // and after the new password, back to what opened the dialog.
  await openPage(page);
  page.on('dialog', (dialog) => dialog.accept());
  await page.locator('.recovery-link').focus();
  await page.keyboard.press('Enter');
  await page.locator('#rec-email-input').fill('ivan@mivo.example');
  await page.locator('#rec-step-1 .modal-primary').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#rec-code-input')).toBeFocused();
  await page.keyboard.type('123456');
  await page.locator('#rec-pass-input').fill('new password');
  await page.locator('#rec-step-2 .modal-primary').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-recovery')).toBeHidden();
  await expect(page.locator('.recovery-link')).toBeFocused();
});

test('Enter in the e-mail field signs in as ВОЙТИ does', async ({ page }) => {
  await answeringService(page);
  await openPage(page);
  await typeSignIn(page);
  await page.locator('#auth-email').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-pin')).toBeVisible();
  expect((await posts(page))[0][0]).toMatch(/\/api\/auth\/login$/);
});

test('Tab and Shift+Tab stay inside an open dialog', async ({ page }) => {
  await openPage(page);
  await page.locator('.recovery-link').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-recovery')).toBeVisible();
  await expect(page.locator('#rec-email-input')).toBeFocused();
  const seen = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    seen.push(await focused(page));
    expect(await page.evaluate(() => document.getElementById('modal-recovery').contains(document.activeElement))).toBe(true);
  }
  expect(seen.slice(0, 3)).toEqual(['modal-primary', 'modal-close', 'rec-email-input']);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  expect(await page.evaluate(() => document.getElementById('modal-recovery').contains(document.activeElement))).toBe(true);
});

// Every dialog, whatever it holds (links, a box Tab never reaches, a radio group): a full
// round of Tab and of Shift+Tab from its first control never leaves it.
test('Tab and Shift+Tab go round every dialog and never leave it', async ({ page }) => {
  await openPage(page);
  const dialogs = await page.evaluate(() => Array.from(document.querySelectorAll('.modal-backdrop'), (modal) => modal.id));
  expect(dialogs).toContain('modal-reg');
  for (const id of dialogs) {
    await page.evaluate((dialog) => openModal(dialog), id);
    // More presses than the dialog has elements: every control comes round at least once.
    const presses = await page.evaluate((dialog) => document.getElementById(dialog).querySelectorAll('*').length, id);
    for (const key of ['Tab', 'Shift+Tab']) {
      const reached = new Set();
      for (let i = 0; i < Math.min(presses, 60); i++) {
        await page.keyboard.press(key);
        const where = await page.evaluate((dialog) => {
          const active = document.activeElement;
          return document.getElementById(dialog).contains(active) ? active.outerHTML.slice(0, 60) : null;
        }, id);
        expect(where, `${id}: ${key} ${i + 1} left the dialog`).not.toBeNull();
        reached.add(where);
      }
      expect(reached.size, `${id}: ${key} went round`).toBeGreaterThan(1);
    }
    await page.evaluate((dialog) => closeModal(dialog), id);
  }
});

test('Enter in a dialog field performs its primary button', async ({ page }) => {
  await answeringService(page);
  await openPage(page);
  await page.locator('.recovery-link').focus();
  await page.keyboard.press('Space');
  await expect(page.locator('#rec-email-input')).toBeFocused();
  await page.keyboard.type('ivan@mivo.example');
  await page.keyboard.press('Enter');
  await expect(page.locator('#rec-step-2')).toBeVisible();
  expect((await posts(page))[0][0]).toMatch(/\/api\/auth\/send-code$/);
});

test('check boxes, the banner and every dialog\'s ✕ work from the keyboard with a focus ring', async ({ page }) => {
  await openPage(page);
  const remember = page.locator('#chk-remember');
  await remember.focus();
  await expect(remember).toBeChecked();
  await page.keyboard.press('Space');
  await expect(remember).not.toBeChecked();
  expect(await page.locator('#chk-remember + .custom-check').evaluate((box) => getComputedStyle(box).outlineStyle)).toBe('solid');
  await page.locator('#chk-stranger').focus();
  await page.keyboard.press('Space');
  await expect(page.locator('#chk-stranger')).toBeChecked();

  const banner = page.locator('.floating-banner');
  await banner.focus();
  expect(await banner.evaluate((element) => getComputedStyle(element).outlineStyle)).toBe('solid');
  await page.keyboard.press('Enter');
  await expect(page.locator('#modal-info')).toBeVisible();
  await expect(page.locator('#modal-info .info-ok')).toBeFocused();
  await page.locator('#modal-info .modal-close').focus();
  await page.keyboard.press('Space');
  await expect(page.locator('#modal-info')).toBeHidden();
  await expect(banner).toBeFocused();

  for (const [opener, modal] of [['.btn-reg', '#modal-reg'], ['.recovery-link', '#modal-recovery']]) {
    await page.locator(opener).focus();
    await page.keyboard.press('Enter');
    await expect(page.locator(modal)).toBeVisible();
    await page.locator(modal + ' .modal-close').focus();
    await page.keyboard.press('Enter');
    await expect(page.locator(modal)).toBeHidden();
    await expect(page.locator(opener)).toBeFocused();
  }
});

test('a click shows no focus ring and changes nothing for the mouse', async ({ page }) => {
  await openPage(page);
  await page.locator('.floating-banner').click();
  await expect(page.locator('#modal-info')).toBeVisible();
  await page.locator('#modal-info .modal-close').click();
  expect(await page.locator('.floating-banner').evaluate((element) => getComputedStyle(element).outlineStyle)).toBe('none');
  await page.locator('.check-label').first().click();
  await expect(page.locator('#chk-remember')).not.toBeChecked();
});

for (const [width, height] of [[1024, 661], [1600, 860], [1920, 1080]]) {
  test(`at ${width} x ${height} the page fills the window, centred, and still works`, async ({ page }) => {
    await page.setViewportSize({ width, height });
    await page.addInitScript(() => {
      window.__calls = [];
      for (const name of ['dragWindow', 'toggleMaximize', 'minimizeWindow', 'closeWindow']) {
        window[name] = () => { window.__calls.push(name); return Promise.resolve(null); };
      }
    });
    await openPage(page);
    const scale = Math.min(width / 1024, height / 661);
    const box = await page.locator('body').boundingBox();
    expect(box.width).toBeCloseTo(1024 * scale, 0);
    expect(box.height).toBeCloseTo(661 * scale, 0);
    expect(box.x).toBeCloseTo((width - 1024 * scale) / 2, 0);
    expect(box.y).toBeCloseTo((height - 661 * scale) / 2, 0);

    // The window buttons and the drag region, where they are drawn now.
    await page.getByTitle('Развернуть').first().click();
    // The right column's top strip, away from the banner and the buttons (600, 20 on the page).
    await page.mouse.move(box.x + 600 * scale, box.y + 20 * scale);
    await page.mouse.down();
    await page.mouse.up();
    expect(await page.evaluate(() => window.__calls)).toEqual(['toggleMaximize', 'dragWindow']);

    // A dialog is centred on the page, inside it.
    await page.locator('.floating-banner').click();
    const card = await page.locator('#modal-info .modal-card').boundingBox();
    expect(card.x + card.width / 2).toBeCloseTo(width / 2, 0);
    expect(card.y + card.height / 2).toBeCloseTo(height / 2, 0);
    await page.locator('#modal-info .info-ok').click();
    await expect(page.locator('#modal-info')).toBeHidden();
  });
}
