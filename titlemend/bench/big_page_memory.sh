#!/usr/bin/env bash
# titlemend --fix on one page of 2 GB, with its peak memory (GNU time's
# maximum resident set size) and its wall time, in three forms: its title in
# its head to change (LF line ends, so every line changes too); the same page
# already right (only read); its only change at its very end (the bytes
# before it are copied from the page once the change is seen); and, beside
# them, `cat PAGE > /dev/null` and `cp PAGE` for the time of reading and
# writing the same bytes.
#
# Usage: big_page_memory.sh [build folder] [size in MB]
set -euo pipefail

build="${1:-build}"
megabytes="${2:-2048}"
program="$build/bin/titlemend"
[ -x "$program" ] || { echo "no $program: build the suite first" >&2; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/titlemend"

work="$(mktemp -d "${TMPDIR:-/tmp}/titlemend-big-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A page of about `megabytes` MB: a head with its title, then lines of text.
make_page() {  # make_page FILE HEAD LINE-END TAIL
  python3 - "$1" "$megabytes" "$2" "$3" "$4" <<'PY'
import sys
path, megabytes, head, end, tail = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
end = end.encode().decode("unicode_escape")
head = head.replace("\\n", end)
tail = tail.replace("\\n", end)
line = ("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>" + end).encode()
block = line * (1 << 14)
with open(path, "wb") as f:
    f.write(head.encode())
    for _ in range((megabytes * (1 << 20) + len(block) - 1) // len(block)):
        f.write(block)
    f.write(tail.encode())
PY
}

measure() {  # measure WHAT COMMAND...
  local what="$1" log="$work/time.log"
  shift
  sync
  /usr/bin/time -v "$@" >/dev/null 2>"$log"
  printf '%-48s %8s MB peak  %8s\n' "$what" \
    "$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$log")" \
    "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")"
}

mkdir "$work/site"
page="$work/site/big.htm"
make_page "$page" "<html>\n<head>\n  <title>Old title</title>\n</head>\n<body>\n" '\n' "</body>\n</html>\n"
echo "one page of $(( $(stat -c %s "$page") / 1048576 )) MB"
measure "cat PAGE > /dev/null" cat "$page"
measure "cp PAGE COPY" cp "$page" "$work/copy.htm"
rm -f "$work/copy.htm"
measure "titlemend --fix: title and line ends to change" "$program" --fix "$work/site"
[ "$(head -c 43 "$page")" = "$(printf '<html>\r\n<head>\r\n<title>big</title>\r\n</head>')" ] ||
  echo "the page did not begin as it should"
measure "titlemend --fix: the page already right" "$program" --fix "$work/site"
rm -f "$page"
make_page "$page" "<html>\n<head>\n<title>big</title>\n</head>\n<body>\n" '\r\n' "</body>\n</html>\n<title>x</title>\n"
measure "titlemend --fix: the only change at the end" "$program" --fix "$work/site"
python3 - "$page" <<'PY' || echo "the page did not end as it should"
import sys
with open(sys.argv[1], "rb") as f:
    f.seek(-30, 2)
    sys.exit(0 if f.read().endswith(b"</html>\r\n<title>big</title>\r\n") else 1)
PY
