#!/usr/bin/env bash
# What anyone needs to rebuild a release's exact bytes: the commit, every build setting,
# the operator profile and the SHA-256 of every file it brought in (the profile itself,
# each picture, the icon), and the Debian versions of the toolchain that made it.
#   scripts/release/buildinfo.sh BUILD-FOLDER COMMIT > BUILDINFO
set -euo pipefail
build=$1 commit=$2
echo "commit: $commit"
echo "source date epoch: ${SOURCE_DATE_EPOCH-}"
echo
echo "build settings:"
sed -n 's/^\(MIVO_[A-Z_]*\|CMAKE_BUILD_TYPE\):[A-Z]*=\(.*\)$/  \1=\2/p' "$build/CMakeCache.txt" | sort
echo
echo "operator profile (kept beside this file as profile.json) and what it brought in:"
profile="$(sed -n 's/^MIVO_PROFILE:FILEPATH=//p' "$build/CMakeCache.txt")"
echo "  $(sha256sum "$profile" | cut -d' ' -f1)  profile: $(basename "$profile")"
# The build's checked copy names the pictures' folder and the icon the build took.
node -e '
  const { readFileSync } = require("fs");
  const { join } = require("path");
  const { createHash } = require("crypto");
  const built = JSON.parse(readFileSync(process.argv[1], "utf8"));
  const sha = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
  const pictures = [...built.pictures.slides.map((slide) => slide.file), built.pictures.hero];
  for (const file of [...new Set(pictures)]) console.log(`  ${sha(join(built.pictures.folder, file))}  picture: ${file}`);
  const icon = require("path").resolve(require("path").dirname(process.argv[2]), built.icon);
  console.log(`  ${sha(icon)}  icon: ${built.icon}`);
  if (built.iconFile !== icon && require("fs").existsSync(built.iconFile)) {
    console.log(`  ${sha(built.iconFile)}  icon as built: ${require("path").basename(built.iconFile)}`);
  }
' "$build/generated/profile.json" "$profile"
echo
echo "Debian packages:"
for package in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
               mingw-w64-x86-64-dev mingw-w64-common cmake make nlohmann-json3-dev nodejs \
               osslsigncode zip; do
  printf '  %s %s\n' "$package" "$(dpkg-query -W -f='${Version}' "$package" 2> /dev/null || echo 'not installed')"
done
