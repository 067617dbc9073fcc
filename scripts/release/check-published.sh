#!/usr/bin/env bash
# Says what a player's launcher would do with the update published at an address: fetches
# the manifest and the file it names and judges them with the launcher's own update code
# (tools/update_check, built natively), not a second implementation:
#   scripts/release/check-published.sh MANIFEST-ADDRESS [VERSION]
# VERSION: the launcher version to judge as (default 0.0.0: any launcher before it).
# The trusted keys: MIVO_UPDATE_KEYS, or those of the last release build (build/release).
# MIVO_UPDATE_PLATFORM (default windows-x64), MIVO_ROLLOUT_NUMBER (default 0: the first
# launchers of a rollout). Prints "take X.Y.Z ..." (exit 0) or "refuse: why" (exit 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
address=${1:?usage: scripts/release/check-published.sh MANIFEST-ADDRESS [VERSION]}
version=${2:-0.0.0}
keys="${MIVO_UPDATE_KEYS-}"
if [ -z "$keys" ] && [ -f "$root/build/release/CMakeCache.txt" ]; then
  keys="$(sed -n 's/^MIVO_UPDATE_KEYS:STRING=//p' "$root/build/release/CMakeCache.txt")"
  [ -n "$keys" ] || keys="$(sed -n 's/^MIVO_UPDATE_KEY:STRING=//p' "$root/build/release/CMakeCache.txt")"
fi
[ -n "$keys" ] || { echo "check-published: no keys: set MIVO_UPDATE_KEYS (as the release was built)" >&2; exit 2; }
check="${MIVO_UPDATE_CHECK-}"
if [ -z "$check" ]; then
  [ -f "$root/build/linux/CMakeCache.txt" ] || cmake --preset linux -S "$root" > /dev/null
  cmake --build "$root/build/linux" --target mivo-update-check > /dev/null
  check="$root/build/linux/update/mivo-update-check"
fi
exec "$check" --keys "$keys" --running "$version" --platform "${MIVO_UPDATE_PLATFORM:-windows-x64}" \
  --rollout-number "${MIVO_ROLLOUT_NUMBER:-0}" "$address"
