#!/usr/bin/env bash
# The thumbnails of a camera's photos: one whole run of the album builder
# (album_build: thumbnails, button images, pages) over N photos of 4000x3000
# (12 MP, 4:2:0 at quality 92) without thumbnails, beside the floor of
# decoding them (`djpeg -scale 1/8`, one process a photo, through
# `xargs -P` over every core) and beside `vipsthumbnail --size 159x` through
# `xargs -P` over every core (the photos split evenly between the
# processes). The three take turns, ROUNDS times, on every core of the
# machine and then pinned to cores 0 and 1 (taskset; PIN=10,11 pins to those
# instead); the medians of the wall times, of the processor time (user and
# system) a photo, and of the peak memory (of album_build; of the largest
# single process of the others) are printed.
#
# Then the large and the hostile pictures, one run of album_build each: a
# baseline and a progressive JPEG of 100 MP, a 5800x5800 grey PNG, a 100 MP
# RGB PNG; and the hostile pictures of the tests, 8 copies each, beside 20
# photos: the time, the peak memory and what got no thumbnail.
#
# Usage: compare_thumbnails.sh BUILD     (env: PHOTOS=300 ROUNDS=3 PIN=0,1)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
photos=${PHOTOS:-300}
rounds=${ROUNDS:-3}
pin=${PIN:-0,1}
for tool in vipsthumbnail convert djpeg taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed (libvips-tools, imagemagick, libjpeg-turbo-progs, util-linux, time)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/album-thumbs-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Four different photos of 4000x3000: noise blurred into grain over a
# gradient, as a camera's JPEGs at quality 92 (3 to 5 MB each), copied to N
# names.
mkdir -p "$work/photos"
for k in 1 2 3 4; do
  convert -size 1000x750 xc:gray +noise Random -resize 4000x3000 \( -size 4000x3000 "gradient:#$((k * 2))04080-#e0c0$((k * 2))0" \) \
    -compose overlay -composite -attenuate 0.3 +noise Gaussian -sampling-factor 2x2 -quality 92 "$work/photos/base$k.jpg"
done
for ((k = 1; k <= photos; k++)); do
  cp "$work/photos/base$(((k - 1) % 4 + 1)).jpg" "$work/photos/DSC$(printf %05d "$k").jpg"
done
rm "$work/photos"/base*.jpg
echo "$photos photos of 4000x3000, $(du -sm "$work/photos" | cut -f1) MB"

# fresh NAME: an album folder with the photos (linked, not copied) and no thumbnails.
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/images" "$work/$1/thumbs"
  cp -al "$work/photos/." "$work/$1/images/"
}

# measure NAME PIN COMMAND...: runs COMMAND (under taskset PIN, unless PIN is
# "all") in the folder NAME; appends "seconds peak-KB processor-seconds" to
# NAME.times.
measure() {
  local name=$1 pin=$2
  shift 2
  local prefix=()
  [ "$pin" = all ] || prefix=(taskset -c "$pin")
  sync
  (cd "$work/$name" && "${prefix[@]}" /usr/bin/time -f "%e %M %U %S" -o "$work/$name.one" "$@" >/dev/null)
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/$name.one" > "$work/$name.cpu"
  mv "$work/$name.cpu" "$work/$name.one"
  cat "$work/$name.one" >> "$work/$name.times"
}

# median FILE COLUMN
median() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

compare() {
  local pin=$1 cores
  if [ "$pin" = all ]; then cores=$(nproc); else cores=$(taskset -c "$pin" nproc); fi
  local per=$(((photos + cores - 1) / cores))
  rm -f "$work"/*.times
  for ((round = 1; round <= rounds; round++)); do
    fresh albumsmith
    measure albumsmith "$pin" "$build/bench/album_build"
    [ "$(find "$work/albumsmith/thumbs" -type f | wc -l)" -eq "$photos" ] || { echo "$0: album_build made too few thumbnails" >&2; exit 1; }
    fresh floor
    measure floor "$pin" sh -c "ls images | sed 's|^|images/|' | xargs -P $cores -I{} djpeg -scale 1/8 -outfile /dev/null {}"
    fresh vips
    measure vips "$pin" sh -c "ls images | sed 's|^|images/|' | xargs -P $cores -n $per vipsthumbnail --size 159x -o '$work/vips/thumbs/%s.jpg'"
  done
  local album floor vips
  album=$(median "$work/albumsmith.times" 1)
  floor=$(median "$work/floor.times" 1)
  vips=$(median "$work/vips.times" 1)
  echo "-- $cores cores ($pin)"
  # The processor time a photo, in ms.
  each() { awk -v s="$(median "$work/$1.times" 3)" -v n="$photos" 'BEGIN { printf "%.1f", s * 1000 / n }'; }
  printf "%-48s %8s s  %6s MB peak  %5s ms a photo\n" "albumsmith (album_build)" "$album" "$(($(median "$work/albumsmith.times" 2 | cut -d. -f1) / 1024))" "$(each albumsmith)"
  printf "%-48s %8s s  %6s MB peak a process  %5s ms a photo\n" "djpeg -scale 1/8, xargs -P $cores" "$floor" "$(($(median "$work/floor.times" 2 | cut -d. -f1) / 1024))" "$(each floor)"
  printf "%-48s %8s s  %6s MB peak a process  %5s ms a photo\n" "vipsthumbnail --size 159x, xargs -P $cores -n $per" "$vips" "$(($(median "$work/vips.times" 2 | cut -d. -f1) / 1024))" "$(each vips)"
  awk -v a="$album" -v f="$floor" -v v="$vips" 'BEGIN {
    printf "albumsmith / djpeg floor:    %.2f (goal <= 1.15)\nalbumsmith / vipsthumbnail: %.2f (goal <= 0.8)\n", a / f, a / v }'
  echo "rounds: $rounds, medians; all: $(tr '\n' ' ' < "$work/albumsmith.times")| $(tr '\n' ' ' < "$work/floor.times")| $(tr '\n' ' ' < "$work/vips.times")"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
compare all
compare "$pin"

# single NAME: album_build over the folder NAME; time, peak and the pictures without a thumbnail.
single() {
  local name=$1
  (cd "$work/$name" && /usr/bin/time -f "%e %M" -o "$work/$name.one" "$build/bench/album_build" > "$work/$name.out")
  read -r seconds kb < "$work/$name.one"
  printf "%-48s %8s s  %6s MB peak  %s of %s without a thumbnail\n" "$2" "$seconds" "$((kb / 1024))" \
    "$(grep -c '^no thumbnail' "$work/$name.out" || true)" "$(find "$work/$name/images" -type f ! -name '*.html' | wc -l)"
}

echo "-- large pictures, one album_build each"
big() {
  mkdir -p "$work/$1/images"
  shift
  "$@"
}
# Made with vips: ImageMagick's policy stops at 128 MP.
vips gaussnoise "$work/noise.v" 10000 10000 --mean 128 --sigma 50
vips cast "$work/noise.v" "$work/noise8.v" uchar
vips bandjoin "$work/noise8.v $work/noise8.v $work/noise8.v" "$work/rgb.v"
big jpeg100 vips copy "$work/rgb.v" "$work/jpeg100/images/big.jpg[Q=90,subsample-mode=on]"
single jpeg100 "JPEG 10000x10000, baseline 4:2:0"
big progressive100 vips copy "$work/rgb.v" "$work/progressive100/images/big.jpg[Q=90,interlace,subsample-mode=on]"
single progressive100 "JPEG 10000x10000, progressive 4:2:0"
big progressive444 vips copy "$work/rgb.v" "$work/progressive444/images/big.jpg[Q=90,interlace,subsample-mode=off]"
single progressive444 "JPEG 10000x10000, progressive 4:4:4"
big grey vips crop "$work/noise8.v" "$work/grey/images/grey.png" 0 0 5800 5800
single grey "PNG 5800x5800 grey"
big png100 vips copy "$work/rgb.v" "$work/png100/images/big.png[compression=1]"
single png100 "PNG 10000x10000 RGB"
rm -f "$work"/*.v

echo "-- hostile pictures (8 copies of each) beside 20 photos"
mkdir -p "$work/hostile/images"
for k in 1 2 3 4 5 6 7 8; do
  for picture in "$here/../tests/pictures"/*.{jpg,png,gif,bmp}; do
    base=$(basename "$picture")
    cp "$picture" "$work/hostile/images/$k-$base"
  done
done
find "$work/photos" -name '*.jpg' | sort | sed -n 1,20p | xargs cp -t "$work/hostile/images"
single hostile "hostile set"
