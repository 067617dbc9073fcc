#!/usr/bin/env bash
# Makes the players' installer (NSIS, resources/installer/installer.nsi) of the Windows
# launcher built in BUILD: its names, version and icon are the build's.
#   scripts/release/installer.sh BUILD OUT.exe [EXE]
# EXE: the launcher it installs (default: the build's own, BUILD/SHORT-NAME.exe; the signed
# copy in a signed release). The same inputs give the same bytes (no file times kept).
set -euo pipefail
export LC_ALL=C TZ=UTC
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
usage="usage: scripts/release/installer.sh BUILD OUT.exe [EXE]"
build=${1:?$usage} out=${2:?$usage}
build_folder "$build"
short="$(build_value "$build" MIVO_SHORT_NAME)"
exe="$(realpath "${3:-$build/$short.exe}")"
icon="$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).iconFile)' "$build/generated/profile.json")"
[ -f "$icon" ] || { echo "installer: no icon at $icon (build the launcher first)" >&2; exit 2; }
# NSIS reads $ as the start of a variable: a name's own $ is written $$.
nsis_text() { printf '%s' "${1//\$/\$\$}"; }
# The launchers this one replaces (the profile's replaces): what their installers left goes.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
node -e '
  const built = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const nsis = (text) => text.replaceAll("$", "$$$$");
  for (const { shortName, product } of built.replaces || []) {
    console.log(`Delete "$INSTDIR\\${shortName}.exe"`);
    console.log(`Delete "$INSTDIR\\${shortName}-uninstall.exe"`);
    console.log(`Delete "$SMPROGRAMS\\${nsis(product)}.lnk"`);
    console.log(`Delete "$DESKTOP\\${nsis(product)}.lnk"`);
    console.log(`DeleteRegKey HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${shortName}"`);
  }
' "$build/generated/profile.json" > "$work/replaced.nsh"
out="$(realpath -m "$out")"
mkdir -p "$(dirname "$out")"
LC_ALL=C.UTF-8 makensis -V2 -INPUTCHARSET UTF8 \
  "-DPRODUCT=$(nsis_text "$(build_value "$build" MIVO_PRODUCT_NAME)")" \
  "-DBRAND=$(nsis_text "$(build_value "$build" MIVO_BRAND)")" \
  "-DSHORT=$short" "-DVERSION=$(build_value "$build" MIVO_VERSION)" \
  "-DEXE=$exe" "-DICON=$icon" "-DOUTFILE=$out" "-DREPLACED=$work/replaced.nsh" \
  "$root/resources/installer/installer.nsi" >&2
