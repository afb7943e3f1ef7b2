#!/usr/bin/env bash
# Makes a ready working folder for the album builder: a few pictures in
# `images` (JPEG, PNG and GIF), their thumbnails in `thumbs` under the names
# the pages link (a GIF's thumbnail is a JPEG of the same base name), and
# `restools` with every button and arrow image the pages use, enabled and
# disabled ("_first.gif"). Everything is drawn here with ImageMagick; the
# captions with the font file SUITE_DEMO_FONT (default DejaVu Sans, Debian's
# fonts-dejavu-core), named so that ImageMagick needs no font of its own.
#
# Usage: make_demo_folder.sh DIR     (DIR is created; it must not hold an album)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
command -v convert >/dev/null || { echo "$0: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }
font=${SUITE_DEMO_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
[ -f "$font" ] || { echo "$0: the font file $font is needed (apt-get install fonts-dejavu-core)" >&2; exit 1; }

dir=$1
mkdir -p "$dir/images" "$dir/thumbs" "$dir/restools"
cd "$dir"

# picture NAME FROM TO CAPTION SHAPE: a 640x480 picture with a gradient sky,
# a drawn shape and its caption.
picture() {
  local name=$1 from=$2 to=$3 caption=$4 shape=$5
  convert -size 640x480 "gradient:$from-$to" \
    -fill '#ffffff80' -stroke '#333333' -strokewidth 3 -draw "$shape" \
    -stroke none -fill '#1a1a40' -font "$font" -pointsize 44 -gravity south -annotate +0+30 "$caption" \
    "images/$name"
}

picture sunrise.jpg '#ffd27f' '#ff7f50' "Sunrise" "circle 320,260 320,170"
picture harbour.jpg '#87ceeb' '#1e5f8c' "Harbour" "polygon 120,330 520,330 470,390 170,390"
picture garden.png '#c8f0c8' '#2e8b57' "Garden" "ellipse 320,240 180,90 0,360"
picture mountain.gif '#e0f0ff' '#6a7f99' "Mountain" "polygon 80,400 300,120 520,400"
picture lantern.gif '#2b1a40' '#8b3a62' "Lantern" "roundrectangle 250,120 390,330 30,30"
picture river.jpg '#b0e0e6' '#4682b4' "River" "bezier 0,300 200,180 440,420 640,280"
picture market.png '#fff3c4' '#d2691e' "Market" "rectangle 140,140 500,340"

# Thumbnails 159 pixels wide, named as the catalogue names them.
for picture in images/*; do
  name=${picture#images/}
  case "$name" in
    *.gif | *.GIF) thumb="${name:0:${#name}-4}.jpg" ;;
    *) thumb=$name ;;
  esac
  convert "${picture}[0]" -thumbnail 159x "thumbs/$thumb"
done

# button NAME COLOUR DRAW...: a 30x30 GIF button; its disabled form in grey.
button() {
  local name=$1 colour=$2
  shift 2
  convert -size 30x30 xc:"$colour" -fill white -stroke white "$@" "restools/$name.gif"
  convert -size 30x30 xc:'#bbbbbb' -fill '#eeeeee' -stroke '#eeeeee' "$@" "restools/_$name.gif"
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

# arrow NAME DRAW: a larger 48x48 arrow beside the picture, and its disabled form.
arrow() {
  local name=$1 points=$2
  convert -size 48x48 xc:'#ffffff' -fill '#455a64' -draw "polygon $points" "restools/$name.gif"
  convert -size 48x48 xc:'#ffffff' -fill '#d0d0d0' -draw "polygon $points" "restools/_$name.gif"
}

arrow left "32,6 12,24 32,42"
arrow right "16,6 36,24 16,42"

echo "Demo folder ready: $(pwd)"
