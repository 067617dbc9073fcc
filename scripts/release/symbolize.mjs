// The working part of symbolize.sh: names the launcher's functions at the addresses of a
// crash report, from the linker map of exactly that build.
//   node symbolize.mjs MAP LINE-OR-DUMP
// LINE-OR-DUMP: a minidump file (MDMP), a file holding crash lines, or the text of one.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';

const [mapFile, what] = process.argv.slice(2);

// The map's code, as [start, size, name] sorted by start: every function's own section
// (.text$name, as -ffunction-sections makes them) and every symbol the linker lists in
// .text. The image base is where the PE is loaded by default: launcher+0x... adds to it.
function readMap(text) {
  const places = [];
  let imageBase = 0x140000000n;
  const lines = text.split('\n');
  // A symbol listing (nm --defined-only -C --numeric-sort of the unstripped twin): every
  // function, the link's internal ones too (after link-time optimisation the linker map
  // names only the few left external).
  const listed = lines.map((line) => /^([0-9a-f]{16}) [tT] (.+)$/.exec(line)).filter(Boolean);
  if (listed.length) {
    for (const [, address, name] of listed) places.push([BigInt(`0x${address}`), 0n, name]);
    return { places, imageBase };
  }
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const base = /^\s+0x([0-9a-f]+)\s+__image_base__ = /.exec(line);
    if (base) imageBase = BigInt(`0x${base[1]}`);
    const section = /^ \.text\$(\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?/.exec(line);
    if (section) {
      // A long section name puts its address and size on the next line.
      const where = section[2] ? section : /^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)/.exec(lines[i + 1] || '');
      if (where) {
        const [start, size] = section[2] ? [section[2], section[3]] : [where[1], where[2]];
        places.push([BigInt(`0x${start}`), BigInt(`0x${size}`), section[1]]);
      }
      continue;
    }
    const symbol = /^\s+0x([0-9a-f]{16})\s+([A-Za-z_.$?@][^\s=]*)$/.exec(line);
    if (symbol && BigInt(`0x${symbol[1]}`) > imageBase) places.push([BigInt(`0x${symbol[1]}`), 0n, symbol[2]]);
  }
  places.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return { places, imageBase };
}

function demangle(names) {
  try {
    return execFileSync('c++filt', [], { input: names.join('\n'), encoding: 'utf8' }).split('\n');
  } catch {
    return names;
  }
}

// The function an address lies in: the nearest place at or below it (within its size
// when the map gives one).
function functionAt(map, address) {
  let low = 0;
  let high = map.places.length - 1;
  let found = null;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (map.places[middle][0] <= address) {
      found = map.places[middle];
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  // The constructor and destructor lists close the code: past them lie data, not functions.
  if (!found || /_LIST__$/.test(found[2])) return null;
  // Prefer a sized section that holds the address over a bare symbol before it.
  for (let i = map.places.indexOf(found); i >= 0 && i > map.places.indexOf(found) - 8; i -= 1) {
    const [start, size, name] = map.places[i];
    if (size > 0n && address >= start && address < start + size) return { name, offset: address - start };
  }
  return found[1] === 0n || address < found[0] + found[1] ? { name: found[2], offset: address - found[0] } : null;
}

function describe(map, offsets) {
  const found = offsets.map((offset) => functionAt(map, map.imageBase + offset));
  const names = demangle(found.map((place) => (place ? place.name : '')));
  return offsets.map((offset, i) => (found[i]
    ? `launcher+0x${offset.toString(16)}: ${names[i]} + 0x${found[i].offset.toString(16)}`
    : `launcher+0x${offset.toString(16)}: (outside the launcher's code)`));
}

// A minidump: the exception's address, and the crashing thread's stack scanned for
// addresses in the launcher's code (the callers, most recent first; a scan finds some
// values that are no return addresses: read them as likely frames).
function readDump(bytes, map) {
  const u32 = (at) => bytes.readUInt32LE(at);
  const u64 = (at) => bytes.readBigUInt64LE(at);
  const streams = new Map();
  for (let i = 0, at = u32(12); i < u32(8); i += 1, at += 12) streams.set(u32(at), { size: u32(at + 4), rva: u32(at + 8) });
  const exception = streams.get(6);
  const modules = streams.get(4);
  const threads = streams.get(3);
  if (!exception || !modules || !threads) throw new Error('the dump has no exception, module or thread list');
  const launcherBase = u64(modules.rva + 4);
  const launcherSize = BigInt(u32(modules.rva + 12));
  const inLauncher = (address) => address >= launcherBase && address < launcherBase + launcherSize;
  const threadId = u32(exception.rva);
  const code = u32(exception.rva + 8);
  const faultAddress = u64(exception.rva + 24);
  const contextRva = u32(exception.rva + 164);
  const rip = u64(contextRva + 0xf8);
  const rsp = u64(contextRva + 0x98);
  const out = [`exception 0x${code.toString(16).padStart(8, '0')} in thread ${threadId}`];
  const frames = [];
  for (const address of [faultAddress, rip]) {
    if (inLauncher(address) && !frames.includes(address - launcherBase)) frames.push(address - launcherBase);
  }
  for (let i = 0, at = threads.rva + 4; i < u32(threads.rva); i += 1, at += 48) {
    if (u32(at) !== threadId) continue;
    const stackStart = u64(at + 24);
    const stackSize = u32(at + 32);
    const stackRva = u32(at + 36);
    const from = rsp > stackStart ? Number(rsp - stackStart) & ~7 : 0;
    for (let offset = from; offset + 8 <= stackSize; offset += 8) {
      const value = u64(stackRva + offset);
      if (inLauncher(value) && frames.length < 40) {
        const relative = value - launcherBase;
        if (functionAt(map, map.imageBase + relative) && !frames.includes(relative)) frames.push(relative);
      }
    }
  }
  if (!frames.length) out.push('no address in the launcher\'s code');
  describe(map, frames).forEach((line, i) => out.push(`  ${i === 0 ? 'at    ' : 'called'} ${line}`));
  return out.join('\n');
}

const map = readMap(readFileSync(mapFile, 'utf8'));
if (existsSync(what) && readFileSync(what).subarray(0, 4).toString('latin1') === 'MDMP') {
  console.log(readDump(readFileSync(what), map));
} else {
  const text = existsSync(what) ? readFileSync(what, 'utf8') : what;
  const offsets = [...text.matchAll(/launcher\+0x([0-9a-fA-F]+)/g)].map((match) => BigInt(`0x${match[1]}`));
  if (!offsets.length) {
    console.error('symbolize: no launcher+0x... address in what was given');
    process.exit(1);
  }
  console.log(describe(map, offsets).join('\n'));
}
