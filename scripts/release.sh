#!/usr/bin/env bash
# Makes a release of the Windows launcher from the checked-out commit:
#   scripts/release.sh [-DMIVO_DEFAULT_SERVER=... -DMIVO_WEB_HOST=... -DMIVO_VERSION=...]
# Builds it in Release in a fresh folder of its own (build/release) with the build settings
# given, runs that build's Windows tests, and writes dist/<version>/: the exe (<short name>.exe),
# the players' zip and installer, SHA256SUMS, BUILDINFO, profile.json, latest.json (with a
# manifest), the linker map and
# the function listing that crash reports are read with (scripts/release/symbolize.sh;
# never in the players' zip); and a line in dist/releases.tsv, the ledger kept for ever: version, serial, the
# exe's SHA-256, date. Earlier releases' folders stay. The same commit, settings and Debian
# packages give the same bytes.
# Signing (optional): MIVO_SIGN_PKCS12, MIVO_SIGN_PASSWORD, MIVO_SIGN_TIMESTAMP_URL,
# MIVO_SIGN_URL, MIVO_SIGN_CAFILE. The update manifest (optional): MIVO_UPDATE_SIGNING_KEY
# (an update key's PEM private key, outside the work tree, or a pkcs11: URI of one on a
# token, its PIN in MIVO_PKCS11_PIN), MIVO_UPDATE_SERIAL (required
# with it), MIVO_UPDATE_DOWNLOAD_URL, MIVO_UPDATE_ROLLOUT, MIVO_UPDATE_DAYS,
# MIVO_PREVIOUS_MANIFEST (the manifest published before: a file or an https address;
# required with a manifest once the ledger holds a release with one).
# Refuses before building what would make a broken release (scripts/release/preflight.sh).
# See docs/operators.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

scripts/release/preflight.sh "$@"
commit="$(git rev-parse HEAD)"
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
echo "release: building commit $commit"

scripts/bootstrap.sh
build="$root/build/release"
rm -rf "$build"
scripts/release/build.sh "$root" "$build" ON "$@"
echo "release: running the Windows tests of this build"
ctest --test-dir "$build" -j2 --output-on-failure

# The build's settings and what it took from the operator profile (MIVO_PROFILE).
. scripts/release/build-values.sh
setting() { build_value "$build" "$1"; }
version="$(setting MIVO_VERSION)"
short="$(setting MIVO_SHORT_NAME)"
product="$(setting MIVO_PRODUCT_NAME)"
# The release is made in a folder of its own and takes its name only when whole.
final="$root/dist/$version"
dist="$root/dist/.$version.partial"
rm -rf "$dist"
mkdir -p "$dist"
trap 'rm -rf "$dist"' EXIT
unsigned="$build/$short.exe"
exe="$unsigned"
if [ -n "${MIVO_SIGN_PKCS12-}" ]; then
  exe="$build/$short-signed.exe"
  scripts/release/sign.sh "$build" "$exe"
  signed=yes
else
  signed=no
fi
zip="$(scripts/release/package.sh "$build" "$dist" "$exe")"
scripts/release/buildinfo.sh "$build" "$commit" > "$dist/BUILDINFO"
cp "$(sed -n 's/^MIVO_PROFILE:FILEPATH=//p' "$build/CMakeCache.txt")" "$dist/profile.json"
if [ -n "${MIVO_UPDATE_SIGNING_KEY-}" ]; then
  # Signed last, from the exe that is published: its size and SHA-256 are the final file's.
  web_host="$(setting MIVO_WEB_HOST)"
  download="${MIVO_UPDATE_DOWNLOAD_URL-https://${web_host%%,*}/launcher/$version/$short.exe}"
  options=()
  [ -n "${MIVO_UPDATE_ROLLOUT-}" ] && options+=(--rollout "$MIVO_UPDATE_ROLLOUT")
  [ -n "${MIVO_UPDATE_DAYS-}" ] && options+=(--days "$MIVO_UPDATE_DAYS")
  scripts/release/sign-manifest.sh --key "$MIVO_UPDATE_SIGNING_KEY" --build "$build" \
    --exe "$dist/$short.exe" --url "$download" --serial "$MIVO_UPDATE_SERIAL" \
    "${options[@]}" --out "$dist/latest.json"
  echo "release: dist/$version/latest.json (serial $MIVO_UPDATE_SERIAL) offers $version at $download"
fi
# What turns a crash report's launcher+0x... into a function (scripts/release/symbolize.sh):
# the linker map of exactly this exe, and the listing of every function from its
# unstripped twin. For the operator, never for players.
cp "$build/mivo-launcher.map" "$dist/mivo-launcher.map"
x86_64-w64-mingw32-nm --defined-only -C --numeric-sort "$build/mivo-launcher-symbols.exe" |
  grep ' [tT] ' > "$dist/mivo-launcher.symbols"
mv "$dist" "$final"
trap - EXIT
dist="$final"
printf '%s\t%s\t%s\t%s\n' "$version" "${MIVO_UPDATE_SIGNING_KEY:+$MIVO_UPDATE_SERIAL}" \
  "$(sha256sum "$dist/$short.exe" | cut -d' ' -f1)" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  >> "$root/dist/releases.tsv"

echo
echo "release: $product $version from commit $commit"
if [ "$signed" = yes ]; then
  echo "release: signed; the unsigned exe, for anyone rebuilding to compare:"
  echo "  $(sha256sum "$unsigned" | cut -d' ' -f1)  $short.exe (unsigned)"
else
  echo "release: UNSIGNED (no MIVO_SIGN_PKCS12): Windows will warn of an unknown publisher"
fi
echo "release: dist/$version/ (and a line in dist/releases.tsv)"
(cd "$dist" && sha256sum "$short.exe" "$zip" "${zip%.zip}-setup.exe" | sed 's/^/  /')
