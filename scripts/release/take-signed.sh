#!/usr/bin/env bash
# The way back of signing by hand (a code-signing token on another machine): takes the
# exe signed there into the release made from BUILD, as release.sh would have with the
# certificate at hand:
#   scripts/release/take-signed.sh BUILD SIGNED.exe
# It checks that SIGNED.exe is the build's own exe with a signature added (nothing else
# changed), packs it into dist/<version>/ (the exe, the players' zip, SHA256SUMS), puts its
# SHA-256 into that release's line of dist/releases.tsv and, when the release has an update
# manifest, signs it again for the signed file (the one made for the unsigned exe would
# fail every player's check): with MIVO_UPDATE_SIGNING_KEY (and MIVO_PKCS11_PIN for a
# token), keeping its address, serial and rollout. Without the key it removes that manifest
# and prints the command that signs it. Optional: MIVO_SIGN_CAFILE, the authorities the
# signature must verify against. SOURCE_DATE_EPOCH: the release commit's time (read from
# git when unset).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
usage="usage: scripts/release/take-signed.sh BUILD SIGNED.exe"
build=${1:?$usage} signed=${2:?$usage}
fail() { echo "take-signed: $*" >&2; exit 1; }
build_folder "$build"
short="$(build_value "$build" MIVO_SHORT_NAME)" version="$(build_value "$build" MIVO_VERSION)"
unsigned="$build/$short.exe"
dist="$root/dist/$version"
[ -f "$signed" ] || fail "no $signed"
[ -d "$dist" ] && [ -f "$dist/BUILDINFO" ] || fail "no release $version in dist/ (make it with scripts/release.sh first)"
grep -qx "commit: $(git -C "$root" rev-parse HEAD)" "$dist/BUILDINFO" ||
  fail "dist/$version was made from another commit than the one checked out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The very program the build made, with a signature: removing it gives back the build's bytes.
osslsigncode remove-signature -in "$signed" -out "$work/unsigned.exe" > /dev/null 2>&1 ||
  fail "$signed carries no Authenticode signature"
cmp -s "$work/unsigned.exe" "$unsigned" || fail "$signed is not $unsigned signed (other bytes were changed or it is another build)"
verify=(verify -in "$signed")
[ -n "${MIVO_SIGN_CAFILE-}" ] && verify+=(-CAfile "$MIVO_SIGN_CAFILE")
osslsigncode "${verify[@]}" > "$work/verify.txt" 2>&1 || { cat "$work/verify.txt" >&2; fail "the signature does not verify"; }

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
zip="$("$root/scripts/release/package.sh" "$build" "$dist" "$signed")"
sha="$(sha256sum "$dist/$short.exe" | cut -d' ' -f1)"
ledger="$root/dist/releases.tsv"
awk -F'\t' -v OFS='\t' -v version="$version" -v sha="$sha" '$1 == version { $3 = sha } { print }' \
  "$ledger" > "$work/ledger" && cat "$work/ledger" > "$ledger"

if [ -f "$dist/latest.json" ]; then
  eval "$(node -e '
    const inner = JSON.parse(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).manifest);
    for (const name of ["url", "serial", "rollout"]) console.log(`old_${name}=${JSON.stringify(String(inner[name] ?? ""))}`);
  ' "$dist/latest.json")"
  options=(--build "$build" --exe "$dist/$short.exe" --url "$old_url" --serial "$old_serial")
  [ -n "$old_rollout" ] && options+=(--rollout "$old_rollout")
  if [ -n "${MIVO_UPDATE_SIGNING_KEY-}" ]; then
    "$root/scripts/release/sign-manifest.sh" --key "$MIVO_UPDATE_SIGNING_KEY" "${options[@]}" --out "$dist/latest.json"
    echo "take-signed: dist/$version/latest.json signed again for the signed exe (serial $old_serial)"
  else
    rm -f "$dist/latest.json"
    echo "take-signed: dist/$version/latest.json was for the unsigned exe and is removed; sign it again:"
    printf '  scripts/release/sign-manifest.sh --key <your update key>'
    printf ' %q' "${options[@]}" --out "dist/$version/latest.json"
    echo
  fi
fi
echo "take-signed: dist/$version/ holds the signed exe:"
(cd "$dist" && sha256sum "$short.exe" "$zip" "${zip%.zip}-setup.exe" | sed 's/^/  /')
