#!/usr/bin/env bash
# Makes a ready working folder for the album builder: a few pictures in
# `images` (JPEG, PNG and GIF), drawn here with ImageMagick. The album builder
# itself makes their thumbnails in `thumbs` and writes its button images into
# `restools` when it writes the album.
# The captions are drawn with the font file SUITE_DEMO_FONT (default DejaVu
# Sans, Debian's fonts-dejavu-core), named so that ImageMagick needs no font
# of its own.
#
# Usage: make_demo_folder.sh DIR     (DIR is created; it must not hold an album)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/drawing.sh"
mkdir -p "$dir/images"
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

echo "Demo folder ready: $(pwd)"
