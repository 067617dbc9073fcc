// The packed document itself: its form and its size budget.
import { test, expect } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { kPageBudgetBytes } from '../../tools/pack_page.mjs';

const file = process.env.MIVO_PAGE;
const bytes = readFileSync(file);
const text = bytes.toString('utf8');
// The operator profile the page was packed with (the build's checked copy).
const profile = JSON.parse(readFileSync(process.env.MIVO_PROFILE_JSON, 'utf8'));

test('the page stays within its size budget', () => {
  // WebView2's NavigateToString refuses pages of about 1.5 MB; the budget keeps far below.
  expect(kPageBudgetBytes).toBeLessThanOrEqual(1000000);
  expect(bytes.length).toBeLessThanOrEqual(kPageBudgetBytes);
});

test('one self-contained UTF-8 document with CRLF line ends', () => {
  expect(Buffer.from(text, 'utf8').equals(bytes)).toBe(true);
  expect(text.startsWith('<!DOCTYPE html>\r\n<html lang="ru">')).toBe(true);
  expect(text).not.toMatch(/[^\r]\n/);
  expect(text.match(/<style>/g)).toHaveLength(1);
  expect(text.match(/<script>/g)).toHaveLength(1);
  expect(text.indexOf('<style>')).toBeLessThan(text.indexOf('</head>'));
  expect(text.lastIndexOf('</script>')).toBeGreaterThan(text.lastIndexOf('<div'));
  expect(text).toContain(`<title>${profile.product}</title>`);
  expect(text).toContain('<meta charset="utf-8">');
});

test('nothing is loaded from anywhere else; the only links are the profile\'s, opened outside', () => {
  expect(text).not.toMatch(/\bsrc\s*=/i);
  // Each link is an anchor the player's browser opens (openUrl), to one of the profile's.
  const links = [profile.links.site, ...profile.links.community.map((link) => link.url), profile.links.privacy, profile.links.terms];
  const anchors = [...text.matchAll(/<a [^>]*href="([^"]*)"[^>]*>/g)];
  expect(anchors.length).toBeGreaterThan(0);
  for (const [anchor, address] of anchors) {
    expect(links).toContain(address.replaceAll('&amp;', '&'));
    expect(anchor).toContain('onclick="return openLink(this)"');
  }
  expect(text.match(/\bhref\s*=/gi).length).toBe(anchors.length);
  const css = text.slice(text.indexOf('<style>'), text.indexOf('</style>'));
  for (const [, target] of css.matchAll(/url\(\s*["']?([^"')]{0,40})/g)) {
    expect(target).toMatch(/^data:image\/(jpeg|png);base64,/);
  }
  // The one address in the page: the account service (a build setting).
  const addresses = [...text.matchAll(/https?:\/\/[^\s'"<>)]*/g)].map((m) => m[0])
    .filter((address) => address !== 'http://www.w3.org/2000/svg' && !links.includes(address.replaceAll('&amp;', '&')));
  expect(addresses).toEqual([`${process.env.MIVO_ACCOUNT_URL}/api/auth/`]);
  expect(text).not.toContain('{{');
});

test('each picture is stored once: four locations and the dashboard\'s own hero', () => {
  const pictures = [...text.matchAll(/data:image\/(?:jpeg|png);base64,([A-Za-z0-9+/=]+)/g)].map((m) => m[1]);
  expect(pictures).toHaveLength(5);
  expect(new Set(pictures).size).toBe(5);
  // JPEG's frame header (PNG's IHDR) holds the picture's size: the hero is drawn at its
  // display size.
  const sizes = pictures.map((data) => {
    const bytes = Buffer.from(data, 'base64');
    if (bytes[0] === 0x89) return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
    for (let i = 2; i + 9 < bytes.length;) {
      const marker = bytes[i + 1];
      const length = bytes.readUInt16BE(i + 2);
      if (marker === 0xC0 || marker === 0xC2) return [bytes.readUInt16BE(i + 7), bytes.readUInt16BE(i + 5)];
      i += 2 + length;
    }
    return null;
  });
  expect(sizes).toContainEqual([1024, 597]);
});
