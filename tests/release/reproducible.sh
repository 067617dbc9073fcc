#!/usr/bin/env bash
# The release's bytes depend on the source and the settings only: the launcher built in
# Release from two copies of the source in different folders, at different times, and
# packed in different folders, gives the same exe, zip, installer and SHA256SUMS.
#   tests/release/reproducible.sh SOURCE-ROOT [-D settings...]
# The settings are the build's under test (its profile among them); the files' names are
# the ones that build gives them.
set -euo pipefail
# Unsigned, whatever a release's signing settings in the environment say (release.sh runs
# this test): a signature carries its own time.
unset MIVO_SIGN_PKCS12 MIVO_SIGN_PASSWORD MIVO_SIGN_TIMESTAMP_URL
source_root=$1
shift
. "$source_root/scripts/release/build-values.sh"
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
  "$source_root/scripts/release/build.sh" "$work/$place" "$work/$place/../out" OFF "$@" > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
  "$source_root/scripts/release/package.sh" "$work/$place/../out" "$work/$place/../dist" > /dev/null
  sleep 2  # the second copy is built and packed at another time
done

short="$(build_value "$work/one/out" MIVO_SHORT_NAME)"
exe="$short.exe"
status=0
name="$short-$(build_value "$work/one/out" MIVO_VERSION)-windows-x64"
for file in "$exe" "$name.zip" "$name-setup.exe" SHA256SUMS; do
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
stamp="$(od -An -tx4 -j 0x88 -N 4 "$work/one/dist/$exe" | tr -d ' ')"
[ "$stamp" = 00000000 ] || { echo "link time in the PE header: $stamp"; status=1; }
# Nothing of the build folders is left in the exe.
if grep -q -a -e "$work" -e "second place" "$work/one/dist/$exe" "$work/second place/with space/dist/$exe"; then
  echo "a build folder's path is in the exe"; status=1
fi
(cd "$work/one/dist" && sha256sum -c --strict SHA256SUMS)
exit $status
