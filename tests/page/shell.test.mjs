// The page's frame: layout, window controls, the drag region and the dialogs.
import { test, expect, bindRecorders, openPage, calls } from './page_fixture.mjs';

const box = (page, selector) => page.locator(selector).first().boundingBox();
const style = (page, selector, property) =>
  page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);

test('the sign-in screen is laid out as the player sees it', async ({ page, pageErrors }) => {
  await openPage(page);
  expect(await box(page, 'body')).toEqual({ x: 0, y: 0, width: 1024, height: 661 });
  expect(await box(page, '.auth-left-col')).toEqual({ x: 0, y: 0, width: 342, height: 661 });
  expect(await box(page, '.auth-right-col')).toEqual({ x: 342, y: 0, width: 682, height: 661 });
  expect(await box(page, '.titlebar-drag-region')).toEqual({ x: 0, y: 0, width: 1024, height: 38 });

  const zIndex = async (selector) => Number(await style(page, selector, 'zIndex'));
  expect(await zIndex('.titlebar-drag-region')).toBe(50);
  expect(await zIndex('.auth-left-col')).toBe(60);
  for (const selector of ['.floating-banner', '.top-right-group', '.bottom-watermark']) {
    expect(await zIndex(selector)).toBe(70);
  }

  const group = await box(page, '.top-right-group');
  expect(group.y).toBe(16);
  expect(group.x + group.width).toBe(1024 - 22);
  const banner = await box(page, '.floating-banner');
  expect([banner.x, banner.y]).toEqual([342 + 26, 26]);
  const watermark = await box(page, '.bottom-watermark');
  expect(watermark.x + watermark.width).toBeCloseTo(1024 - 28, 0);
  expect(watermark.y + watermark.height).toBeCloseTo(661 - 22, 0);

  for (const selector of ['.win-btn']) expect(await box(page, selector)).toMatchObject({ width: 24, height: 24 });
  expect((await box(page, '.input-box')).height).toBe(46);
  expect((await box(page, '#btn-login')).height).toBe(48);
  expect((await box(page, '.btn-reg')).height).toBe(48);
  expect((await box(page, '#btn-login')).width).toBe(342 - 60);

  expect(await style(page, 'body', 'backgroundColor')).toBe('rgb(13, 13, 13)');
  expect(await style(page, '.auth-left-col', 'backgroundColor')).toBe('rgb(22, 22, 22)');
  expect(await style(page, '.input-box', 'backgroundColor')).toBe('rgb(27, 27, 27)');
  expect(await style(page, '.brand-logo-badge', 'backgroundColor')).toBe('rgb(229, 25, 55)');
  expect(await style(page, '.watermark-dm', 'color')).toBe('rgb(229, 25, 55)');
  expect(await page.locator('#auth-email').inputValue()).toBe('');
  expect(await page.locator('.version-tag').first().textContent()).toBe(`v. ${process.env.MIVO_VERSION}`);
  await expect(page.locator('#dashboard-screen')).toBeHidden();
  expect(pageErrors).toEqual([]);
});

test('the window buttons call the launcher and a plain browser raises nothing', async ({ page, pageErrors }) => {
  await bindRecorders(page, ['minimizeWindow', 'toggleMaximize', 'closeWindow', 'dragWindow']);
  await openPage(page);
  await page.getByTitle('Свернуть').first().click();
  await page.getByTitle('Развернуть').first().click();
  await page.getByTitle('Закрыть').first().click();
  expect(await calls(page)).toEqual([['minimizeWindow', 0], ['toggleMaximize', 0], ['closeWindow', 0]]);

  const plain = await page.context().newPage();
  const errors = [];
  plain.on('pageerror', (error) => errors.push(error.message));
  await openPage(plain);
  await plain.getByTitle('Свернуть').first().click();
  await plain.getByTitle('Развернуть').first().click();
  await plain.getByTitle('Закрыть').first().click();
  await plain.mouse.move(600, 20);
  await plain.mouse.down();
  await plain.mouse.up();
  await plain.mouse.dblclick(600, 20);
  expect(errors).toEqual([]);
  expect(pageErrors).toEqual([]);
});

test('the drag region moves the window, the left column and the buttons do not', async ({ page }) => {
  await bindRecorders(page, ['dragWindow', 'toggleMaximize']);
  await openPage(page);
  const pressAt = async (x, y) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
  };
  await pressAt(600, 20);        // right column, top 38 px, away from banner and buttons
  await pressAt(150, 20);        // over the left column (z-index 60): not the drag region
  await pressAt(900, 200);       // below the drag region
  const close = await box(page, '.win-btn--close');
  await pressAt(close.x + 12, close.y + 12);  // a window button (above the region)
  expect((await calls(page)).filter(([name]) => name === 'dragWindow')).toEqual([['dragWindow', 0]]);

  await page.evaluate(() => { window.__calls.length = 0; });
  await page.mouse.dblclick(600, 20);
  expect((await calls(page)).filter(([name]) => name === 'toggleMaximize')).toEqual([['toggleMaximize', 0]]);
  // winDrag itself ignores presses on buttons and inside dialog cards.
  await page.evaluate(() => {
    window.__calls.length = 0;
    winDrag({ target: document.querySelector('.win-btn') });
    winDrag({ target: document.querySelector('.modal-card .modal-title') });
    winDrag({ target: document.querySelector('.titlebar-drag-region') });
  });
  expect(await calls(page)).toEqual([['dragWindow', 0]]);
});

test('dialogs cover the view and close only through their own controls', async ({ page, pageErrors }) => {
  await bindRecorders(page, ['dragWindow']);
  await openPage(page);
  const openers = [
    ['.floating-banner', '#modal-info'],
    ['.btn-reg', '#modal-reg'],
    ['.recovery-link', '#modal-recovery'],
  ];
  for (const [opener, dialog] of openers) {
    await page.locator(opener).click();
    await expect(page.locator(dialog)).toBeVisible();
    expect(await box(page, dialog)).toEqual({ x: 0, y: 0, width: 1024, height: 661 });
    expect(Number(await style(page, dialog, 'zIndex'))).toBe(100);
    await page.mouse.click(8, 650);            // the backdrop, outside the card
    await page.keyboard.press('Escape');
    await page.mouse.move(600, 20);            // the drag region lies under the backdrop
    await page.mouse.down();
    await page.mouse.up();
    await expect(page.locator(dialog)).toBeVisible();
    await page.locator(`${dialog} .modal-close`).click();
    await expect(page.locator(dialog)).toBeHidden();
  }
  expect(await calls(page)).toEqual([]);

  // Re-opening an open dialog changes nothing: its pop-in does not run again.
  await page.evaluate(() => openModal('modal-info'));
  // Its pop-in over (on a busy machine it may take longer than its 0.26 s).
  await page.waitForFunction(() => document.querySelector('#modal-info .modal-card').getAnimations().length === 0);
  const running = await page.evaluate(() => {
    openModal('modal-info');
    return document.querySelector('#modal-info .modal-card').getAnimations().length;
  });
  expect(running).toBe(0);
  await page.evaluate(() => { closeModal('modal-info'); closeModal('modal-info'); openModal('no-such'); });
  await expect(page.locator('#modal-info')).toBeHidden();
  expect(pageErrors).toEqual([]);
});
