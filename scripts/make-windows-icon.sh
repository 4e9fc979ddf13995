#!/usr/bin/env bash
# Renders resources/appicon.svg into the Windows program icon (16, 32, 48 px and a 256 px PNG),
# with rsvg-convert (librsvg2-bin) and ImageMagick. Run it again whenever the SVG changes; the
# result is committed.
set -euo pipefail
cd "$(dirname "$0")/../resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 256; do
    rsvg-convert -w "$size" -h "$size" appicon.svg -o "$work/$size.png"
done
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" appicon.ico
