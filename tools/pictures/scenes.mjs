// The four location pictures of the sign-in screen, drawn as SVG by code: a night city in
// the page's dark, crimson-accented mood. Deterministic: the same drawing every run.

export const WIDTH = 682;

// A small seeded generator, so windows, stars and cars stay where they are between runs.
function random(start) {
  let state = start >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

const defs = `
  <filter id="glow" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="6"/></filter>
  <filter id="softglow" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="14"/></filter>
  <filter id="haze" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="30"/></filter>
  <linearGradient id="shade" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#000" stop-opacity="0.35"/><stop offset="0.35" stop-color="#000" stop-opacity="0"/>
    <stop offset="0.7" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.75"/>
  </linearGradient>`;

function sky(id, stops) {
  return `<linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1">${stops
    .map(([offset, colour]) => `<stop offset="${offset}" stop-color="${colour}"/>`)
    .join('')}</linearGradient>`;
}

function stars(rand, count, maxY) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const r = rand() < 0.9 ? 0.7 : 1.3;
    out += `<circle cx="${(rand() * WIDTH).toFixed(1)}" cy="${(rand() * maxY).toFixed(1)}" r="${r}" fill="#fff" opacity="${(0.3 + rand() * 0.6).toFixed(2)}"/>`;
  }
  return out;
}

// A block of lit windows over a rectangle.
function windows(rand, x, y, w, h, { cell = 10, size = [5, 6], lit = 0.45, colours = ['#ffd9a0', '#ffe9c4', '#9fd3ff'] } = {}) {
  let out = '';
  for (let wy = y + 6; wy + size[1] < y + h - 4; wy += cell + 2) {
    for (let wx = x + 5; wx + size[0] < x + w - 3; wx += cell) {
      if (rand() < lit) {
        const colour = colours[Math.floor(rand() * colours.length)];
        out += `<rect x="${wx.toFixed(1)}" y="${wy.toFixed(1)}" width="${size[0]}" height="${size[1]}" fill="${colour}" opacity="${(0.55 + rand() * 0.45).toFixed(2)}"/>`;
      }
    }
  }
  return out;
}

// A distant skyline of towers with a few lit windows.
function skyline(rand, baseY, { minH = 60, maxH = 240, colour = '#0c0b12', lit = 0.25 } = {}) {
  let out = '';
  let x = -10;
  while (x < WIDTH + 10) {
    const w = 26 + rand() * 54;
    const h = minH + rand() * (maxH - minH);
    out += `<rect x="${x.toFixed(1)}" y="${(baseY - h).toFixed(1)}" width="${w.toFixed(1)}" height="${h.toFixed(1)}" fill="${colour}"/>`;
    out += windows(rand, x, baseY - h, w, h, { cell: 8, size: [3, 4], lit, colours: ['#ffcf8a', '#ffe7bd', '#7fb9ff'] });
    if (rand() < 0.3) out += `<circle cx="${(x + w / 2).toFixed(1)}" cy="${(baseY - h - 6).toFixed(1)}" r="2" fill="#ff2247"/>`;
    x += w + rand() * 6;
  }
  return out;
}

function palm(x, y, height, colour = '#07060b') {
  const top = y - height;
  let out = `<path d="M${x} ${y} Q${x + 6} ${y - height / 2} ${x + 2} ${top}" stroke="${colour}" stroke-width="5" fill="none"/>`;
  for (const [dx, dy] of [[-38, 10], [-30, 22], [34, 12], [28, 24], [0, -4], [-18, -2], [20, -2]]) {
    out += `<path d="M${x + 2} ${top} Q${x + 2 + dx / 2} ${top - 12} ${x + 2 + dx} ${top + dy}" stroke="${colour}" stroke-width="4" fill="none" stroke-linecap="round"/>`;
  }
  return out;
}

function streetLamp(x, y, height, colour = '#ffd28a') {
  return `<rect x="${x - 1.5}" y="${y - height}" width="3" height="${height}" fill="#111018"/>` +
    `<rect x="${x - 1.5}" y="${y - height}" width="18" height="3" fill="#111018"/>` +
    `<ellipse cx="${x + 14}" cy="${y - height + 5}" rx="26" ry="18" fill="${colour}" opacity="0.35" filter="url(#softglow)"/>` +
    `<circle cx="${x + 14}" cy="${y - height + 4}" r="3" fill="#fff3d6"/>`;
}

function car(x, y, colour, { lights = true, facing = 1 } = {}) {
  const body = `<rect x="${x}" y="${y}" width="46" height="14" rx="5" fill="${colour}"/>` +
    `<path d="M${x + 9} ${y} L${x + 14} ${y - 9} L${x + 32} ${y - 9} L${x + 38} ${y} Z" fill="${colour}"/>` +
    `<path d="M${x + 15} ${y - 1} L${x + 18} ${y - 7} L${x + 30} ${y - 7} L${x + 34} ${y - 1} Z" fill="#1d2430" opacity="0.9"/>` +
    `<circle cx="${x + 11}" cy="${y + 14}" r="5" fill="#050505"/><circle cx="${x + 35}" cy="${y + 14}" r="5" fill="#050505"/>`;
  if (!lights) return body;
  const front = facing > 0 ? x + 44 : x + 2;
  const back = facing > 0 ? x + 2 : x + 44;
  return body + `<circle cx="${back}" cy="${y + 5}" r="2.2" fill="#ff2247"/><circle cx="${back}" cy="${y + 5}" r="7" fill="#ff2247" opacity="0.35" filter="url(#glow)"/>` +
    `<circle cx="${front}" cy="${y + 5}" r="2.2" fill="#fff6da"/>`;
}

function frame(height, body, skyId) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${height}" viewBox="0 0 ${WIDTH} ${height}">` +
    `<defs>${defs}${skyId}</defs>${body}<rect width="${WIDTH}" height="${height}" fill="url(#shade)"/></svg>`;
}

// Picture A: the hospital in East Los Santos at dusk, its red cross lit over the street.
export function hospital() {
  const h = 701;
  const rand = random(11);
  let body = `<rect width="${WIDTH}" height="${h}" fill="url(#skyA)"/>`;
  body += stars(rand, 60, 220);
  body += `<ellipse cx="520" cy="330" rx="260" ry="90" fill="#e51937" opacity="0.25" filter="url(#haze)"/>`;
  body += skyline(rand, 420, { minH: 40, maxH: 170, colour: '#15121d', lit: 0.18 });
  // The hospital: a wide block with a taller wing and a rooftop helipad.
  body += `<rect x="70" y="250" width="460" height="270" fill="#1c1a24"/>`;
  body += `<rect x="300" y="190" width="230" height="330" fill="#221f2b"/>`;
  body += `<rect x="70" y="250" width="460" height="6" fill="#2e2a38"/><rect x="300" y="190" width="230" height="6" fill="#35303f"/>`;
  body += windows(rand, 76, 262, 220, 250, { cell: 14, size: [9, 8], lit: 0.62, colours: ['#cfe6ff', '#e9f4ff', '#ffe3b0'] });
  body += windows(rand, 306, 204, 220, 310, { cell: 14, size: [9, 8], lit: 0.66, colours: ['#cfe6ff', '#e9f4ff', '#ffe3b0'] });
  body += `<ellipse cx="415" cy="188" rx="52" ry="8" fill="#2c2836"/><text x="415" y="192" font-family="sans-serif" font-weight="900" font-size="12" fill="#e9e9f0" text-anchor="middle">H</text>`;
  // The red cross sign, glowing.
  body += `<g transform="translate(190 200)"><rect x="-46" y="-46" width="92" height="92" rx="10" fill="#120f18" stroke="#2d2936" stroke-width="3"/>` +
    `<path d="M-12 -34h24v22h22v24h-22v22h-24v-22h-22v-24h22z" fill="#ff2247" filter="url(#softglow)" opacity="0.9"/>` +
    `<path d="M-12 -34h24v22h22v24h-22v22h-24v-22h-22v-24h22z" fill="#ff3d5c"/></g>`;
  // Entrance canopy with light.
  body += `<rect x="140" y="470" width="150" height="12" fill="#2d2936"/><ellipse cx="215" cy="505" rx="90" ry="26" fill="#ffe8c2" opacity="0.35" filter="url(#softglow)"/>`;
  body += `<rect x="170" y="482" width="90" height="38" fill="#f3e6c8" opacity="0.75"/>`;
  // Street and kerb.
  body += `<rect x="0" y="520" width="${WIDTH}" height="${h - 520}" fill="#0d0c12"/><rect x="0" y="520" width="${WIDTH}" height="5" fill="#24212c"/>`;
  for (let x = 10; x < WIDTH; x += 70) body += `<rect x="${x}" y="610" width="38" height="4" fill="#4a4552" opacity="0.7"/>`;
  // An ambulance with its lights on.
  body += `<g transform="translate(330 470)"><rect x="0" y="8" width="120" height="44" rx="6" fill="#e8e6ec"/><rect x="82" y="16" width="36" height="22" rx="3" fill="#253040"/>` +
    `<rect x="0" y="30" width="120" height="6" fill="#e51937"/><rect x="24" y="12" width="10" height="24" fill="#e51937"/><rect x="17" y="19" width="24" height="10" fill="#e51937"/>` +
    `<circle cx="26" cy="54" r="9" fill="#060606"/><circle cx="96" cy="54" r="9" fill="#060606"/>` +
    `<rect x="40" y="2" width="14" height="7" rx="2" fill="#ff2247"/><rect x="58" y="2" width="14" height="7" rx="2" fill="#4aa3ff"/>` +
    `<circle cx="47" cy="5" r="22" fill="#ff2247" opacity="0.45" filter="url(#softglow)"/><circle cx="65" cy="5" r="22" fill="#4aa3ff" opacity="0.35" filter="url(#softglow)"/></g>`;
  body += streetLamp(40, 520, 150) + streetLamp(590, 520, 150);
  body += palm(600, 540, 230) + palm(640, 545, 190) + palm(28, 548, 200);
  body += car(80, 560, '#2a2f3a') + car(520, 600, '#3a1014', { facing: -1 });
  return frame(h, body, sky('skyA', [[0, '#07060d'], [0.45, '#1b0f24'], [0.72, '#4a1425'], [1, '#1a0a10']]));
}

// Picture B: the airport's car park in the evening, a jet climbing over the terminal.
// The airport's parts, shared by the wallpaper and the dashboard's hero.
function airportScene() {
  const h = 694;
  const rand = random(23);
  let body = `<rect width="${WIDTH}" height="${h}" fill="url(#skyB)"/>`;
  body += stars(rand, 50, 200);
  body += `<ellipse cx="140" cy="300" rx="300" ry="80" fill="#ff6a3d" opacity="0.18" filter="url(#haze)"/>`;
  // A jet with its lights, climbing to the right.
  body += `<g transform="translate(430 120) rotate(-14)"><path d="M-70 0 L60 -6 Q80 -4 84 0 Q80 4 60 6 Z" fill="#c9ccd6"/>` +
    `<path d="M-8 -2 L-40 -40 L-26 -40 L14 -3 Z" fill="#aeb2bd"/><path d="M-8 2 L-30 30 L-18 30 L12 3 Z" fill="#9da1ac"/>` +
    `<path d="M-64 -2 L-78 -24 L-68 -24 L-54 -3 Z" fill="#e51937"/>` +
    `<circle cx="84" cy="0" r="3" fill="#fff"/><circle cx="-40" cy="-40" r="3" fill="#ff2247"/><circle cx="-30" cy="30" r="3" fill="#3dff8a"/>` +
    `<circle cx="-40" cy="-40" r="10" fill="#ff2247" opacity="0.5" filter="url(#glow)"/></g>`;
  // Terminal and control tower.
  body += `<rect x="0" y="300" width="${WIDTH}" height="70" fill="#14131c"/>` + windows(rand, 0, 304, WIDTH, 60, { cell: 12, size: [8, 14], lit: 0.55, colours: ['#ffe2ad', '#cfe6ff'] });
  body += `<rect x="560" y="170" width="26" height="140" fill="#17161f"/><path d="M540 160 L606 160 L596 130 L550 130 Z" fill="#1f1d29"/>` +
    `<rect x="550" y="138" width="46" height="16" fill="#9fd3ff" opacity="0.8"/><circle cx="573" cy="124" r="3" fill="#ff2247"/>`;
  // The multi-level car park: decks with their lights and parked cars.
  for (let level = 0; level < 3; level++) {
    const y = 380 + level * 80;
    body += `<rect x="0" y="${y}" width="${WIDTH}" height="14" fill="#2a2833"/><rect x="0" y="${y + 14}" width="${WIDTH}" height="62" fill="#101017"/>`;
    for (let x = 20; x < WIDTH; x += 110) {
      body += `<rect x="${x}" y="${y + 14}" width="10" height="62" fill="#1d1c25"/>`;
      body += `<ellipse cx="${x + 55}" cy="${y + 20}" rx="40" ry="10" fill="#ffe9c4" opacity="0.35" filter="url(#glow)"/><rect x="${x + 45}" y="${y + 14}" width="20" height="3" fill="#fff1d2"/>`;
    }
    for (let x = 40; x < WIDTH - 40; x += 62) {
      if (rand() < 0.75) {
        const colours = ['#2b313c', '#5a1018', '#c9c9cf', '#1c2b4a', '#3b3b40', '#e51937'];
        body += car(x, y + 54, colours[Math.floor(rand() * colours.length)], { lights: rand() < 0.3 });
      }
    }
  }
  body += `<rect x="0" y="620" width="${WIDTH}" height="${h - 620}" fill="#0b0b10"/>`;
  body += `<g transform="translate(470 560)"><rect x="0" y="0" width="150" height="40" rx="4" fill="#1b1a22" stroke="#e51937" stroke-width="2"/>` +
    `<text x="75" y="27" font-family="sans-serif" font-weight="800" font-size="18" fill="#ffffff" text-anchor="middle">P2 · LSIA</text></g>`;
  body += streetLamp(60, 640, 120) + streetLamp(330, 640, 120);
  body += car(160, 650, '#e51937', { facing: -1 }) + car(400, 660, '#24293a');
  return { h, body, sky: sky('skyB', [[0, '#0a0b16'], [0.35, '#241630'], [0.55, '#5b1e2a'], [0.62, '#2a1420'], [1, '#0c0b10']]) };
}

export function airport() {
  const { h, body, sky: skyDef } = airportScene();
  return frame(h, body, skyDef);
}

// The dashboard's hero: the same scene drawn at the hero's own size (1024 x 597), 1.5
// times the wallpaper's scale, cut so that the jet, the control tower and the terminal
// fill it rather than an upscaled thumbnail.
export const HERO_WIDTH = 1024;
export const HERO_HEIGHT = 597;
export function airportHero() {
  const { body, sky: skyDef } = airportScene();
  const scale = HERO_WIDTH / WIDTH;
  const top = 60;  // scene units cut off above the jet
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${HERO_WIDTH}" height="${HERO_HEIGHT}" viewBox="0 0 ${HERO_WIDTH} ${HERO_HEIGHT}">` +
    `<defs>${defs}${skyDef}</defs><g transform="scale(${scale}) translate(0 ${-top})">${body}</g>` +
    `<rect width="${HERO_WIDTH}" height="${HERO_HEIGHT}" fill="url(#shade)"/></svg>`;
}

// Picture C: the rooftop of the Diamond Casino at night, its diamond sign over the city.
export function casino() {
  const h = 701;
  const rand = random(37);
  let body = `<rect width="${WIDTH}" height="${h}" fill="url(#skyC)"/>`;
  body += stars(rand, 120, 330);
  body += `<circle cx="110" cy="90" r="26" fill="#f4efe0" opacity="0.9"/><circle cx="110" cy="90" r="60" fill="#f4efe0" opacity="0.12" filter="url(#softglow)"/>`;
  body += skyline(rand, 460, { minH: 80, maxH: 300, colour: '#0d0c15', lit: 0.3 });
  body += `<ellipse cx="340" cy="460" rx="420" ry="50" fill="#e51937" opacity="0.2" filter="url(#haze)"/>`;
  // The diamond sign, gold with a crimson glow.
  body += `<g transform="translate(470 250)"><path d="M0 -70 L62 -18 L0 70 L-62 -18 Z" fill="#e51937" opacity="0.55" filter="url(#softglow)"/>` +
    `<path d="M0 -64 L56 -16 L0 64 L-56 -16 Z" fill="#1a1014" stroke="#ffcf6a" stroke-width="4"/>` +
    `<path d="M-56 -16 L56 -16 M-24 -16 L0 -64 L24 -16 L0 64 L-24 -16" stroke="#ffcf6a" stroke-width="2" fill="none"/>` +
    `<rect x="-8" y="80" width="16" height="60" fill="#15131b"/></g>`;
  // Rooftop deck: railing, planters, lounge lights and a helipad.
  body += `<path d="M0 520 L${WIDTH} 500 L${WIDTH} ${h} L0 ${h} Z" fill="#121018"/>`;
  body += `<path d="M0 520 L${WIDTH} 500" stroke="#ffcf6a" stroke-width="2" opacity="0.8"/>`;
  for (let x = 0; x <= WIDTH; x += 34) body += `<rect x="${x}" y="${486 - x * 0.03}" width="3" height="${34}" fill="#2a2532"/>`;
  body += `<path d="M0 488 L${WIDTH} 470" stroke="#3a3444" stroke-width="3"/>`;
  body += `<ellipse cx="200" cy="620" rx="150" ry="42" fill="none" stroke="#ffcf6a" stroke-width="4" opacity="0.8"/>` +
    `<text x="200" y="636" font-family="sans-serif" font-weight="900" font-size="42" fill="#ffcf6a" text-anchor="middle" opacity="0.85">H</text>`;
  for (const x of [420, 500, 580]) {
    body += `<rect x="${x}" y="560" width="56" height="16" rx="4" fill="#2a1b22"/><rect x="${x + 4}" y="548" width="48" height="14" rx="4" fill="#3a1e28"/>`;
    body += `<circle cx="${x + 28}" cy="540" r="18" fill="#ffb347" opacity="0.3" filter="url(#glow)"/><circle cx="${x + 28}" cy="538" r="3" fill="#ffe0a8"/>`;
  }
  body += palm(650, 560, 150, '#08070c') + palm(30, 580, 130, '#08070c');
  return frame(h, body, sky('skyC', [[0, '#04040a'], [0.5, '#0d0b1c'], [0.66, '#2a0d1f'], [1, '#090709']]));
}

// Picture D: Maze Bank Arena at night, searchlights over its ribbed dome.
export function arena() {
  const h = 701;
  const rand = random(53);
  let body = `<rect width="${WIDTH}" height="${h}" fill="url(#skyD)"/>`;
  body += stars(rand, 70, 260);
  // Searchlights.
  for (const [x, angle, colour] of [[160, -20, '#ffffff'], [340, 8, '#ff2247'], [520, 24, '#ffffff']]) {
    body += `<g transform="translate(${x} 380) rotate(${angle})"><path d="M-6 0 L-60 -420 L60 -420 L6 0 Z" fill="${colour}" opacity="0.1" filter="url(#glow)"/></g>`;
  }
  body += skyline(rand, 400, { minH: 30, maxH: 120, colour: '#100e17', lit: 0.15 });
  // The arena: a wide dome with ribs and a lit band.
  body += `<ellipse cx="341" cy="420" rx="330" ry="110" fill="#e51937" opacity="0.22" filter="url(#haze)"/>`;
  body += `<path d="M30 470 Q341 250 652 470 Z" fill="#1b1924"/>`;
  // Ribs: vertical lines from the dome's outline down to its base, and two roof bands.
  const dome = (t) => [30 * (1 - t) ** 2 + 2 * 341 * t * (1 - t) + 652 * t * t,
    470 * (1 - t) ** 2 + 2 * 250 * t * (1 - t) + 470 * t * t];
  for (let i = 1; i < 24; i++) {
    const [x, y] = dome(i / 24);
    body += `<path d="M${x.toFixed(1)} ${(y + 2).toFixed(1)} L${x.toFixed(1)} 470" stroke="#2a2735" stroke-width="2.5"/>`;
  }
  for (const lift of [28, 60]) {
    body += `<path d="M${30 + lift * 0.9} 470 Q341 ${250 + lift} ${652 - lift * 0.9} 470" stroke="#2c2937" stroke-width="3" fill="none"/>`;
  }
  body += `<path d="M44 462 Q341 300 638 462" stroke="#ff2247" stroke-width="5" fill="none" opacity="0.9"/>` +
    `<path d="M44 462 Q341 300 638 462" stroke="#ff2247" stroke-width="14" fill="none" opacity="0.35" filter="url(#glow)"/>`;
  body += `<rect x="20" y="470" width="642" height="60" fill="#141219"/>`;
  body += windows(rand, 20, 474, 642, 52, { cell: 16, size: [12, 10], lit: 0.7, colours: ['#ffe3b0', '#fff1d6'] });
  // A big screen over the entrance.
  body += `<rect x="281" y="430" width="120" height="34" fill="#0e0d12" stroke="#3a3546" stroke-width="2"/>` +
    `<text x="341" y="453" font-family="sans-serif" font-weight="900" font-style="italic" font-size="17" fill="#ffffff" text-anchor="middle">MAZE<tspan dx="6" fill="#e51937">BANK</tspan></text>`;
  // Plaza and parked cars.
  body += `<rect x="0" y="530" width="${WIDTH}" height="${h - 530}" fill="#0c0b10"/>`;
  for (let x = 0; x < WIDTH; x += 46) body += `<rect x="${x}" y="588" width="3" height="40" fill="#26232d" opacity="0.8"/>`;
  for (let x = 12; x < WIDTH - 40; x += 58) {
    if (rand() < 0.7) body += car(x, 612, ['#2b313c', '#5a1018', '#c9c9cf', '#1c2b4a'][Math.floor(rand() * 4)], { lights: false });
  }
  body += streetLamp(90, 590, 110) + streetLamp(560, 590, 110);
  return frame(h, body, sky('skyD', [[0, '#05050b'], [0.4, '#120d1f'], [0.6, '#34112a'], [1, '#0a080c']]));
}

export const SCENES = [
  { file: 'hospital', draw: hospital },
  { file: 'airport', draw: airport },
  { file: 'airport-hero', draw: airportHero },
  { file: 'casino', draw: casino },
  { file: 'arena', draw: arena },
];
