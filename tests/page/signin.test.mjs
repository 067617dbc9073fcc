// The sign-in screen's behaviour: the slideshow on a controlled clock, the fields.
import { test, expect, openPage, profile, typeSignIn } from './page_fixture.mjs';

// The profile's slides' captions, in its order.
const NAMES = profile.pictures.slides.map((slide) => slide.caption);

// Which table entry each layer shows, and which layer is active.
async function slides(page) {
  return page.evaluate(() => {
    const entryOf = (layer) => {
      const url = layer.style.backgroundImage || getComputedStyle(layer).backgroundImage;
      return WALLPAPERS.findIndex((entry) => url.includes(entry.data.slice(-60)));
    };
    const one = document.getElementById('bg-layer-1');
    const two = document.getElementById('bg-layer-2');
    const active = one.classList.contains('active') ? one : two;
    return {
      shown: entryOf(active),
      activeLayer: one.classList.contains('active') ? 1 : 2,
      bothActive: one.classList.contains('active') && two.classList.contains('active'),
      label: document.getElementById('watermark-scene-text').textContent,
      index: currentWpIdx,
    };
  });
}

test('picture A and its label are on screen before any script step', async ({ page, pageErrors }) => {
  await openPage(page, { clock: true });
  const state = await slides(page);
  expect(state).toMatchObject({ shown: 0, activeLayer: 1, bothActive: false, label: NAMES[0], index: 0 });
  expect(await page.evaluate(() => WALLPAPERS.map((entry) => entry.name))).toEqual(NAMES);
  expect(await page.evaluate(() => WALLPAPERS.every((entry) => /^data:image\/(jpeg|png);base64,/.test(entry.data)))).toBe(true);
  // Picture B also serves elsewhere (the dashboard's hero) from the same single copy.
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--picture-b').includes(WALLPAPERS[1].data))).toBe(true);
  expect(pageErrors).toEqual([]);
});

test('the pictures change every 15 s in table order, the label 350 ms into each change', async ({ page }) => {
  await openPage(page, { clock: true });
  let now = 0;  // ms since the rotation started
  const runTo = async (time) => { await page.clock.runFor(time - now); now = time; };
  for (let step = 1; step <= 4; step++) {
    await runTo(15000 * step - 100);
    expect((await slides(page)).shown).toBe((step - 1) % NAMES.length);
    await runTo(15000 * step);
    const switched = await slides(page);
    expect(switched.shown).toBe(step % NAMES.length);
    expect(switched.bothActive).toBe(false);
    expect(switched.label).toBe(NAMES[(step - 1) % NAMES.length]);  // still fading out
    expect(await page.locator('#watermark-scene-text').evaluate((el) => el.style.opacity)).toBe('0');
    await runTo(15000 * step + 349);
    expect((await slides(page)).label).toBe(NAMES[(step - 1) % NAMES.length]);
    await runTo(15000 * step + 350);
    expect((await slides(page)).label).toBe(NAMES[step % NAMES.length]);
    expect(await page.locator('#watermark-scene-text').evaluate((el) => el.style.opacity)).toBe('1');
  }
});

test('a watermark click switches at once and restarts the period', async ({ page }) => {
  await openPage(page, { clock: true });
  await page.clock.runFor(10000);
  await page.locator('.bottom-watermark').click();
  expect((await slides(page)).shown).toBe(1);
  await page.clock.runFor(14000);  // the old period would have switched at 15 s
  expect((await slides(page)).shown).toBe(1);
  await page.clock.runFor(1500);
  expect((await slides(page)).shown).toBe(2);
});

test('two watermark clicks 100 ms apart move two entries and the label names the last', async ({ page }) => {
  await openPage(page, { clock: true });
  await page.locator('.bottom-watermark').click();
  await page.clock.runFor(100);
  await page.locator('.bottom-watermark').click();
  await page.clock.runFor(1000);
  expect(await slides(page)).toMatchObject({ shown: 2, label: NAMES[2], index: 2 });
});

test('the sign-in button looks ready only while both trimmed fields hold text', async ({ page, pageErrors }) => {
  await openPage(page);
  const login = page.locator('#btn-login');
  const background = () => login.evaluate((el) => getComputedStyle(el).backgroundColor);
  // An empty form: idle, and said to be unavailable (pressing it sends nothing).
  await expect(login).not.toHaveClass(/is-ready/);
  await expect(login).toHaveAttribute('aria-disabled', 'true');
  expect(await background()).toBe('rgb(32, 32, 36)');
  await typeSignIn(page);
  await expect(login).toHaveClass(/is-ready/);
  await expect(login).toHaveAttribute('aria-disabled', 'false');
  await expect.poll(background).toBe('rgb(229, 25, 55)');  // after its 0.22 s transition
  await page.locator('#auth-email').fill('   ');
  await expect(login).not.toHaveClass(/is-ready/);
  await expect.poll(background).toBe('rgb(32, 32, 36)');
  await page.locator('#auth-email').fill(' x ');
  await expect(login).toHaveClass(/is-ready/);
  await page.locator('#auth-pass').fill('');
  await expect(login).not.toHaveClass(/is-ready/);
  await expect(login).not.toHaveAttribute('disabled', /.*/);  // never disabled: a press does nothing
  await page.locator('#auth-pass').fill('p');
  await expect(login).toHaveClass(/is-ready/);
  expect(pageErrors).toEqual([]);
});

test('the password toggle shows and masks the password', async ({ page }) => {
  await openPage(page);
  const pass = page.locator('#auth-pass');
  await pass.fill('correct horse');
  await expect(pass).toHaveAttribute('type', 'password');
  await page.locator('.toggle-pass-btn').click();
  await expect(pass).toHaveAttribute('type', 'text');
  expect(await pass.inputValue()).toBe('correct horse');
  await page.locator('.toggle-pass-btn').click();
  await expect(pass).toHaveAttribute('type', 'password');
});

test('each check box toggles itself and nothing else', async ({ page }) => {
  await openPage(page);
  const remember = page.locator('#chk-remember');
  const stranger = page.locator('#chk-stranger');
  expect([await remember.isChecked(), await stranger.isChecked()]).toEqual([true, false]);
  await page.getByText('Чужой компьютер').click();
  expect([await remember.isChecked(), await stranger.isChecked()]).toEqual([true, true]);
  await page.getByText('Запомнить меня').click();
  expect([await remember.isChecked(), await stranger.isChecked()]).toEqual([false, true]);
  const drawn = () => page.locator('#chk-stranger + .custom-check').evaluate((el) => getComputedStyle(el).backgroundColor);
  await expect.poll(drawn).toBe('rgb(229, 25, 55)');
  await expect(page.locator('#btn-login')).not.toHaveClass(/is-ready/);  // the boxes touch no field
});
