#!/usr/bin/env bash
# Renders tools/icon/icon.svg at the six sizes of the icon group and packs them, stored
# as PNG, into resources/launcher.ico. Needs librsvg2-bin and icoutils. The .ico is
# committed; run this after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/../.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
images=()
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$work/icon-$size.png" tools/icon/icon.svg
  images+=("--raw=$work/icon-$size.png")
done
icotool --create --output resources/launcher.ico "${images[@]}"
icotool --list resources/launcher.ico
