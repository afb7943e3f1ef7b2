#!/usr/bin/env bash
# Whole processes of the address collector beside `cat FILE > /dev/null` and
# beside the pipeline
#   grep -oE '[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' | tr A-Z a-z | sort -u
# on two texts, each at 100 MB and at 1 GB: generated text (5,000 addresses a
# MB, 100,000 distinct) and real prose (the system's documentation, else this
# source tree) with one of the same addresses every 1,000 bytes or so. The
# three run in turns from the page cache, several times; the table shows the
# medians, their ratios and the collector's peak memory.
#
# Usage: compare_with_grep.sh [build folder] [runs at 100 MB] [runs at 1 GB]
# TEXTS and SIZES (in MB) choose other rows, e.g. TEXTS=prose SIZES=100.
# The collector is `mailsieve --collect NAME` where the program has that
# command line, else the benchmark's driver with the same core call. The
# pipeline runs in the C locale (byte order, as the list is sorted).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs_small=${2:-5}
runs_large=${3:-3}
bench=$build/bench/mailsieve_collector_bench
[[ -x $bench ]] || { echo "no $bench: build with the benchmark package installed" >&2; exit 1; }
program=$build/bin/mailsieve
if [[ -x $program ]] && env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help 2>/dev/null | grep -q -- '--collect'; then
  collector=("$program" --collect)
  export QT_QPA_PLATFORM=offscreen
else
  collector=("$bench" --collect)
fi
echo "collector: ${collector[*]} NAME"

work=$(mktemp -d "${TMPDIR:-/tmp}/mailsieve-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prose: the documentation's text files and changelogs, else the sources here.
{
  find /usr/share/doc -type f \( -name '*.txt' -o -name 'copyright' -o -name 'README*' \) ! -name '*.gz' \
    -exec cat {} + 2>/dev/null || true
  find /usr/share/doc /usr/share/man -type f -name '*.gz' -print0 2>/dev/null | head -c 2000000 |
    xargs -0 -r zcat 2>/dev/null || true
} | head -c 30000000 > prose.txt
if (($(stat -c %s prose.txt) < 1000000)); then
  find "$here/../.." -type f \( -name '*.md' -o -name '*.cpp' -o -name '*.h' \) ! -path '*/build/*' -exec cat {} + > prose.txt
fi

# Runs a command (a whole process with its children) and prints its wall
# time and its processor time (user + system) in seconds, to the
# millisecond (/usr/bin/time gives hundredths, and `cat` takes a few).
timed() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" > /dev/null 2> command.err; } 2> time.out || { cat command.err >&2; return 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' time.out
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pipeline=(bash -c "LC_ALL=C grep -oE '[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' MAIL.TXT | LC_ALL=C tr A-Z a-z | LC_ALL=C sort -u > pipeline.lst")
read_once=(bash -c 'cat MAIL.TXT > /dev/null')

echo "wall: elapsed seconds; cpu: user + system seconds (fairer when others share the processors)"
printf '%-9s %5s | %7s %7s %7s %9s %8s | %7s %7s %7s %9s %8s | %7s  %s\n' text MB cat grep coll coll/grep coll/cat \
  cat grep coll coll/grep coll/cat peak_MB "list beside the pipeline's"
printf '%-9s %5s | %-49s | %-49s |\n' "" "" "wall (median)" "cpu (median)"
for text in ${TEXTS:-generated prose}; do
  for mb in ${SIZES:-100 1000}; do
    if [[ $text == generated ]]; then
      "$bench" --generate MAIL.TXT "$mb"
    else
      "$bench" --sprinkle prose.txt MAIL.TXT "$mb"
    fi
    runs=$runs_small
    ((mb < 1000)) || runs=$runs_large
    cat MAIL.TXT > /dev/null
    : > cat.t; : > grep.t; : > coll.t
    for ((k = 0; k < runs; k++)); do
      timed "${read_once[@]}" >> cat.t
      timed "${pipeline[@]}" >> grep.t
      timed "${collector[@]}" MAIL >> coll.t
    done
    /usr/bin/time -f '%M' -o peak.out "${collector[@]}" MAIL > /dev/null
    row=()
    for column in 1 2; do
      for tool in cat grep coll; do row+=("$(cut -d' ' -f$column $tool.t | median)"); done
    done
    if tr -d '\r' < MAIL.lst | cmp -s - pipeline.lst; then same="the same"; else
      same="$( (tr -d '\r' < MAIL.lst | diff - pipeline.lst || true) | grep -c '^[<>]' || true) lines differ"
    fi
    awk -v t="$text" -v mb="$mb" -v r="${row[*]}" -v p="$(tail -n 1 peak.out)" -v s="$same" 'BEGIN {
      split(r, v, " ")
      printf "%-9s %5d | %7.3f %7.3f %7.3f %9.2f %8.1f | %7.3f %7.3f %7.3f %9.2f %8.1f | %7.1f  %s\n", t, mb,
        v[1], v[2], v[3], v[3] / v[2], v[3] / v[1], v[4], v[5], v[6], v[6] / v[5], v[6] / (v[4] > 0 ? v[4] : 0.001), p / 1024, s }'
    rm -f MAIL.TXT MAIL.lst pipeline.lst
  done
done
echo "(medians of $runs_small runs at 100 MB and $runs_large at 1 GB, in turns; peak memory from one more run)"
