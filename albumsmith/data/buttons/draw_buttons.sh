#!/usr/bin/env bash
# Draws the album builder's button images into this folder with ImageMagick:
# 30x30 GIFs, each enabled and, with "_" in front, disabled (grey). The GIFs
# are kept in the repository and built into the program; this script is run
# by hand only when a drawing changes.
#
# Usage: draw_buttons.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
command -v convert >/dev/null || { echo "$0: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }

# button NAME COLOUR DRAW...: the enabled button on COLOUR, the disabled one on grey.
button() {
  local name=$1 colour=$2
  shift 2
  convert -size 30x30 xc:"$colour" -fill white -stroke white "$@" -strip "$name.gif"
  convert -size 30x30 xc:'#bbbbbb' -fill '#eeeeee' -stroke '#eeeeee' "$@" -strip "_$name.gif"
}

button home '#2e7d32' -draw "polygon 15,4 27,15 23,15 23,26 7,26 7,15 3,15"
button slideshow '#6a1b9a' -draw "rectangle 4,7 26,23" -fill '#6a1b9a' -stroke none -draw "polygon 12,10 20,15 12,20"
button index '#1565c0' -draw "rectangle 5,5 13,13" -draw "rectangle 17,5 25,13" -draw "rectangle 5,17 13,25" \
  -draw "rectangle 17,17 25,25"
button videoplay '#c62828' -draw "polygon 10,6 24,15 10,24"
button first '#37474f' -draw "rectangle 6,7 9,23" -draw "polygon 24,7 11,15 24,23"
button prev '#37474f' -draw "polygon 21,7 8,15 21,23"
button next '#37474f' -draw "polygon 9,7 22,15 9,23"
button last '#37474f' -draw "polygon 6,7 19,15 6,23" -draw "rectangle 21,7 24,23"
# The arrows beside the picture: a wide chevron.
button left '#455a64' -draw "polygon 20,4 8,15 20,26 23,23 14,15 23,7"
button right '#455a64' -draw "polygon 10,4 22,15 10,26 7,23 16,15 7,7"
