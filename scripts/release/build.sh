#!/usr/bin/env bash
# Configures and builds the Windows launcher in Release:
#   scripts/release/build.sh SOURCE BUILD TESTS(ON|OFF) [-D settings...]
# With TESTS=OFF only the launcher itself is built (the reproducibility test's way).
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
source=$1 build=$2 tests=$3
shift 3
cmake -S "$source" -B "$build" -G "Unix Makefiles" \
  --toolchain "$source/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$tests" "$@"
if [ "$tests" = ON ]; then
  cmake --build "$build" -j2
else
  cmake --build "$build" -j2 --target mivo-launcher
fi
