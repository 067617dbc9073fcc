#!/usr/bin/env python3
"""Where the Windows executable's bytes go: its sections, and each section's input
by library, read from a linker map (ld's -Map output of the unstripped link).

    bench/exe_sections.py EXE MAP
"""
import collections
import re
import subprocess
import sys

# The sections that reach the executable (the map also lists debug input it drops).
KEPT = {'.text', '.data', '.rdata', '.pdata', '.xdata', '.bss', '.idata', '.rsrc', '.tls', '.CRT'}


def sections(exe):
    out = subprocess.run(['x86_64-w64-mingw32-objdump', '-h', exe], capture_output=True,
                         text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].isdigit():
            yield parts[1], int(parts[2], 16)


def contributions(map_file):
    """(output section, library) -> bytes, from the map's input-section lines; a long
    input-section name puts its address and size on the next line."""
    sizes = collections.Counter()
    pending = None
    line_re = re.compile(r'^ (\.[a-z]+)\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)')
    name_re = re.compile(r'^ (\.[a-z]+)\S*\s*$')
    tail_re = re.compile(r'^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)')
    for line in open(map_file, errors='replace'):
        match = line_re.match(line)
        if match:
            section, size, obj = match.group(1), int(match.group(2), 16), match.group(3)
        elif pending and tail_re.match(line):
            tail = tail_re.match(line)
            section, size, obj = pending, int(tail.group(1), 16), tail.group(2)
        else:
            name = name_re.match(line)
            pending = name.group(1) if name else None
            continue
        pending = None
        library = obj.split('(')[0].rsplit('/', 1)[-1]
        # A link-time optimised link hands the launcher's own code over as temporary
        # objects, no longer by library.
        if re.search(r'\.ltrans\d*\.ltrans\.o$', library):
            library = "the launcher's own code (link-time optimised)"
        if section in KEPT:
            sizes[(section, library)] += size
    return sizes


def main():
    exe, map_file = sys.argv[1], sys.argv[2]
    total = 0
    print('section sizes of', exe)
    for name, size in sections(exe):
        total += size
        print(f'  {name:8s} {size:10,d}')
    print(f'  {"total":8s} {total:10,d}')
    inputs = contributions(map_file)
    print('largest inputs (section, library), unstripped link')
    for (section, library), size in inputs.most_common(20):
        print(f'  {size:10,d}  {section:7s} {library}')
    print('code and data per library (all sections), unstripped link')
    per_library = collections.Counter()
    for (section, library), size in inputs.items():
        per_library[library] += size
    for library, size in per_library.most_common(12):
        print(f'  {size:10,d}  {library}')


if __name__ == '__main__':
    main()
