#!/usr/bin/env bash
# The release's bytes depend on the source and the settings only: the launcher built in
# Release from two copies of the source in different folders, at different times, and
# packed in different folders, gives the same exe, zip and SHA256SUMS.
#   tests/release/reproducible.sh SOURCE-ROOT
set -euo pipefail
source_root=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH="$(git -C "$source_root" log -1 --format=%ct)"

# The tracked files and any new ones, as a fresh clone of this work tree would have them.
copy_source() {
  mkdir -p "$1"
  git -C "$source_root" ls-files -z --cached --others --exclude-standard |
    (cd "$source_root" && xargs -0 tar -cf - --) | tar -xf - -C "$1"
}

for place in "one/src" "second place/with space/src"; do
  copy_source "$work/$place"
  "$source_root/scripts/release/build.sh" "$work/$place" "$work/$place/../out" OFF > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
  "$source_root/scripts/release/package.sh" "$work/$place/../out/mivo-launcher.exe" "$work/$place/../dist" \
    0.1.0 support@mivo-dm.example > /dev/null
  sleep 2  # the second copy is built and packed at another time
done

status=0
for file in mivo-launcher.exe mivo-launcher-0.1.0-windows-x64.zip SHA256SUMS; do
  one="$work/one/dist/$file" two="$work/second place/with space/dist/$file"
  if cmp -s "$one" "$two"; then
    echo "same: $(sha256sum "$one" | cut -d' ' -f1)  $file"
  else
    echo "DIFFERENT: $file"
    cmp "$one" "$two" | head -3 || true
    status=1
  fi
done
# The link stamps no time: the PE header's TimeDateStamp (at 0x88) is zero.
stamp="$(od -An -tx4 -j 0x88 -N 4 "$work/one/dist/mivo-launcher.exe" | tr -d ' ')"
[ "$stamp" = 00000000 ] || { echo "link time in the PE header: $stamp"; status=1; }
# Nothing of the build folders is left in the exe.
if grep -q -a -e "$work" -e "second place" "$work/one/dist/mivo-launcher.exe" "$work/second place/with space/dist/mivo-launcher.exe"; then
  echo "a build folder's path is in the exe"; status=1
fi
(cd "$work/one/dist" && sha256sum -c --strict SHA256SUMS)
exit $status
