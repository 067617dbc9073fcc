import { chromium } from '@playwright/test';
import { pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const context = await browser.newContext({ viewport: { width: 1024, height: 661 } });
const page = await context.newPage();
await page.clock.install({ time: 0 }); await page.clock.pauseAt(1000);
await page.goto(pathToFileURL(process.argv[2]).href);
const lum = (r, g, b) => { const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
const pixels = (file) => { const out = execFileSync('convert', [file, '-depth', '8', 'txt:-'], { encoding: 'utf8' }); const map = new Map(); for (const m of out.matchAll(/^(\d+),(\d+): \((\d+),(\d+),(\d+)/gm)) map.set(`${m[1]},${m[2]}`, [+m[3], +m[4], +m[5]]); return map; };
const sel = process.argv[3] || '#wallpaper-col .version-tag';
for (let i = 0; i < 4; i++) {
  if (i) { await page.evaluate((n) => switchWallpaperTo(n), i); }
  await page.clock.runFor(2000);
  const box = await page.locator(sel).first().boundingBox();
  const clip = { x: Math.floor(box.x) - 2, y: Math.floor(box.y) - 2, width: Math.ceil(box.width) + 4, height: Math.ceil(box.height) + 4 };
  await page.screenshot({ path: '/tmp/with.png', clip });
  await page.evaluate((s) => document.querySelectorAll(s).forEach((e) => { e.style.color = 'transparent'; e.querySelectorAll('*').forEach((c) => { c.style.color = 'transparent'; }); }), sel);
  await page.screenshot({ path: '/tmp/without.png', clip });
  await page.evaluate((s) => document.querySelectorAll(s).forEach((e) => { e.style.color = ''; e.querySelectorAll('*').forEach((c) => { c.style.color = ''; }); }), sel);
  const a = pixels('/tmp/with.png'), b = pixels('/tmp/without.png');
  let worst = 0;
  for (const [key, p] of a) { const q = b.get(key); if (Math.abs(p[0]-q[0]) + Math.abs(p[1]-q[1]) + Math.abs(p[2]-q[2]) > 30) {
    const [x, y] = key.split(',').map(Number);
    for (let dx = -1; dx <= 1; dx++) for (let dy = -1; dy <= 1; dy++) { const r = b.get(`${x+dx},${y+dy}`); if (r) worst = Math.max(worst, lum(...r)); } } }
  console.log(i, 'worst background luminance next to the glyphs', worst.toFixed(4));
}
await browser.close();
