#!/usr/bin/env bash
# Installs everything the launcher's build and tests need on Debian 12, and nothing that
# is already there. Safe to run again. Runs apt-get as root, or through sudo otherwise.
#   scripts/bootstrap.sh            the launcher and everything else (the README's commands)
#   scripts/bootstrap.sh accounts   only what mivo-accounts and its tests need (a server)
set -euo pipefail
mode="${1:-all}"

# The account service's build and tests: its libraries, JSON and GoogleTest, its tests'
# mail sink, PostgreSQL server and nginx (the example's check), OpenSSL's command (the
# check's certificate), systemd-analyze (the unit's checks), libfaketime (instances with
# clocks of their own).
accounts_packages=(
  cmake make g++ pkg-config
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev libcurl4-openssl-dev
  nlohmann-json3-dev googletest libgtest-dev
  python3-aiosmtpd postgresql nginx openssl systemd faketime
)

packages=(
  # build
  cmake make g++ pkg-config
  # the Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 xvfb xauth
  # Wine's BCrypt verifies signatures through GnuTLS (only a recommendation of Wine's)
  libgnutls30
  # libraries
  googletest libgtest-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libgtk-3-dev
  libwebkit2gtk-4.1-dev
  # the account service (accounts/) and its tests
  "${accounts_packages[@]}"
  # the run command without a display, and the end-to-end tests
  imagemagick x11-utils xdotool
  # proxies the network tests reach the services through: HTTP CONNECT, SOCKS5
  tinyproxy microsocks
  # test certificate authorities for the status fetch and signing tests, the tests' update
  # key; chattr for the update tests' read-only folder (as root)
  openssl e2fsprogs
  # the release: Authenticode signing, the players' zip; an update key kept on a PKCS#11
  # token (OpenSSL's pkcs11 engine), tested with SoftHSM2
  osslsigncode zip libengine-pkcs11-openssl softhsm2 opensc
  # the support report's tests read its zip back
  unzip
  # the players' installer (NSIS, with its 64-bit stubs)
  nsis
  # the page tests run in Debian's Chromium (never a downloaded browser build)
  chromium fonts-dejavu-core
  # the parsers' fuzz targets (tools/fuzz): clang with libFuzzer and the sanitizers
  clang-14 libclang-rt-14-dev
  # regenerating the pictures and the icon (tools/)
  librsvg2-bin libjpeg-turbo-progs icoutils
)

if [ "$mode" = accounts ]; then
  packages=("${accounts_packages[@]}")
elif [ "$mode" != all ]; then
  echo "usage: scripts/bootstrap.sh [accounts]" >&2
  exit 2
fi

missing=()
# The bridge's and the page's JavaScript tests need node; the machine's own will do.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
else
  echo "bootstrap: all packages present"
fi

[ "$mode" = accounts ] && exit 0

# Node packages of the page tests, from package-lock.json; Playwright must not download a
# browser of its own.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.package-lock.json.source 2>/dev/null; then
  echo "bootstrap: installing node packages (npm ci)"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.package-lock.json.source
fi
