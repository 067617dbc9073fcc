// The page packer's refusals and its pictures: JPEG and PNG taken by what the file holds,
// and a page over its budget refused with its largest pictures named.
import { test, expect } from '@playwright/test';
import { mkdtempSync, readFileSync, writeFileSync, copyFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { pack, kPageBudgetBytes } from '../../tools/pack_page.mjs';

const shipped = join(import.meta.dirname, '..', '..', 'page', 'pictures');
// A 1x1 PNG.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

// Packs the profile in process.env.MIVO_PROFILE_JSON with its pictures replaced by `files`
// (name -> bytes, or a shipped picture's name to copy), slides and hero named by `names`.
function packWith(files, names) {
  const folder = mkdtempSync(join(tmpdir(), 'mivo-pack-'));
  try {
    for (const [name, bytes] of Object.entries(files)) {
      if (typeof bytes === 'string') copyFileSync(join(shipped, bytes), join(folder, name));
      else writeFileSync(join(folder, name), bytes);
    }
    const profile = JSON.parse(readFileSync(process.env.MIVO_PROFILE_JSON, 'utf8'));
    profile.pictures.folder = folder;
    profile.pictures.slides.forEach((slide, i) => { slide.file = names[i]; });
    profile.pictures.hero = names[4];
    writeFileSync(join(folder, 'profile.json'), JSON.stringify(profile));
    return pack({ supportEmail: 'help@players.example', accountUrl: 'https://id.players.example', version: '1.2.3',
      profileFile: join(folder, 'profile.json') });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('PNG pictures are taken beside JPEG ones, each by what it holds', () => {
  const html = packWith({ 'a.png': png, 'b.jpg': 'arena.jpg', 'c.jpeg': 'casino.jpg', 'hero.png': png },
    ['a.png', 'b.jpg', 'c.jpeg', 'a.png', 'hero.png']);
  expect(html.match(/data:image\/png;base64,/g)).toHaveLength(3);
  expect(html.match(/data:image\/jpeg;base64,/g)).toHaveLength(2);
  expect(() => packWith({ 'a.png': 'arena.jpg' }, ['a.png', 'a.png', 'a.png', 'a.png', 'a.png']))
    .toThrow(/a\.png is not a PNG picture/);
  expect(() => packWith({ 'a.jpg': png }, ['a.jpg', 'a.jpg', 'a.jpg', 'a.jpg', 'a.jpg']))
    .toThrow(/a\.jpg is not a JPEG picture/);
});

test('a page over its budget is refused, its largest pictures named', () => {
  // What a camera gives: pictures of several hundred KB each (random bytes do not shrink).
  const big = (size) => Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), randomBytes(size)]);
  const files = { 'one.jpg': big(400000), 'two.jpg': big(300000), 'small.jpg': 'arena.jpg', 'hero.jpg': big(200000) };
  expect(() => packWith(files, ['one.jpg', 'two.jpg', 'small.jpg', 'small.jpg', 'hero.jpg']))
    .toThrow(new RegExp(`over its budget of ${(kPageBudgetBytes / 1e6).toFixed(2)} MB; the largest pictures: ` +
      'one\\.jpg \\(0\\.53 MB in the page\\), two\\.jpg \\(0\\.40 MB in the page\\), hero\\.jpg'));
});
