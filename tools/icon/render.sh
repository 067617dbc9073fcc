#!/usr/bin/env bash
# Renders an icon drawing at the six sizes of the icon group and packs them, stored as PNG,
# into an .ico. Needs librsvg2-bin and icoutils.
#   render.sh                 tools/icon/icon.svg into resources/launcher.ico (committed: run
#                             this after changing the drawing)
#   render.sh DRAWING OUTPUT  another profile's drawing, as the build does
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
drawing="${1:-$root/tools/icon/icon.svg}"
output="${2:-$root/resources/launcher.ico}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
images=()
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$work/icon-$size.png" "$drawing"
  images+=("--raw=$work/icon-$size.png")
done
icotool --create --output "$work/icon.ico" "${images[@]}"
mv "$work/icon.ico" "$output"
[ $# -gt 0 ] || icotool --list "$output"
