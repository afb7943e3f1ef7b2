#!/usr/bin/env python3
"""Checks albums as their visitors meet them on a web server.

Each album folder (one that holds index.html: a working folder after "Luu
ket qua", or a packaged Album) is served by `python3 -m http.server` on the
loopback address, which takes names as the Linux file system does, letter
case and all, and every page of it is opened in headless Chromium in a window
of 1280x800 and one of 390x844. The album is broken when:
  - a request of the pages (pages, thumbnails, pictures, buttons, the style
    sheet res/st.css) is answered with anything but 200;
  - an image of a page does not decode (no natural width);
  - a page that links a style sheet gets none with rules;
  - a picture of the slideshow (each of its list, shown in turn) is not
    inside the window, or a thumbnail of the index is wider than it;
  - two cells of the index show one thumbnail;
  - a link to one of the album's own files finds none.
Prints what is broken and exits 1 when anything is; prints a summary and
exits 0 otherwise (2 when it can't check: no Chromium, no album).

Usage: check_album.py FOLDER...   (each FOLDER holds index.html, or Album/index.html)
Python's standard library only; CHROMIUM names the browser (/usr/bin/chromium).
"""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

WINDOWS = [[1280, 800], [390, 844]]

# Runs in check.html beside the album: opens each page in a frame of each
# window size, waits for its images and checks them, and leaves its findings
# as JSON in <pre id="result">.
CHECKER = r"""
const pages = PAGES;
const windows = WINDOWS;
const problems = [];
const counts = {pages: 0, images: 0, slides: 0, links: 0, sheets: 0};

function address(page) {
  return 'Album/' + page.split('/').map(encodeURIComponent).join('/');
}

function loadFrame(page, [width, height]) {
  return new Promise(resolve => {
    const frame = document.createElement('iframe');
    frame.style.cssText = 'border:0;display:block;width:' + width + 'px;height:' + height + 'px';
    frame.onload = () => resolve(frame);
    frame.src = address(page);
    document.body.appendChild(frame);
  });
}

function settled(img) {
  if (img.complete) return Promise.resolve();
  return new Promise(resolve => {
    img.addEventListener('load', resolve, {once: true});
    img.addEventListener('error', resolve, {once: true});
  });
}

function inside(rect, win) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= win.innerWidth + 0.5 && rect.bottom <= win.innerHeight + 0.5;
}

function box(rect) {
  return Math.round(rect.left) + ',' + Math.round(rect.top) + ' ' + Math.round(rect.width) + 'x' + Math.round(rect.height);
}

async function checkPage(page, size, first) {
  const frame = await loadFrame(page, size);
  const win = frame.contentWindow, doc = frame.contentDocument;
  const where = page + ' (' + size.join('x') + ')';
  if (!doc || !doc.body) { problems.push(where + ': the page did not load'); frame.remove(); return; }
  if (first) counts.pages++;
  for (const img of Array.from(doc.images)) {
    await settled(img);
    if (!first) continue;
    counts.images++;
    if (!(img.complete && img.naturalWidth > 0)) problems.push(where + ': image not decoded: ' + img.getAttribute('src'));
  }
  for (const link of Array.from(doc.querySelectorAll('link[rel=stylesheet]'))) {
    let rules = 0;
    try { rules = link.sheet ? link.sheet.cssRules.length : 0; } catch (e) { rules = 0; }
    if (first) counts.sheets++;
    if (rules === 0) problems.push(where + ': no style sheet from ' + link.getAttribute('href'));
  }
  const thumbnails = new Set();
  for (const img of Array.from(doc.querySelectorAll('table.index_table img'))) {
    const src = img.getAttribute('src');
    if (first && thumbnails.has(src)) problems.push(where + ': two pictures share the thumbnail ' + src);
    thumbnails.add(src);
    const rect = img.getBoundingClientRect();
    if (rect.left < 0 || rect.right > win.innerWidth + 0.5) {
      problems.push(where + ': thumbnail ' + img.getAttribute('src') + ' outside the window: ' + box(rect));
    }
  }
  const slide = doc.images.slide;
  if (slide && Array.isArray(win.slideimages)) {
    win.slideit = () => {};  // the show stops; each picture is shown in turn here
    for (const src of win.slideimages) {
      const shown = new Promise(resolve => {
        slide.addEventListener('load', resolve, {once: true});
        slide.addEventListener('error', resolve, {once: true});
      });
      slide.src = src;
      await shown;
      counts.slides++;
      const rect = slide.getBoundingClientRect();
      if (!(slide.naturalWidth > 0)) problems.push(where + ': slideshow picture not decoded: ' + src);
      else if (!inside(rect, win)) problems.push(where + ': slideshow picture ' + src + ' outside the window: ' + box(rect));
    }
  }
  if (first) {
    for (const a of Array.from(doc.querySelectorAll('a[href]'))) {
      const url = new URL(a.getAttribute('href'), doc.baseURI);
      if (url.origin !== location.origin) continue;  // the site's own addresses and script links
      counts.links++;
      const answer = await fetch(url.href, {method: 'HEAD'}).catch(() => null);
      if (!answer || !answer.ok) problems.push(where + ': link finds nothing: ' + a.getAttribute('href'));
    }
  }
  frame.remove();
}

(async () => {
  try {
    for (const page of pages) {
      for (let w = 0; w < windows.length; w++) await checkPage(page, windows[w], w === 0);
    }
  } catch (e) {
    problems.push('the check itself failed: ' + e);
  }
  document.getElementById('result').textContent = JSON.stringify({problems, counts});
})();
"""

REQUEST = re.compile(r'"(GET|HEAD) (\S+) HTTP/[0-9.]+" (\d{3})')


def album_root(folder):
    for candidate in (folder, os.path.join(folder, "Album")):
        if os.path.isfile(os.path.join(candidate, "index.html")):
            return os.path.realpath(candidate)
    return None


def album_pages(album):
    pages = [p for p in ("index.html", "slideshow.html", "index_2.html", "slideshow_2.html")
             if os.path.isfile(os.path.join(album, p))]
    images = os.path.join(album, "images")
    if os.path.isdir(images):
        pages += ["images/" + name for name in sorted(os.listdir(images))
                  if name.endswith(".html") and os.path.isfile(os.path.join(images, name))]
    return pages


def start_server(root):
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", root],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    port = re.search(r"port (\d+)", line)
    if not port:
        server.kill()
        raise RuntimeError("the local web server did not start: " + line + server.stderr.read())
    return server, int(port.group(1))


def check(folder, chromium):
    album = album_root(folder)
    if album is None:
        print(f"{folder}: no album (index.html) in it", file=sys.stderr)
        return None
    pages = album_pages(album)
    work = tempfile.mkdtemp(prefix="check_album.")
    server = None
    try:
        os.symlink(album, os.path.join(work, "Album"))
        with open(os.path.join(work, "check.html"), "w", encoding="utf-8") as out:
            script = CHECKER.replace("PAGES", json.dumps(pages)).replace("WINDOWS", json.dumps(WINDOWS))
            out.write('<!DOCTYPE html>\n<html><body><pre id="result">RUNNING</pre>\n<script>' + script +
                      "</script></body></html>\n")
        server, port = start_server(work)
        dom = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--window-size=1400,1000", "--user-data-dir=" + os.path.join(work, "profile"),
             "--run-all-compositor-stages-before-draw", "--virtual-time-budget=120000", "--dump-dom",
             f"http://127.0.0.1:{port}/check.html"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600).stdout
        time.sleep(0.2)  # the server's last log lines
        server.terminate()
        log = server.communicate(timeout=10)[1]
        server = None
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)

    found = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    try:
        result = json.loads(html.unescape(found.group(1))) if found else None
    except ValueError:
        result = None
    if result is None:
        return [f"the check gave no result ({found.group(1)[:80] if found else 'no page'})"], {}
    problems = result["problems"]
    requests = [(m.group(1), m.group(2), m.group(3)) for m in REQUEST.finditer(log)]
    requests = [r for r in requests if r[1] not in ("/check.html", "/favicon.ico")]
    answered = set()  # the paths answered 200: a frame opened again may ask "changed?" and get 304
    for method, path, status in requests:
        if status == "200" or (status == "304" and path in answered):
            answered.add(path)
        else:
            problems.append(f"{method} {path}: answered {status}")
    linked_sheet = result["counts"].get("sheets", 0) > 0
    if linked_sheet and not any(path == "/Album/res/st.css" for _, path, _ in requests):
        problems.append("res/st.css was never asked for")
    counts = dict(result["counts"], requests=len(requests))
    return problems, counts


def main():
    if len(sys.argv) < 2:
        print("usage: check_album.py FOLDER...", file=sys.stderr)
        return 2
    chromium = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    if not os.access(chromium, os.X_OK):
        print(f"{sys.argv[0]}: {chromium} not found (apt-get install chromium)", file=sys.stderr)
        return 2
    broken = False
    for folder in sys.argv[1:]:
        checked = check(folder, chromium)
        if checked is None:
            return 2
        problems, counts = checked
        if problems:
            broken = True
            print(f"Album {folder}: BROKEN", file=sys.stderr)
            for problem in problems:
                print("  " + problem, file=sys.stderr)
        else:
            print(f"Album {folder}: OK {counts['pages']} pages, {counts['images']} images, "
                  f"{counts['slides']} slideshow pictures in {len(WINDOWS)} windows, {counts['links']} links, "
                  f"{counts['requests']} requests answered 200")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
