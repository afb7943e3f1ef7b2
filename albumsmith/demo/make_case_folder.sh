#!/usr/bin/env bash
# Makes a working folder for the album builder with what a real person's
# folder holds and a case-sensitive web server shows up: a camera-sized photo
# whose name is in capitals (IMG_0005.JPG) beside a thumbnail of it that
# another tool made in lower case (thumbs/IMG_0005.jpg); the case twins
# Beach.jpg and beach.jpg, of which only beach.jpg has a thumbnail; a GIF and
# a JPEG of one base name (x.gif, x.jpg); a button image of another case
# (restools/Home.GIF) and no style sheet. Drawn with ImageMagick, the captions
# with the font file SUITE_DEMO_FONT (default DejaVu Sans).
#
# Usage: make_case_folder.sh DIR     (DIR is created)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/drawing.sh"
mkdir -p "$dir/images" "$dir/thumbs" "$dir/restools"
cd "$dir"

# picture FILE WIDTHxHEIGHT FROM TO CAPTION
picture() {
  local file=$1 size=$2 from=$3 to=$4 caption=$5
  local height=${size#*x}
  convert -size "$size" "gradient:$from-$to" -fill '#1a1a40' -font "$font" -pointsize $((height / 10)) \
    -gravity center -annotate +0+0 "$caption" "$file"
}

picture images/IMG_0005.JPG 4000x3000 '#ffe4b5' '#8b4513' "IMG_0005"
picture thumbs/IMG_0005.jpg 159x119 '#808080' '#404040' "other tool"
picture images/Beach.jpg 800x600 '#fffacd' '#20b2aa' "Beach"
picture images/beach.jpg 600x800 '#f0e68c' '#4682b4' "beach"
picture thumbs/beach.jpg 159x212 '#f0e68c' '#4682b4' "beach"
picture images/x.gif 640x480 '#e6e6fa' '#483d8b' "x.gif"
picture images/x.jpg 480x640 '#ffe4e1' '#b22222' "x.jpg"
convert -size 30x30 xc:'#ff8c00' -strip restools/Home.GIF

echo "Case folder ready: $(pwd)"
