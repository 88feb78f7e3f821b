#!/usr/bin/env bash
# Makes the small valid pictures under tests/data/pictures/, one of each format the picture
# library reads, 16 x 12 pixels each. Needs Debian's imagemagick (not needed to build or test:
# the pictures are kept in the repository).
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/data/pictures"
mkdir -p "$out"
IM=/usr/bin/convert
src=(-size 16x12 gradient:red-blue \( -size 16x12 gradient:white-black -rotate 90 -resize 16x12! \) -compose multiply -composite -depth 8)
"$IM" "${src[@]}" -strip -alpha set -channel A -evaluate set 75% +channel "$out/picture.png"
"$IM" "${src[@]}" -strip -interlace PNG "$out/interlaced.png"
"$IM" "${src[@]}" -strip -quality 90 "$out/picture.jpg"
"$IM" "${src[@]}" -strip -quality 90 -interlace JPEG "$out/progressive.jpg"
"$IM" "${src[@]}" -strip BMP3:"$out/picture.bmp"
"$IM" "${src[@]}" -strip "$out/picture.tga"
"$IM" "${src[@]}" -strip "$out/picture.gif"
"$IM" "${src[@]}" -strip "$out/picture.psd"
"$IM" "${src[@]}" -strip "$out/picture.hdr"
"$IM" "${src[@]}" -strip "$out/picture.pnm"
"$IM" "${src[@]}" -strip "$out/picture.ppm"
"$IM" "${src[@]}" -strip -colorspace Gray "$out/picture.pgm"
