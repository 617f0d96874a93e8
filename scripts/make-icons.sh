#!/usr/bin/env bash
# Renders resources/icons/src/*.svg to the PNGs the programs load.
# The PNGs are committed, so building never needs this; run it after editing an SVG.
# rsvg-convert does the drawing: ImageMagick's own SVG reader ignores group
# transforms and outlines every shape, which ruins several of these.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/resources/icons/src"
out="$root/resources/icons"

command -v convert >/dev/null || { echo "make-icons: needs ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "make-icons: needs rsvg-convert (apt-get install librsvg2-bin)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Everything is 48x48 except the welcome picture.
size_of() {
    case "$1" in
        welcomescreen2) echo 256x160 ;;
        *) echo 48x48 ;;
    esac
}

count=0
for svg in "$src"/*.svg; do
    name=$(basename "$svg" .svg)
    size=$(size_of "$name")
    w=${size%x*} h=${size#*x}
    rsvg-convert -w "$w" -h "$h" "$svg" -o "$tmp/$name.png"
    # -strip keeps the files byte-stable between runs (no timestamps).
    convert "$tmp/$name.png" -strip PNG32:"$out/$name.png"
    count=$((count + 1))
done
echo "make-icons: wrote $count icons to $out"
