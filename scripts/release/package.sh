#!/usr/bin/env bash
# Packs the Windows launcher built in BUILD into DIST: the exe, the players' zip (the exe,
# README.txt and THIRD-PARTY-NOTICES.txt), the players' installer (scripts/release/
# installer.sh; signed like the exe when MIVO_SIGN_PKCS12 is given) and SHA256SUMS. The same inputs give the same
# bytes: file times from SOURCE_DATE_EPOCH, entries sorted, fixed permissions, no extra
# fields.
#   scripts/release/package.sh BUILD DIST [EXE]
# EXE: the file to publish (default: the build's own, BUILD/SHORT-NAME.exe; a signed copy
# of it after Authenticode signing). The version, the names and the support address are
# the build's: the exe is SHORT-NAME.exe, the zip SHORT-NAME-VERSION-windows-x64.zip.
# Prints the zip's name. SOURCE_DATE_EPOCH must be set (the release commit's time).
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022

root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
build=${1:?usage: scripts/release/package.sh BUILD DIST [EXE]} dist=${2:?usage: scripts/release/package.sh BUILD DIST [EXE]}
build_folder "$build"
version="$(build_value "$build" MIVO_VERSION)"
support="$(build_value "$build" MIVO_SUPPORT_EMAIL_IN_FORCE)"
short="$(build_value "$build" MIVO_SHORT_NAME)"
product="$(build_value "$build" MIVO_PRODUCT_NAME)"
brand="$(build_value "$build" MIVO_BRAND)"
exe=${3:-$build/$short.exe}
[ "$(build_value "$build" MIVO_UPDATE_PLATFORM_IN_FORCE)" = windows-x64 ] ||
  { echo "package: $build is not a Windows build" >&2; exit 2; }
[ -f "$exe" ] || { echo "package: no $exe (build the launcher first)" >&2; exit 2; }
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be the release commit time}"

name="${short}-${version}-windows-x64"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"  # the zip is made from inside the stage

# Windows text files: UTF-8 with a byte-order mark, CRLF line ends.
windows_text() {
  printf '\xEF\xBB\xBF'
  sed 's/\r$//; s/$/\r/'
}

sed -e "s|@VERSION@|${version}|g" -e "s|@SUPPORT_EMAIL@|${support}|g" \
    -e "s|@PRODUCT@|${product}|g" -e "s|@BRAND@|${brand}|g" -e "s|@SHORT_NAME@|${short}|g" \
    "$root/resources/release/README.txt.in" | windows_text > "$stage/README.txt"

# The notices of what the exe links statically, from the installed packages' own
# copyright files (with the package versions they belong to).
notices() {
  echo "${product} ${version} contains, linked statically, code from the packages below."
  echo "Their copyright and license texts follow, as the Debian packages the build used state them."
  local entry package what
  for entry in \
      "mingw-w64-x86-64-dev|the mingw-w64 runtime and winpthreads" \
      "nlohmann-json3-dev|nlohmann/json" \
      "gcc-mingw-w64-base|the GCC runtime libraries (libstdc++, libgcc), under the GCC Runtime Library Exception"; do
    package=${entry%%|*} what=${entry#*|}
    echo
    echo "================================================================================"
    echo "${what}: Debian package ${package} $(dpkg-query -W -f='${Version}' "$package")"
    echo "================================================================================"
    echo
    cat "/usr/share/doc/${package}/copyright"
  done
}
notices | windows_text > "$stage/THIRD-PARTY-NOTICES.txt"

cp "$exe" "$stage/$short.exe"
chmod 0644 "$stage/README.txt" "$stage/THIRD-PARTY-NOTICES.txt"
chmod 0755 "$stage/$short.exe"
touch -h -d "@${SOURCE_DATE_EPOCH}" "$stage"/*
rm -f "$dist/$name.zip"
(cd "$stage" && printf '%s\n' "$short.exe" README.txt THIRD-PARTY-NOTICES.txt | sort |
  zip -q -X -D -@ "$dist/$name.zip")
touch -h -d "@${SOURCE_DATE_EPOCH}" "$dist/$name.zip"

cp "$stage/$short.exe" "$dist/$short.exe"
installer="$name-setup.exe"
"$root/scripts/release/installer.sh" "$build" "$dist/$installer" "$dist/$short.exe" 2> "$stage/installer.log" ||
  { cat "$stage/installer.log" >&2; exit 1; }
if [ -n "${MIVO_SIGN_PKCS12-}" ]; then
  "$root/scripts/release/sign.sh" "$build" "$stage/$installer" "$dist/$installer"
  mv -f "$stage/$installer" "$dist/$installer"
fi
touch -h -d "@${SOURCE_DATE_EPOCH}" "$dist/$installer"
(cd "$dist" && sha256sum "$short.exe" "$name.zip" "$installer" > SHA256SUMS)
echo "$name.zip"
