// The operator's news on the dashboard, from the feed the launcher fetched (mivoNews) or
// kept (getNews): Atom and RSS read by the view's own XML parser, only text shown, hostile
// feeds refused without a trace, the newest items first, a mark on the unseen ones.
import { join } from 'node:path';
import { mkdirSync } from 'node:fs';
import { test, expect, openPage } from './page_fixture.mjs';

const shots = join(process.env.MIVO_PAGE_TEST_OUTPUT || 'test-results', 'screenshots');
mkdirSync(shots, { recursive: true });

const atom = `<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Новости</title>
 <entry><id>tag:mivo,2026:1</id><title>Старое обновление</title><updated>2026-12-01T10:00:00Z</updated>
  <link href="https://news.example/old"/><summary>Давно было.</summary></entry>
 <entry><id>tag:mivo,2026:2</id><title type="html">Зимний &lt;b&gt;ивент&lt;/b&gt; &amp; призы</title><updated>2026-12-17T10:00:00Z</updated>
  <link rel="alternate" href="https://news.example/winter"/><summary type="html">&lt;p&gt;Снег &lt;img src=x onerror="window.__ran=1"&gt;в Лос-Сантосе&lt;/p&gt;</summary></entry>
 <entry><id>tag:mivo,2026:3</id><title>Без ссылки</title><updated>2026-12-10T10:00:00Z</updated>
  <link href="javascript:window.__ran=1"/></entry>
</feed>`;
const rss = `<?xml version="1.0"?><rss version="2.0"><channel><title>Mivo</title>
 <item><title><![CDATA[<script>window.__ran=1</script>Патч 1.2]]></title><link>https://news.example/patch</link>
  <guid>patch-12</guid><pubDate>Wed, 16 Dec 2026 12:00:00 GMT</pubDate>
  <description>&lt;p&gt;Исправили &lt;a href="https://x.example"&gt;баги&lt;/a&gt; и ${'очень '.repeat(60)}многое.&lt;/p&gt;</description></item>
 <item><title>Турнир</title><link>https://news.example/cup</link><pubDate>Fri, 18 Dec 2026 09:00:00 GMT</pubDate></item>
</channel></rss>`;
const laughs = `<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;"><!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">]>
<rss version="2.0"><channel><item><title>&lol4;</title></item></channel></rss>`;
const external = `<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><rss><channel><item><title>&x;</title></item></channel></rss>`;

async function dashboard(page, kept = null, seen = []) {
  await page.addInitScript(([feed, ids]) => {
    window.__calls = [];
    for (const name of ['openUrl', 'keepNews', 'saveNewsSeen']) {
      window[name] = (...args) => { window.__calls.push([name, ...args]); return Promise.resolve(true); };
    }
    window.getNews = () => Promise.resolve(JSON.stringify({ enabled: true, feed, seen: ids }));
  }, [kept, seen]);
  await openPage(page);
  await page.evaluate(() => showDashboard('Иван', 'Иван'));
}

const shown = (page) => page.locator('#news-list .news-item').evaluateAll((items) => items.map((item) => ({
  title: item.querySelector('.news-title').textContent,
  link: item.querySelector('a.news-title') ? item.querySelector('a.news-title').getAttribute('href') : null,
  meta: item.querySelector('.news-meta').textContent,
  summary: item.querySelector('.news-summary') ? item.querySelector('.news-summary').textContent : null,
})));
const calls = (page) => page.evaluate(() => window.__calls);

test.use({ timezoneId: 'Europe/Moscow', locale: 'ru-RU' });

test('Atom and RSS show as text, newest first; links only to the web', async ({ page, pageErrors }) => {
  await dashboard(page);
  await expect(page.locator('#news-panel')).toBeHidden();
  await page.evaluate((text) => mivoNews(text), atom);
  expect(await shown(page)).toEqual([
    { title: 'Зимний <b>ивент</b> & призы', link: 'https://news.example/winter', meta: 'новое17 декабря', summary: 'Снег в Лос-Сантосе' },
    { title: 'Без ссылки', link: null, meta: 'новое10 декабря', summary: null },
    { title: 'Старое обновление', link: 'https://news.example/old', meta: 'новое1 декабря', summary: 'Давно было.' },
  ]);
  expect(await calls(page)).toEqual([
    ['saveNewsSeen', JSON.stringify(['tag:mivo,2026:2', 'tag:mivo,2026:3', 'tag:mivo,2026:1'])], ['keepNews']]);
  await page.evaluate((text) => mivoNews(text), rss);
  const items = await shown(page);
  expect(items.map((item) => item.title)).toEqual(['Турнир', '<script>window.__ran=1</script>Патч 1.2']);
  expect(items[1].summary.length).toBeLessThanOrEqual(160);
  expect(items[1].summary).toMatch(/^Исправили баги и очень/);
  // Nothing from a feed became markup or ran.
  expect(await page.evaluate(() => [window.__ran, document.querySelectorAll('#news-list script, #news-list img, #news-list b, #news-list p a').length]))
    .toEqual([undefined, 0]);
  await page.screenshot({ path: join(shots, 'dashboard-news.png') });
  // A link opens in the player's browser through the launcher.
  await page.locator('#news-list a.news-title').first().click();
  expect((await calls(page)).at(-1)).toEqual(['openUrl', 'https://news.example/cup']);
});

test('hostile or broken feeds are refused and the news shown stay', async ({ page, pageErrors }) => {
  await dashboard(page);
  await page.evaluate((text) => mivoNews(text), rss);
  const before = await shown(page);
  const cases = [
    ['a billion laughs', laughs],
    ['an external entity', external],
    ['malformed', '<rss><channel><item><title>open'],
    ['not a feed', '<html><body><p>502 Bad Gateway</p></body></html>'],
    ['too large', `<rss version="2.0"><channel><item><title>big</title><description>${'x'.repeat(600 * 1024)}</description></item></channel></rss>`],
    ['empty', ''],
  ];
  for (const [name, text] of cases) {
    const took = await page.evaluate((feed) => { const start = performance.now(); mivoNews(feed); return performance.now() - start; }, text);
    expect(await shown(page), name).toEqual(before);
    expect(took, name).toBeLessThan(2000);
  }
  expect((await calls(page)).filter(([name]) => name === 'keepNews')).toHaveLength(1);  // the good one only
});

test('the kept copy shows at once at load, with the seen items unmarked', async ({ page, pageErrors }) => {
  await dashboard(page, atom, ['tag:mivo,2026:2']);
  await expect(page.locator('#news-panel')).toBeVisible();
  expect((await shown(page)).map((item) => item.meta)).toEqual(['17 декабря', 'новое10 декабря', 'новое1 декабря']);
  // Kept already: not kept again.
  expect((await calls(page)).map(([name]) => name)).toEqual(['saveNewsSeen']);
});
