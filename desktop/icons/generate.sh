#!/usr/bin/env bash
# Draws the program's icon files from the vector drawings in this folder:
# 32x32.png, 128x128.png, 128x128@2x.png (256 px) and icon.ico (PNG images of
# 16, 24, 32, 48, 64 and 256 px). The files are kept in the repository, so a
# build needs neither tool; run this after changing a drawing. With a folder
# argument it writes there instead, which is how a test checks that the kept
# files are what the drawings give.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 16 and 24 px have drawings of their own that keep every edge on a pixel.
draw() { rsvg-convert --width "$2" --height "$2" --output "$work/$2.png" "$here/$1"; }
draw icon-16.svg 16
draw icon-24.svg 24
for size in 32 48 64 128 256; do draw icon.svg "$size"; done

cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
icotool --create --output "$out/icon.ico" \
  --raw="$work/16.png" --raw="$work/24.png" --raw="$work/32.png" \
  --raw="$work/48.png" --raw="$work/64.png" --raw="$work/256.png"
