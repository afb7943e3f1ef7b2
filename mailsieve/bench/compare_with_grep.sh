#!/usr/bin/env bash
# Collects the addresses of the benchmark's generated text (about 100 MB,
# 500,000 addresses, 100,000 distinct) with mailsieve's passes and with
#   grep -oE '[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' | tr A-Z a-z | sort -u
# and prints both times, their ratio and the collector's peak memory.
#
# Usage: compare_with_grep.sh [build folder]   (default: build)
# The pipeline runs in the C locale (byte order, as the list is sorted).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench=$(cd "$build" && pwd)/bench/mailsieve_collector_bench
[[ -x $bench ]] || { echo "no $bench: build with the benchmark package installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mailsieve-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bench" --generate MAIL.TXT
size=$(stat -c %s MAIL.TXT)
cat MAIL.TXT > /dev/null  # both read it from the page cache

now() { date +%s.%N; }
runs=5
best_pipe=
best_coll=
for ((k = 0; k < runs; k++)); do
  t0=$(now)
  LC_ALL=C grep -oE '[-.+_a-zA-Z0-9]+@[-.+_a-zA-Z0-9]+' MAIL.TXT | LC_ALL=C tr A-Z a-z | LC_ALL=C sort -u > pipeline.lst
  t1=$(now)
  "$bench" --collect MAIL.TXT > collector.out
  t2=$(now)
  best_pipe=$(awk -v a="$t0" -v b="$t1" -v best="$best_pipe" 'BEGIN { d = b - a; print (best == "" || d < best) ? d : best }')
  best_coll=$(awk -v a="$t1" -v b="$t2" -v best="$best_coll" 'BEGIN { d = b - a; print (best == "" || d < best) ? d : best }')
done

printf 'input:      %d bytes, %s addresses in the list (%s from the pipeline)\n' \
  "$size" "$(cut -d' ' -f2 collector.out)" "$(wc -l < pipeline.lst)"
if tr -d '\r' < MAIL.lst | cmp -s - pipeline.lst; then
  echo "lists:      the same"
else
  echo "lists:      DIFFERENT"
fi
printf 'pipeline:   %.3f s (best of %d)\n' "$best_pipe" "$runs"
printf 'collector:  %.3f s (best of %d)\n' "$best_coll" "$runs"
printf 'ratio:      %.2f (collector time / pipeline time)\n' "$(awk -v c="$best_coll" -v p="$best_pipe" 'BEGIN { print c / p }')"

if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -f '%M' -o peak.txt "$bench" --collect MAIL.TXT > /dev/null
  peak_kib=$(tail -n 1 peak.txt)
  printf 'peak memory: %d KiB (%.2f x the input)\n' "$peak_kib" "$(awk -v k="$peak_kib" -v s="$size" 'BEGIN { print k * 1024 / s }')"
else
  echo "peak memory: /usr/bin/time not installed (Debian package time)"
fi
