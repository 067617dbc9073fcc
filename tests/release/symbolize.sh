#!/usr/bin/env bash
# scripts/release/symbolize.sh on real crash reports: those the crash test build left
# under Wine (a bad access and an uncaught exception: a crash line and a minidump each),
# read with the function listing of that build, as release.sh keeps one per release.
#   tests/release/symbolize.sh CRASH-TEST-EXE REPORTS-FOLDER
set -euo pipefail
exe=$1 reports=$2
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-nm --defined-only -C --numeric-sort "$exe" | grep ' [tT] ' > "$work/symbols"
failures=0
expect() {  # expect WHAT OUTPUT PATTERN
  if grep -qE "$3" <<<"$2"; then echo "ok $1"; else echo "FAIL $1: no '$3' in:"; echo "$2"; failures=$((failures + 1)); fi
}
line="$("$root/scripts/release/symbolize.sh" --map "$work/symbols" "$reports/access.line")"
expect "the crash line of a bad access" "$line" '^launcher\+0x[0-9a-f]+: \(anonymous namespace\)::crashOnPurpose\(\) \+ 0x'
dump="$("$root/scripts/release/symbolize.sh" --map "$work/symbols" "$reports/access.dmp")"
expect "the dump of a bad access: where" "$dump" '^  at     launcher\+0x[0-9a-f]+: \(anonymous namespace\)::crashOnPurpose\(\)'
expect "the dump of a bad access: exception" "$dump" '^exception 0xc0000005 in thread [0-9]+$'
thrown="$("$root/scripts/release/symbolize.sh" --map "$work/symbols" "$reports/terminate.dmp")"
expect "the dump of an uncaught exception: its thrower among the callers" "$thrown" 'called launcher\+0x[0-9a-f]+: \(anonymous namespace\)::crashOnPurpose\(\)'
[ "$failures" = 0 ] || exit 1
