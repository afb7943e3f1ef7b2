#!/usr/bin/env bash
# An editor saves pages while `titlemend --fix` runs over them, as a person
# working on the site during a run would: most saves as editors make them (a
# new file renamed over the page), some written in place. Each save puts a
# line "edit N" with the page's own running number into the page and its old
# title back. After each run every page must hold the last edit saved to it:
# a run that replaced a page with its rewrite of an older text lost an edit.
# Also no work file may stay. Prints the edits saved and lost; fails when one
# was lost.
#
# Usage: edits_during_run.sh PROGRAM [pages] [runs]
set -euo pipefail

program="$(realpath "$1")"
pages="${2:-5000}"
runs="${3:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/titlemend-edits-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/site"

cat >"$work/editor.py" <<'PY'
import json, os, random, signal, sys, time

folder, pages, state, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
last = json.load(open(state)) if os.path.exists(state) else [0] * pages
filler = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\r\n" * 60

def text(i):
    return ("<html>\r\n<head>\r\n<title>Old %d</title>\r\n</head>\r\n<body>\r\nedit %d\r\n%s</body>\r\n</html>\r\n"
            % (i, last[i], filler))

def save(i, in_place):
    last[i] += 1
    path = "%s/page%05d.htm" % (folder, i)
    if in_place:
        with open(path, "w", newline="") as f:  # emptied at its opening, then written
            f.write(text(i))
    else:
        new = "%s/.page%05d.htm.new" % (folder, i)
        with open(new, "w", newline="") as f:
            f.write(text(i))
        os.rename(new, path)

if mode == "all":  # every page saved once, before the run
    for i in range(pages):
        save(i, False)
    json.dump(last, open(state, "w"))
    sys.exit(0)

stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
saves = 0
while not stop:
    save(random.randrange(pages), random.random() < 0.3)
    saves += 1
    time.sleep(0.0005)
json.dump(last, open(state, "w"))
print(saves)
PY

cat >"$work/check.py" <<'PY'
import json, os, re, sys
folder, pages, state = sys.argv[1], int(sys.argv[2]), sys.argv[3]
last = json.load(open(state))
lost = 0
for i in range(pages):
    data = open("%s/page%05d.htm" % (folder, i), "rb").read()
    found = re.search(rb"\nedit (\d+)\r", data)
    if found is None or int(found.group(1)) != last[i]:
        lost += 1
        print("page%05d.htm holds edit %s, the last saved is %d" % (i, found and found.group(1).decode(), last[i]),
              file=sys.stderr)
left = [n for n in os.listdir(folder) if n.startswith(".titlemend-")]
if left:
    print("work files left: %s" % left, file=sys.stderr)
print(lost + len(left))
PY

total_saves=0
total_lost=0
for ((run = 1; run <= runs; run++)); do
  python3 "$work/editor.py" "$work/site" "$pages" "$work/state" all
  python3 "$work/editor.py" "$work/site" "$pages" "$work/state" during >"$work/saves" &
  editor=$!
  sleep 0.2
  (cd "$work/site" && "$program" --fix >/dev/null) || { kill -TERM "$editor"; wait "$editor" || true; exit 1; }
  kill -TERM "$editor"
  wait "$editor"
  # Saves that came after the run ended are no edit it could lose: the run
  # must have left every page with its last edit all the same.
  lost=$(python3 "$work/check.py" "$work/site" "$pages" "$work/state")
  saves=$(cat "$work/saves")
  echo "run $run: $saves edits saved during the run, $lost lost"
  total_saves=$((total_saves + saves))
  total_lost=$((total_lost + lost))
done
echo "over $runs runs of $pages pages: $total_saves edits saved, $total_lost lost"
[ "$total_lost" -eq 0 ]
