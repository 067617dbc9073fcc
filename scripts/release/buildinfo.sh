#!/usr/bin/env bash
# What anyone needs to rebuild a release's exact bytes: the commit, every build setting,
# and the Debian versions of the toolchain that made it.
#   scripts/release/buildinfo.sh BUILD-FOLDER COMMIT > BUILDINFO
set -euo pipefail
build=$1 commit=$2
echo "commit: $commit"
echo "source date epoch: ${SOURCE_DATE_EPOCH-}"
echo
echo "build settings:"
sed -n 's/^\(MIVO_[A-Z_]*\|CMAKE_BUILD_TYPE\):[A-Z]*=\(.*\)$/  \1=\2/p' "$build/CMakeCache.txt" | sort
echo
echo "Debian packages:"
for package in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
               mingw-w64-x86-64-dev mingw-w64-common cmake make nlohmann-json3-dev nodejs \
               osslsigncode zip; do
  printf '  %s %s\n' "$package" "$(dpkg-query -W -f='${Version}' "$package" 2> /dev/null || echo 'not installed')"
done
