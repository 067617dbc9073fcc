// The operator's links (the profile's site, community, privacy policy and terms): real
// links that the launcher hands to the player's browser (openUrl), never followed inside
// the view; and the support address in the settings.
import { test, expect, openPage, profile } from './page_fixture.mjs';


test('the profile\'s links open through openUrl from the sign-in screen, the consents and the dashboard', async ({ page, pageErrors }) => {
  await page.addInitScript(() => {
    window.__opened = [];
    window.openUrl = (url) => { window.__opened.push(url); return Promise.resolve(null); };
  });
  await openPage(page);
  const start = page.url();
  const community = profile.links.community;
  const signIn = page.locator('#auth-screen nav.profile-links');
  await expect(signIn).toHaveAttribute('aria-label', 'Ссылки');
  await expect(signIn.locator('a')).toHaveText(['Сайт', ...community.map((link) => link.label)]);
  await signIn.locator('a', { hasText: 'Сайт' }).click();
  if (community.length) await signIn.locator('a').last().click();
  // The consents name the documents they are given for.
  await page.locator('.btn-reg').click();
  await page.locator('.consent-link', { hasText: 'Согласие на обработку персональных данных' }).click();
  await page.locator('.consent-link', { hasText: 'Политикой конфиденциальности' }).click();
  // A link is not the box: both stay as they were at load, unticked.
  for (const box of await page.locator('.reg-consent input').all()) await expect(box).not.toBeChecked();
  await page.evaluate(() => { closeModal('modal-reg'); showDashboard('Игрок', 'Игрок', ''); });
  await page.locator('#dashboard-screen nav.profile-links a', { hasText: 'Сайт' }).click();
  expect(await page.evaluate(() => window.__opened)).toEqual([
    profile.links.site, ...(community.length ? [community.at(-1).url] : []),
    profile.links.terms, profile.links.privacy, profile.links.site]);
  expect(page.url()).toBe(start);
  // The support address, as a contact in the settings.
  await page.evaluate(() => openSettingsModal());
  await expect(page.locator('#modal-settings .set-contact')).toHaveText(`Поддержка: ${process.env.MIVO_SUPPORT_EMAIL || profile.support}`);
  expect(pageErrors).toEqual([]);
});
