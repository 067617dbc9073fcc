#!/usr/bin/env bash
# Renders the four location pictures into page/pictures/: SVG (tools/pictures/scenes.mjs)
# -> PNG (rsvg-convert) -> baseline JPEG, 4:2:0, no metadata (cjpeg). Needs librsvg2-bin,
# libjpeg-turbo-progs and imagemagick. The JPEGs are committed; run this after a change.
set -euo pipefail
cd "$(dirname "$0")/../.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
node --input-type=module -e "
  import { SCENES } from './tools/pictures/scenes.mjs';
  import { writeFileSync } from 'node:fs';
  for (const scene of SCENES) writeFileSync('$work/' + scene.file + '.svg', scene.draw());
"
for svg in "$work"/*.svg; do
  name="$(basename "$svg" .svg)"
  rsvg-convert --format png --output "$work/$name.png" "$svg"
  convert "$work/$name.png" -alpha off -depth 8 "ppm:$work/$name.ppm"
  cjpeg -quality 84 -sample 2x2 -baseline -optimize -outfile "page/pictures/$name.jpg" "$work/$name.ppm"
  echo "page/pictures/$name.jpg: $(identify -format '%wx%h' "page/pictures/$name.jpg"), $(stat -c %s "page/pictures/$name.jpg") bytes"
done
