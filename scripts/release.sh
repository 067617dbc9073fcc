#!/usr/bin/env bash
# Makes a release of the Windows launcher from the checked-out commit:
#   scripts/release.sh [-DMIVO_DEFAULT_SERVER=... -DMIVO_WEB_HOST=... -DMIVO_VERSION=...]
# Builds it in Release in a fresh folder of its own (build/release) with the build settings
# given, runs that build's Windows tests, and writes dist/: mivo-launcher.exe, the players'
# zip and SHA256SUMS. The same commit, settings and Debian packages give the same bytes.
# Signing (optional): MIVO_SIGN_PKCS12, MIVO_SIGN_PASSWORD, MIVO_SIGN_TIMESTAMP_URL,
# MIVO_SIGN_URL, MIVO_SIGN_CAFILE. The update manifest (optional): MIVO_UPDATE_SIGNING_KEY
# (the update key's PEM private key), MIVO_UPDATE_DOWNLOAD_URL. See docs/operators.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

if [ -n "$(git status --porcelain)" ]; then
  echo "release: the work tree has changes; a release is a commit (commit or stash them)" >&2
  exit 1
fi
commit="$(git rev-parse HEAD)"
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
echo "release: building commit $commit"

scripts/bootstrap.sh
build="$root/build/release"
rm -rf "$build"
scripts/release/build.sh "$root" "$build" ON "$@"
echo "release: running the Windows tests of this build"
ctest --test-dir "$build" -j2 --output-on-failure

setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
version="$(setting MIVO_VERSION)"
dist="$root/dist"
rm -rf "$dist"
mkdir -p "$dist"
unsigned="$build/mivo-launcher.exe"
exe="$unsigned"
if [ -n "${MIVO_SIGN_PKCS12-}" ]; then
  exe="$build/mivo-launcher-signed.exe"
  MIVO_SIGN_URL="${MIVO_SIGN_URL-https://$(setting MIVO_WEB_HOST)/}" \
    scripts/release/sign.sh "$unsigned" "$exe"
  signed=yes
else
  signed=no
fi
zip="$(scripts/release/package.sh "$exe" "$dist" "$version" "$(setting MIVO_SUPPORT_EMAIL)")"
if [ -n "${MIVO_UPDATE_SIGNING_KEY-}" ]; then
  download="${MIVO_UPDATE_DOWNLOAD_URL-https://$(setting MIVO_WEB_HOST)/launcher/$version/mivo-launcher.exe}"
  scripts/release/sign-manifest.sh "$MIVO_UPDATE_SIGNING_KEY" "$dist/mivo-launcher.exe" "$version" \
    "$download" windows-x64 > "$dist/latest.json"
  echo "release: dist/latest.json offers $version at $download"
fi

echo
echo "release: mivo-launcher $version from commit $commit"
if [ "$signed" = yes ]; then
  echo "release: signed; the unsigned exe, for anyone rebuilding to compare:"
  echo "  $(sha256sum "$unsigned" | cut -d' ' -f1)  mivo-launcher.exe (unsigned)"
else
  echo "release: UNSIGNED (no MIVO_SIGN_PKCS12): Windows will warn of an unknown publisher"
fi
echo "release: dist/"
(cd "$dist" && sha256sum mivo-launcher.exe "$zip" | sed 's/^/  /')
