#!/usr/bin/env bash
# Says what a player's launcher would do with the update published at an address: fetches
# the manifest and the file it names and judges them with the launcher's own update code
# (tools/update_check, built natively), not a second implementation, as the launchers of
# the build in FOLDER would (default build/release, the last release build):
#   scripts/release/check-published.sh [--build FOLDER] MANIFEST-ADDRESS [VERSION]
# The product, the platform and the trusted keys are that build's (MIVO_UPDATE_KEYS, when
# set, stands for its keys). VERSION: the launcher version to judge as (default 0.0.0: any
# launcher before it). MIVO_ROLLOUT_NUMBER (default 0: the first launchers of a rollout).
# Prints "take X.Y.Z ..." (exit 0) or "refuse: why" (exit 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
build="$root/build/release"
if [ "${1-}" = --build ]; then
  build=${2:?--build needs a folder}
  shift 2
fi
address=${1:?usage: scripts/release/check-published.sh [--build FOLDER] MANIFEST-ADDRESS [VERSION]}
version=${2:-0.0.0}
build_folder "$build"
keys="${MIVO_UPDATE_KEYS-}"
[ -n "$keys" ] || keys="$(build_value "$build" MIVO_UPDATE_KEYS_IN_FORCE)"
[ -n "$keys" ] || { echo "check-published: $build has no update keys (its launchers never update); set MIVO_UPDATE_KEYS to judge with others" >&2; exit 2; }
check="${MIVO_UPDATE_CHECK-}"
if [ -z "$check" ]; then
  [ -f "$root/build/linux/CMakeCache.txt" ] || cmake --preset linux -S "$root" > /dev/null
  cmake --build "$root/build/linux" --target mivo-update-check > /dev/null
  check="$root/build/linux/update/mivo-update-check"
fi
exec "$check" --keys "$keys" --product "$(build_value "$build" MIVO_SHORT_NAME)" --running "$version" \
  --platform "$(build_value "$build" MIVO_UPDATE_PLATFORM_IN_FORCE)" \
  --rollout-number "${MIVO_ROLLOUT_NUMBER:-0}" "$address"
