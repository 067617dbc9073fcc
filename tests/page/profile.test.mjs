// The page as the operator profile makes it: its names, server card, capacity and slide
// captions, put in when the page was packed. Run on the Mivo DM page and on a second
// profile's (tests/profiles/fork), with screenshots of both screens kept.
import { join } from 'node:path';
import { test, expect, openPage, profile } from './page_fixture.mjs';

const shots = process.env.MIVO_PAGE_TEST_OUTPUT || 'test-results';

test('the sign-in screen and the dashboard carry the profile\'s names, card and capacity', async ({ page, pageErrors }) => {
  await openPage(page);
  await expect(page).toHaveTitle(profile.product);
  const [accountFirst, ...accountRest] = profile.accountName.split(' ');
  await expect(page.locator('.brand-logo-text')).toHaveText(accountFirst);
  await expect(page.locator('.brand-logo-badge')).toHaveText(accountRest.join(' '));
  await expect(page.locator('.watermark-brand')).toHaveText(profile.brand.replace(' ', ''));
  await expect(page.locator('#watermark-scene-text')).toHaveText(profile.pictures.slides[0].caption);
  await expect(page.locator('.banner-text')).toContainText(profile.accountName);
  await page.screenshot({ path: join(shots, `${profile.shortName}-signin.png`) });
  // The slideshow walks the profile's captions.
  for (const slide of profile.pictures.slides.slice(1)) {
    await page.evaluate(() => cycleWallpaper());
    await expect(page.locator('#watermark-scene-text')).toHaveText(slide.caption);
  }
  await page.evaluate(() => showDashboard('Игрок', 'Игрок', ''));
  await expect(page.locator('.server-label')).toHaveText(profile.server.label);
  await expect(page.locator('.server-name')).toHaveText(profile.server.name);
  await expect(page.locator('.server-online-pill')).toHaveText(`— / ${profile.server.capacity} игроков`);
  await expect(page.locator('.dash-status')).toHaveText(`${profile.accountName} Активен`);
  await page.screenshot({ path: join(shots, `${profile.shortName}-dashboard.png`) });
  expect(pageErrors).toEqual([]);
});
