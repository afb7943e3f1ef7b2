#!/usr/bin/env bash
# Opens a packaged album in headless Chromium and checks that every image of
# its pages loads: Album/index.html, slideshow.html (and the secondary pair
# when present) and every picture page in Album/images. Links between the
# album's own pages are checked too. Prints what is broken and exits 1 when
# anything is; prints a summary and exits 0 otherwise.
#
# Usage: check_album.sh DIR     (DIR holds the folder Album)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
album=$(cd "$1/Album" && pwd) || { echo "$0: no folder Album in $1" >&2; exit 2; }
chromium=${CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "$0: $chromium not found (apt-get install chromium)" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The pages, relative to the album, as a JavaScript list.
pages=()
for page in index.html slideshow.html index_2.html slideshow_2.html; do
  [ -f "$album/$page" ] && pages+=("$page")
done
while IFS= read -r -d '' page; do
  pages+=("images/${page##*/}")
done < <(find "$album/images" -maxdepth 1 -type f -name '*.html' -print0 | sort -z)
if [ ${#pages[@]} -eq 0 ]; then
  echo "$0: the album holds no page" >&2
  exit 1
fi
list=$(printf '%s\n' "${pages[@]}" | python3 -c 'import json,sys; print(json.dumps([l.rstrip("\n") for l in sys.stdin]))')

# The checker is served beside the album from one local origin, so that it can
# look into each page loaded in a frame.
ln -s "$album" "$work/Album"
cat > "$work/check.html" <<HTML
<!DOCTYPE html>
<html><body><pre id="result">RUNNING</pre>
<script>
const pages = $list;
const problems = [];
let images = 0, links = 0;

function loadFrame(page) {
  return new Promise(resolve => {
    const frame = document.createElement('iframe');
    frame.onload = () => resolve(frame);
    frame.src = 'Album/' + encodeURI(page).replace(/#/g, '%23').replace(/\?/g, '%3F');
    document.body.appendChild(frame);
  });
}

function imageDone(img) {
  if (img.complete) return Promise.resolve();
  return new Promise(resolve => {
    img.addEventListener('load', resolve, {once: true});
    img.addEventListener('error', resolve, {once: true});
  });
}

async function checkPage(page) {
  const frame = await loadFrame(page);
  const doc = frame.contentDocument;
  if (!doc || !doc.body) { problems.push(page + ': page did not load'); return; }
  for (const img of Array.from(doc.images)) {
    await imageDone(img);
    images++;
    if (!(img.complete && img.naturalWidth > 0)) problems.push(page + ': broken image ' + img.getAttribute('src'));
  }
  for (const a of Array.from(doc.querySelectorAll('a[href]'))) {
    const url = new URL(a.getAttribute('href'), doc.baseURI);
    if (url.origin !== location.origin) continue;  // the site's own addresses and script links
    links++;
    const answer = await fetch(url.href, {method: 'HEAD'}).catch(() => null);
    if (!answer || !answer.ok) problems.push(page + ': broken link ' + a.getAttribute('href'));
  }
  frame.remove();
}

(async () => {
  for (const page of pages) await checkPage(page);
  document.getElementById('result').textContent = problems.length
      ? 'BROKEN\n' + problems.join('\n')
      : 'OK ' + pages.length + ' pages, ' + images + ' images, ' + links + ' links';
})();
</script></body></html>
HTML

# A local web server on a free port. Its log is made first: the server's own
# redirection happens only once its process runs, and the look for the port
# below may come before that.
: > "$work/server.log"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work" > "$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "$0: the local web server did not start" >&2; cat "$work/server.log" >&2; exit 2; }

dom=$("$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --run-all-compositor-stages-before-draw --virtual-time-budget=30000 \
  --dump-dom "http://127.0.0.1:$port/check.html" 2>/dev/null)
result=$(printf '%s' "$dom" | python3 -c '
import html, re, sys
m = re.search(r"<pre id=\"result\">(.*?)</pre>", sys.stdin.read(), re.S)
print(html.unescape(m.group(1)) if m else "NO RESULT")')

case "$result" in
  OK*)
    echo "Album $album: $result"
    ;;
  *)
    echo "Album $album: $result" >&2
    exit 1
    ;;
esac
