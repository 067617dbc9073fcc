// The page packer: turns page/ (index.html, style.css, the scripts index.html lists, the profile's pictures) into the
// one self-contained document the launcher shows, and the C++ source that holds it.
//
//   node tools/pack_page.mjs --html OUT.html --cpp OUT.cpp
//        --support-email ADDRESS --account-url URL --version X.Y.Z
//        [--profile PROFILE.json] [--test-script FILE[,FILE...]]
//
// --profile: the operator profile as the build checked it (generated/profile.json; default
// profile/mivo-dm.json): its names, server card, capacity, pictures and their captions are
// put in at build time. --test-script adds a script after the page's own, for test builds
// of the launcher only.
//
// The document: UTF-8, CRLF line ends, the style sheet inlined in the head and the script
// at the end of the body, every picture a "data:image/jpeg;base64," (or image/png) URI
// stored once (in the style sheet's custom properties), the build settings filled in. A
// document over kPageBudgetBytes is refused, naming the largest pictures.

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'page');

function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  for (const required of ['html', 'cpp', 'support-email', 'account-url', 'version']) {
    if (!out[required]) throw new Error(`--${required} is required`);
  }
  return out;
}

function replaceOnce(text, search, replacement, what) {
  const at = text.indexOf(search);
  if (at < 0 || text.indexOf(search, at + search.length) >= 0) {
    throw new Error(`expected exactly one ${what}`);
  }
  return text.slice(0, at) + replacement + text.slice(at + search.length);
}

const defaultProfile = join(pageDir, '..', 'profile', 'mivo-dm.json');

// WebView2's NavigateToString refuses documents of about 1.5 MB (and a big document slows
// every start): the page keeps far below.
export const kPageBudgetBytes = 1000000;

// A picture's data URI, by what the file holds (its name must say the same).
const pictureKinds = [
  { type: 'image/jpeg', names: /\.jpe?g$/, magic: [0xff, 0xd8, 0xff] },
  { type: 'image/png', names: /\.png$/, magic: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
];
function pictureUri(file) {
  const bytes = readFileSync(file);
  const kind = pictureKinds.find((candidate) => candidate.names.test(file));
  if (!kind || !kind.magic.every((byte, i) => bytes[i] === byte)) {
    throw new Error(`${file} is not a ${kind ? kind.type.slice(6).toUpperCase() : 'JPEG or PNG'} picture`);
  }
  return `data:${kind.type};base64,${bytes.toString('base64')}`;
}

const megabytes = (bytes) => `${(bytes / 1000000).toFixed(2)} MB`;

// The page's texts from the profile, each as the markup and the script may hold it: the
// build has checked them (no quotes, backslashes or markup characters); an apostrophe is
// escaped for the script's single-quoted strings.
function profileTexts(profile) {
  const [accountFirst, ...accountRest] = profile.accountName.split(' ');
  const [brandFirst, ...brandRest] = profile.brand.split(' ');
  const texts = {
    PRODUCT: profile.product,
    BRAND: profile.brand,
    BRAND_FIRST: brandFirst,
    BRAND_REST: brandRest.join(' '),
    ACCOUNT_NAME: profile.accountName,
    ACCOUNT_FIRST: accountFirst,
    ACCOUNT_REST: accountRest.join(' '),
    SERVER_NAME: profile.server.name,
    SERVER_LABEL: profile.server.label,
    CAPACITY: String(profile.server.capacity),
  };
  profile.pictures.slides.forEach((slide, i) => { texts[`SLIDE_${i + 1}`] = slide.caption; });
  texts.PRIVACY_URL = profile.links.privacy;
  texts.TERMS_URL = profile.links.terms;
  for (const [name, value] of Object.entries(texts)) {
    if (/["\\<>\n\r]/.test(value) || (!name.endsWith('_URL') && value.includes('&'))) {
      throw new Error(`profile text ${name} holds a character the page cannot take`);
    }
  }
  // The site and the community links, as the sign-in screen and the dashboard show them.
  const links = [{ label: 'Сайт', url: profile.links.site }, ...profile.links.community];
  texts.LINKS = '<nav class="profile-links" aria-label="Ссылки">' + links.map((link) => {
    if (!/^https:\/\/[^\s"'<>\\]+$/.test(link.url)) throw new Error(`profile link ${link.url} is not an https:// address`);
    return `<a href="${link.url.replaceAll('&', '&amp;')}" target="_blank" rel="noopener" onclick="return openLink(this)">${link.label}</a>`;
  }).join('') + '</nav>';
  return texts;
}

export function pack({ supportEmail, accountUrl, version, testScript, profileFile = defaultProfile }) {
  const profile = JSON.parse(readFileSync(profileFile, 'utf8'));
  const picturesDir = resolve(dirname(profileFile), profile.pictures.folder);
  let html = readFileSync(join(pageDir, 'index.html'), 'utf8');
  let css = readFileSync(join(pageDir, 'style.css'), 'utf8');
  // The page's scripts, one file per concern, joined in the order index.html lists them
  // into the one script the packed page carries.
  const scriptTag = /<script src="([a-z_]+\.js)"><\/script>\r?\n?/g;
  const scripts = Array.from(html.matchAll(scriptTag), (match) => match[1]);
  if (!scripts.length) throw new Error('index.html lists no script');
  let js = scripts.map((file) => readFileSync(join(pageDir, file), 'utf8').trimEnd()).join('\n\n');

  // The four slides and the dashboard's picture, as the profile names them.
  const pictureOf = { a: 0, b: 1, c: 2, d: 3 };
  const pictureSizes = [];
  css = css.replace(/--picture-([a-d]|hero): url\("pictures\/[a-z0-9_-]+\.jpg"\)/g, (match, which) => {
    const file = which === 'hero' ? profile.pictures.hero : profile.pictures.slides[pictureOf[which]].file;
    const uri = pictureUri(join(picturesDir, file));
    pictureSizes.push({ file, bytes: uri.length });
    return `--picture-${which}: url("${uri}")`;
  });
  if (/url\((?!"data:)/.test(css)) throw new Error('style.css refers to a file that is not a profile picture');
  const texts = profileTexts(profile);
  for (const [name, value] of Object.entries(texts)) {
    js = js.replaceAll(`{{${name}}}`, value.replaceAll("'", "\\'"));
    html = html.replaceAll(`{{${name}}}`, name.endsWith('_URL') ? value.replaceAll('&', '&amp;') : value);
  }

  // Text inserted as-is into markup and script: keep to characters that need no escaping.
  if (!/^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$/.test(supportEmail)) throw new Error('bad support e-mail');
  // The main address, then mirrors: the page's own requests (a browser without the
  // launcher) go to the main one; the launcher tries them all.
  const accountUrls = accountUrl.split(',');
  if (!accountUrls.every((url) => /^https?:\/\/[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(url))) throw new Error('bad account URL');
  accountUrl = accountUrls[0];
  if (!/^[0-9]+\.[0-9]+\.[0-9]+$/.test(version)) throw new Error('bad version');
  const settings = (text) => text.replaceAll('{{SUPPORT_EMAIL}}', supportEmail).replaceAll('{{ACCOUNT_URL}}', accountUrl)
    .replaceAll('{{VERSION}}', version);

  html = replaceOnce(html, '<link rel="stylesheet" href="style.css">', `<style>\n${css.trimEnd()}\n</style>`, 'style sheet link');
  let first = true;
  html = html.replace(scriptTag, () => {
    if (!first) return '';
    first = false;
    return `<script>\n${js.trimEnd()}\n</script>\n`;
  });
  if (/<script src=/.test(html)) throw new Error('a script tag the packer does not take is left in the page');
  if (testScript) html = replaceOnce(html, '</body>', `<script>\n${testScript.trimEnd()}\n</script>\n</body>`, 'body end');
  html = settings(html);
  if (html.includes('{{')) throw new Error('an unknown {{setting}} is left in the page');
  html = html.replace(/\r?\n/g, '\r\n');
  const size = Buffer.byteLength(html, 'utf8');
  if (size > kPageBudgetBytes) {
    const largest = pictureSizes.sort((a, b) => b.bytes - a.bytes).slice(0, 3)
      .map((picture) => `${picture.file} (${megabytes(picture.bytes)} in the page)`).join(', ');
    throw new Error(`the page would be ${megabytes(size)}, over its budget of ${megabytes(kPageBudgetBytes)}; ` +
      `the largest pictures: ${largest}. Make them smaller: about 1024 px wide, JPEG at quality 80 or so, ` +
      'a few dozen KB each');
  }
  return html;
}

// The document as a byte array in a C++ source (a string literal this long is beyond
// some compilers; an array of numbers is not).
export function cppSource(bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) lines.push(Array.from(bytes.subarray(i, i + 24)).join(','));
  return `// Generated by tools/pack_page.mjs from page/; do not edit.\n#include <string_view>\n\n` +
    `namespace mivo::host {\n\nstatic const unsigned char kPageBytes[${bytes.length}] = {\n${lines.join(',\n')}\n};\n` +
    `extern const std::string_view kPageText(reinterpret_cast<const char*>(kPageBytes), ${bytes.length});\n\n}  // namespace mivo::host\n`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = options(process.argv.slice(2));
  // One file, or several separated by commas (a test's shared steps, then its own).
  const testScript = args['test-script']
    ? args['test-script'].split(',').map((file) => readFileSync(file, 'utf8').trimEnd()).join('\n\n')
    : undefined;
  const html = Buffer.from(pack({ supportEmail: args['support-email'], accountUrl: args['account-url'], version: args.version, testScript,
    profileFile: args.profile || defaultProfile }), 'utf8');
  for (const file of [args.html, args.cpp]) mkdirSync(dirname(file), { recursive: true });
  writeFileSync(args.html, html);
  writeFileSync(args.cpp, cppSource(html));
}
