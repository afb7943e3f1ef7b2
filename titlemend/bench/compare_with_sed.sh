#!/usr/bin/env bash
# titlemend beside `sed -i` followed by `sync` (so that the pages are on the
# disk when it ends, as titlemend's are), both as whole processes, on the
# same 10,000 pages of 20 KB: the first run (every title to change) and the
# second run (every title already right). Each is measured on the disk alone
# and while another program writes 2 GB to the same disk (`dd`, started just
# before the timed run), on all the machine's cores and pinned to two
# (`taskset -c 0,1`, or TWO_CORES below). Rounds are interleaved, the one that goes first
# alternates, and the disk is synced before each timed run so that neither
# pays for the other's writes. Prints the medians of the wall times and
# their ratios.
#
# Every page is "page.NNNNN.htm" with its title alone on a CR LF line, so that
# the sed expression gives the very bytes titlemend gives; this is checked.
#
# Usage: [TWO_CORES=8,9] compare_with_sed.sh [build folder] [rounds]
# TWO_CORES: the processors of the two-core rows, as taskset takes them
# (default 0,1), so that runs beside other measurements can keep apart.
set -euo pipefail

build="${1:-build}"
rounds="${2:-5}"
two_cores="${TWO_CORES:-0,1}"
program="$build/bin/titlemend"
[ -x "$program" ] || { echo "no $program: build the suite first" >&2; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/titlemend"

pages=10000
work="$(mktemp -d "${TMPDIR:-/tmp}/titlemend-sed-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/pristine" "$work/fixer" "$work/sed"

# One page of exactly 20 KB: a head with the title, paragraphs, the end.
python3 - "$work/pristine" "$pages" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\r\n"
tail = "</body>\r\n</html>\r\n"
for i in range(count):
    page = ("<html>\r\n<head>\r\n<title>Old title %d</title>\r\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html\">\r\n</head>\r\n<body>\r\n") % i
    while len(page) + len(line) + len(tail) <= 20 * 1024:
        page += line
    page += "x" * (20 * 1024 - len(page) - len(tail) - 2) + "\r\n" + tail
    with open("%s/page.%05d.htm" % (folder, i), "w", newline="") as f:
        f.write(page)
PY

restore() {  # folder: every page back to its old text, on the disk
  rm -rf "$1" && cp -r "$work/pristine" "$1" && sync
}
now() { date +%s.%N; }
pin=()
run_fixer() { "${pin[@]}" "$program" --fix "$work/fixer" >/dev/null; }
run_sed() {
  (cd "$work/sed" && printf '%s\0' *.htm |
     "${pin[@]}" xargs -0 sed -i -e 's|<title>[^<]*</title>|<title>page</title>|' && "${pin[@]}" sync)
}
busy=0
timed() {  # command: prints its wall time in seconds
  sync
  local start end writer=
  if ((busy)); then
    dd if=/dev/zero of="$work/big" bs=1M count=2048 status=none &
    writer=$!
    sleep 0.3
  fi
  start=$(now)
  "$@"
  end=$(now)
  if [ -n "$writer" ]; then
    wait "$writer"
    rm -f "$work/big"
    sync
  fi
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for cores in all 2; do
  if [ "$cores" = 2 ]; then pin=(taskset -c "$two_cores"); else pin=(); fi
  for busy in 0 1; do
    if ((busy)); then setting="while dd writes 2 GB"; else setting="disk alone"; fi
    label="$cores cores, $setting"
    : >"$work/first.fixer"; : >"$work/first.sed"; : >"$work/second.fixer"; : >"$work/second.sed"
    for ((round = 1; round <= rounds; round++)); do
      restore "$work/fixer"
      restore "$work/sed"
      for run in first second; do
        if ((round % 2)); then order="fixer sed"; else order="sed fixer"; fi
        for who in $order; do
          if [ "$who" = fixer ]; then t=$(timed run_fixer); else t=$(timed run_sed); fi
          echo "$t" >>"$work/$run.$who"
        done
      done
      for name in page.00000.htm page.05000.htm page.09999.htm; do
        cmp -s "$work/fixer/$name" "$work/sed/$name" || { echo "titlemend and sed wrote different $name" >&2; exit 1; }
      done
      printf '%s, round %d: first run titlemend %.3f s, sed+sync %.3f s; second run titlemend %.3f s, sed+sync %.3f s\n' \
        "$label" "$round" "$(tail -1 "$work/first.fixer")" "$(tail -1 "$work/first.sed")" \
        "$(tail -1 "$work/second.fixer")" "$(tail -1 "$work/second.sed")"
    done
    for run in first second; do
      fixer=$(median <"$work/$run.fixer")
      sed=$(median <"$work/$run.sed")
      printf '%s: %s run, medians of %d: titlemend %.3f s, sed -i + sync %.3f s, titlemend/sed %.3f\n' "$label" "$run" \
        "$rounds" "$fixer" "$sed" "$(echo "$fixer / $sed" | bc -l)"
    done
  done
done
