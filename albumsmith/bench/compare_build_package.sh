#!/usr/bin/env bash
# Whole processes of `albumsmith --build` and `albumsmith --package` on a
# folder of pictures that have their thumbnails (10,000 by default), beside
# doing the same file work with the plain tools:
#   --build    beside `tar -xf` of the very pages it writes (the same bytes,
#              written by one process);
#   --package  beside `mkdir Album`, `mv` of the two folders images and
#              thumbs into it and `cp -r` of restools, in one shell (packaging
#              also copies res and one thumbnail and moves the pages).
# Each run starts from a fresh copy of the folder (the copy is not timed); the
# two sides run in turns, several times; the table shows the medians of the
# wall time and of the processor time (user + system), and their ratios.
#
# Usage: compare_build_package.sh [build folder] [runs] [pictures] [cpus]
# With cpus (as taskset takes them, "0,1"), every timed process runs on
# those processors alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-5}
pictures=${3:-10000}
cpus=${4:-}
pin=()
if [[ -n $cpus ]]; then pin=(taskset -c "$cpus"); fi
program=$build/bin/albumsmith
[[ -x $program ]] || { echo "no $program: build the suite first" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d "${TMPDIR:-/tmp}/albumsmith-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The folder: pictures of a few kilobytes in the four formats, a thumbnail
# for each, the button images and the style sheet.
mkdir -p template/images template/thumbs template/restools template/res
picture=$(printf 'picture %.0s' {1..375})  # 3,000 bytes
thumbnail=${picture:0:800}
button=${picture:0:200}
(
  cd template
  for ((k = 0; k < pictures; k++)); do
    case $((k % 4)) in
      0) name=p$k.gif thumb=p$k.jpg ;;
      1) name=p$k.jpg thumb=p$k.jpg ;;
      2) name=p$k.png thumb=p$k.png ;;
      3) name=p$k.bmp thumb=p$k.bmp ;;
    esac
    printf '%s' "$picture" > "images/$name"
    printf '%s' "$thumbnail" > "thumbs/$thumb"
  done
  for b in home slideshow index videoplay first prev next last left right; do
    printf '%s' "$button" > "restools/$b.gif"
    printf '%s' "$button" > "restools/_$b.gif"
  done
  echo 'body {}' > res/st.css
)

# The pages --build writes, as a tar for the plain side.
rm -rf ref && cp -a template ref
(cd ref && "$program" --build > /dev/null)
(cd ref && tar -cf ../pages.tar index.html slideshow.html $(cd images && ls -- *.html | sed 's|^|images/|'))
# The built folder, for packaging.
rm -rf built && cp -a ref built

# Wall and processor time (user + system) of one process and its children,
# to the tenth of a millisecond (a packaging takes a few milliseconds).
timed() {
  "${pin[@]}" python3 -c '
import os, sys, time
start = time.perf_counter()
child = os.fork()
if child == 0:
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(child, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print("%.4f %.4f" % (wall, usage.ru_utime + usage.ru_stime))
' "$@"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Hard links: --build and tar write new files and the packaging only renames,
# so the template is never changed through them.
fresh() { rm -rf run && cp -al "$1" run && sync; }

package_plain='mkdir Album && mv images thumbs Album/ && cp -r restools Album/'

: > build.t; : > tar.t; : > package.t; : > mv.t
for ((k = 0; k < runs; k++)); do
  fresh template; (cd run && timed "$program" --build) >> build.t
  fresh template; (cd run && timed tar -xf ../pages.tar) >> tar.t
  fresh built; (cd run && timed "$program" --package) >> package.t
  fresh built; (cd run && timed bash -c "$package_plain") >> mv.t
done
# The last packaging gives the album.
fresh built; (cd run && "$program" --package)
[[ -f run/Album/images/p1.jpg && -f run/Album/thumbs/p1.jpg && ! -e run/images ]] ||
  { echo "packaging did not give the album" >&2; exit 1; }

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
echo "$pictures pictures with thumbnails; $runs runs each, in turns; medians in seconds${cpus:+; on processors $cpus}"
printf '%-10s %8s %8s %8s | %8s %8s %8s\n' "" "wall" "plain" "ratio" "cpu" "plain" "ratio"
for pair in "build tar" "package mv"; do
  set -- $pair
  w1=$(col 1 "$1.t"); w2=$(col 1 "$2.t"); c1=$(col 2 "$1.t"); c2=$(col 2 "$2.t")
  printf '%-10s %8s %8s %8s | %8s %8s %8s\n' "--$1" "$w1" "$w2" "$(ratio "$w1" "$w2")" "$c1" "$c2" "$(ratio "$c1" "$c2")"
done
echo "plain: --build beside tar -xf of the same pages (goal <= 1.0); --package beside mkdir, mv of the two folders, cp -r restools (goal <= 2)"
