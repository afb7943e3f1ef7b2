#!/usr/bin/env bash
# The thumbnails of a camera's photos: one whole run of the album builder
# (album_build: thumbnails, button images, pages) over N photos of 4000x3000
# without thumbnails, beside `vipsthumbnail --size 159x` over the same files
# and beside a loop of ImageMagick's `convert -thumbnail 159x`, one process a
# photo. The three take turns, ROUNDS times; the medians of the wall times and
# the peak memory (largest resident set of any one process) are printed.
#
# The convert loop takes about a second a photo; it runs over the first
# CONVERT_SAMPLE photos only, and its time is scaled to N.
#
# Usage: compare_thumbnails.sh BUILD     (env: PHOTOS=300 ROUNDS=3 CONVERT_SAMPLE=30)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
photos=${PHOTOS:-300}
rounds=${ROUNDS:-3}
sample=${CONVERT_SAMPLE:-30}
[ "$sample" -le "$photos" ] || sample=$photos
for tool in vipsthumbnail convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed (libvips-tools, imagemagick, time)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/album-thumbs-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Four different photos of 4000x3000 (random noise and colour, as a camera's JPEGs
# at quality 92, 3 to 5 MB each), copied to N names.
mkdir -p "$work/photos"
for k in 1 2 3 4; do
  convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$work/photos/base$k.jpg"
done
for ((k = 1; k <= photos; k++)); do
  cp "$work/photos/base$(((k - 1) % 4 + 1)).jpg" "$work/photos/DSC$(printf %05d "$k").jpg"
done
rm "$work/photos"/base*.jpg
echo "$photos photos of 4000x3000, $(du -sm "$work/photos" | cut -f1) MB"
mapfile -t names < <(cd "$work/photos" && printf '%s\n' *.jpg)

# fresh NAME: an album folder with the photos (linked, not copied) and no thumbnails.
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/images" "$work/$1/thumbs"
  cp -al "$work/photos/." "$work/$1/images/"
}

# measure NAME COMMAND...: runs COMMAND in the folder NAME; appends "seconds peak-KB" to NAME.times.
measure() {
  local name=$1
  shift
  sync
  (cd "$work/$name" && /usr/bin/time -f "%e %M" -o "$work/$name.one" "$@" >/dev/null)
  cat "$work/$name.one" >> "$work/$name.times"
}

convert_loop() {
  local peak=0 start end kb
  start=$(date +%s.%N)
  for photo in "${names[@]:0:sample}"; do
    /usr/bin/time -f "%M" -o "$work/convert.kb" convert "images/$photo" -thumbnail 159x "thumbs/$photo"
    kb=$(cat "$work/convert.kb")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$photos" -v m="$sample" -v p="$peak" 'BEGIN { print (e - s) * n / m, p }' \
    >> "$work/convert.times"
}

for ((round = 1; round <= rounds; round++)); do
  fresh albumsmith
  measure albumsmith "$build/bench/album_build"
  [ "$(find "$work/albumsmith/thumbs" -type f | wc -l)" -eq "$photos" ] || { echo "$0: album_build made too few thumbnails" >&2; exit 1; }
  fresh vips
  measure vips vipsthumbnail --size 159x -o "$work/vips/thumbs/%s.jpg" "${names[@]/#/images/}"
  fresh convert
  (cd "$work/convert" && convert_loop)
done

# median FILE COLUMN
median() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
album=$(median "$work/albumsmith.times" 1)
vips=$(median "$work/vips.times" 1)
im=$(median "$work/convert.times" 1)
printf "%-40s %8s s  %6s MB peak\n" "albumsmith (album_build)" "$album" "$(($(median "$work/albumsmith.times" 2 | cut -d. -f1) / 1024))"
printf "%-40s %8s s  %6s MB peak\n" "vipsthumbnail --size 159x" "$vips" "$(($(median "$work/vips.times" 2 | cut -d. -f1) / 1024))"
printf "%-40s %8.1f s  %6s MB peak  (%s photos timed, scaled)\n" "convert -thumbnail 159x, one a photo" "$im" \
  "$(($(median "$work/convert.times" 2 | cut -d. -f1) / 1024))" "$sample"
awk -v a="$album" -v v="$vips" -v c="$im" 'BEGIN {
  printf "albumsmith / vipsthumbnail: %.2f (goal <= 1.0)\nalbumsmith / convert loop:  %.3f (goal <= 0.2)\n", a / v, a / c }'
echo "rounds: $rounds, medians; all times: $(tr '\n' ' ' < "$work/albumsmith.times")| $(tr '\n' ' ' < "$work/vips.times")"
