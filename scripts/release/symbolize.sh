#!/usr/bin/env bash
# Reads a crash report of a release: names the launcher's function at each address.
#   scripts/release/symbolize.sh VERSION LINE-OR-DUMP
#   scripts/release/symbolize.sh --map MAP-FILE LINE-OR-DUMP
# VERSION: the release the player ran (its symbols, dist/VERSION/mivo-launcher.symbols, and
# linker map, kept by release.sh). --map: a symbol listing (nm --defined-only -C
# --numeric-sort of an unstripped build) or a linker map. LINE-OR-DUMP: a crash line ("crash: exception ... (launcher+0x...)"), a
# launcher.log holding some, or a minidump (crash-....dmp): then the crashing thread's
# frames, the exception's address first, then what a scan of its stack finds in the
# launcher's code (likely callers, most recent first).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "${1-}" = --map ]; then
  map=${2:?usage: symbolize.sh --map MAP-FILE LINE-OR-DUMP}
  shift 2
else
  version=${1:?usage: symbolize.sh VERSION LINE-OR-DUMP}
  map="$root/dist/$version/mivo-launcher.symbols"
  [ -f "$map" ] || map="$root/dist/$version/mivo-launcher.map"
  shift
  [ -f "$map" ] || { echo "symbolize: no symbols for $version (dist/$version/); only releases made by release.sh keep them" >&2; exit 2; }
fi
report=${1:?usage: symbolize.sh VERSION LINE-OR-DUMP}
[ -f "$map" ] || { echo "symbolize: $map is not a file" >&2; exit 2; }
exec node "$root/scripts/release/symbolize.mjs" "$map" "$report"
