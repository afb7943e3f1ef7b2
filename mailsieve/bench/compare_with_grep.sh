#!/usr/bin/env bash
# Whole processes of the address collector beside `cat FILE > /dev/null` and
# beside the pipelines a person would pick instead,
#   grep -oE '[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' | tr A-Z a-z | sort -u
#   rg -o (the same pattern) | tr A-Z a-z | sort -u    (where ripgrep is installed)
# on two texts: generated text (5,000 addresses a MB, 100,000 distinct; dense
# mail-like text) and real prose (the system's documentation, else this
# source tree) with one of the same addresses every 1,000 bytes or so. Each
# row is run on every processor of the machine and again pinned to two
# (`taskset -c 0,1`). The commands run in turns from the page cache, several
# times; the table shows the medians, the collector's ratios to each and its
# peak memory.
#
# Usage: compare_with_grep.sh [build folder] [runs below 1 GB] [runs at 1 GB]
# ROWS chooses other rows (TEXT:MB ..., default "generated:400 prose:1000";
# TEXTS and SIZES, e.g. TEXTS=prose SIZES=100, give every pair of them), and
# CORES the processor sets ("all" and a taskset list, default "all 0,1").
# The collector is `mailsieve --collect NAME` where the program has that
# command line, else the benchmark's driver with the same core call. The
# pipelines run in the C locale (byte order, as the list is sorted).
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
# ripgrep byte-wise ((?-u)), every byte a text (-a), matches only.
ripgrep=(bash -c "LC_ALL=C rg -a -o --no-filename --no-line-number '(?-u)[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' MAIL.TXT | LC_ALL=C tr A-Z a-z | LC_ALL=C sort -u > ripgrep.lst")
tools=(cat grep coll)
if command -v rg > /dev/null; then tools=(cat grep rg coll); else echo "(no ripgrep: its column is left out)"; fi
read_once=(bash -c 'cat MAIL.TXT > /dev/null')

rows=(${ROWS:-})
if ((${#rows[@]} == 0)); then
  if [[ -n ${TEXTS:-}${SIZES:-} ]]; then
    for text in ${TEXTS:-generated prose}; do for mb in ${SIZES:-100 1000}; do rows+=("$text:$mb"); done; done
  else
    rows=(generated:400 prose:1000)
  fi
fi
core_sets=(${CORES:-all 0,1})

echo "wall: elapsed seconds; cpu: user + system seconds (fairer when others share the processors)"
echo "cores: \"all\" the machine's $(nproc --all), else the processors the commands are pinned to (taskset -c)"
line="$(printf '%-9s %5s %5s |' text MB cores)"
for tool in "${tools[@]}"; do line+="$(printf ' %7s' "$tool")"; done
for tool in "${tools[@]}"; do [[ $tool == coll ]] || line+="$(printf ' %9s' "coll/$tool")"; done
echo "$line |   cpu: $(for tool in "${tools[@]}"; do printf ' %7s' "$tool"; done) | peak_MB  load  list beside the pipeline's"
for row in "${rows[@]}"; do
  text=${row%%:*}
  mb=${row#*:}
  if [[ $text == generated ]]; then
    "$bench" --generate MAIL.TXT "$mb"
  else
    "$bench" --sprinkle prose.txt MAIL.TXT "$mb"
  fi
  runs=$runs_small
  ((mb < 1000)) || runs=$runs_large
  for cores in "${core_sets[@]}"; do
    pin=()
    if [[ $cores != all ]]; then
      command -v taskset > /dev/null || { echo "(no taskset: the row on $cores is left out)"; continue; }
      pin=(taskset -c "$cores")
    fi
    cat MAIL.TXT > /dev/null
    # The system's load over the last minute as the row starts: the collector
    # reads on fewer threads while other programs keep the processors busy.
    load=$(cut -d' ' -f1 /proc/loadavg 2> /dev/null || echo 0)
    for tool in "${tools[@]}"; do : > "$tool.t"; done
    for ((k = 0; k < runs; k++)); do
      for tool in "${tools[@]}"; do
        case $tool in
          cat) timed "${pin[@]}" "${read_once[@]}" >> cat.t ;;
          grep) timed "${pin[@]}" "${pipeline[@]}" >> grep.t ;;
          rg) timed "${pin[@]}" "${ripgrep[@]}" >> rg.t ;;
          coll) timed "${pin[@]}" "${collector[@]}" MAIL >> coll.t ;;
        esac
      done
    done
    /usr/bin/time -f '%M' -o peak.out "${pin[@]}" "${collector[@]}" MAIL > /dev/null
    row_values=()
    for column in 1 2; do
      for tool in "${tools[@]}"; do row_values+=("$(cut -d' ' -f$column "$tool.t" | median)"); done
    done
    if tr -d '\r' < MAIL.lst | cmp -s - pipeline.lst; then same="the same"; else
      same="$( (tr -d '\r' < MAIL.lst | diff - pipeline.lst || true) | grep -c '^[<>]' || true) lines differ"
    fi
    if [[ -f ripgrep.lst ]] && ! cmp -s pipeline.lst ripgrep.lst; then same+=" (ripgrep's differs)"; fi
    awk -v t="$text" -v mb="$mb" -v c="$cores" -v names="${tools[*]}" -v r="${row_values[*]}" \
        -v p="$(tail -n 1 peak.out)" -v s="$same" -v l="$load" 'BEGIN {
      n = split(names, name, " "); split(r, v, " ")
      for (k = 1; k <= n; ++k) { wall[name[k]] = v[k]; cpu[name[k]] = v[n + k] }
      printf "%-9s %5d %5s |", t, mb, c
      for (k = 1; k <= n; ++k) printf " %7.3f", wall[name[k]]
      for (k = 1; k <= n; ++k) if (name[k] != "coll") printf " %9.2f", wall["coll"] / (wall[name[k]] > 0 ? wall[name[k]] : 0.001)
      printf " |   cpu: "
      for (k = 1; k <= n; ++k) printf " %7.3f", cpu[name[k]]
      printf " | %7.1f %5.1f  %s\n", p / 1024, l, s }'
    rm -f MAIL.lst pipeline.lst ripgrep.lst
  done
  rm -f MAIL.TXT
done
echo "(medians of $runs_small runs below 1 GB and $runs_large at 1 GB, in turns; peak memory from one more run)"
