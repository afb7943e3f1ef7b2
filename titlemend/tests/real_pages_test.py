#!/usr/bin/env python3
"""titlemend --fix on real pages: a few hundred HTML pages of Debian's
documentation, written by different generators (Sphinx, AsciiDoc, DocBook
stylesheets, gtk-doc, the SQLite and Debian references' own tools), and
hand-written pages for what they lack (attributes on the title, SVG icons,
comments, scripts, textareas, pages minified onto one line).

Each page is read before and after by Python's own HTML tokenizer
(html.parser): its events with the page's title elements cut out must be the
same (line ends and the blanks beside a title aside), and every title of the
page must afterwards be the page's name up to its first dot. A title that
stood alone on its line must give exactly the line <title>NAME</title> CR LF.

Usage: real_pages_test.py TITLEMEND. Exits 77 (skipped) when none of the
documentation packages is installed."""

import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The packages and how many of their pages to take at most.
PACKAGES = {
    "python3.11-doc": 80,       # Sphinx
    "git-doc": 70,              # AsciiDoc
    "sqlite3-doc": 70,          # the SQLite site's own generator
    "libglib2.0-doc": 70,       # gtk-doc (DocBook through xsltproc)
    "debian-reference-en": 15,  # DocBook XSL
    "developers-reference": 15, # Sphinx, Debian's theme
}

SKIP = 77

# Pages written by hand: what the packages' pages lack.
HAND_WRITTEN = {
    "attributes.htm": '<html><head><title lang="en" id="t">Attr title</title></head><body><p>x</p></body></html>',
    "icons.htm": (
        "<!DOCTYPE html>\n<html>\n<head>\n  <meta charset=\"utf-8\">\n  <title>Icons</title>\n</head>\n<body>\n"
        "<button><svg viewBox=\"0 0 8 8\" aria-hidden=\"true\"><title>Close</title><path d=\"M0 0L8 8\"/></svg></button>\n"
        "<svg><title>Menu</title><g><title>Bar</title><rect width=\"8\" height=\"1\"/></g></svg>\n"
        "<math><mi>x</mi></math>\n</body>\n</html>\n"),
    "comments.htm": (
        "<html>\r\n<head>\r\n<!-- <title>An old title</title> -->\r\n<!--\r\n<title>Another</title>\r\n-->\r\n"
        "\t<title>The title</title>\r\n</head>\r\n<body><!--><p>a</p><!---><p>b</p></body>\r\n</html>\r\n"),
    "scripts.htm": (
        "<html><head>\n<script>\nvar t = \"<title>x</title>\";\ndocument.write('</title>');\n</script>\n"
        "<style>/* <title> */ p { color: red }</style>\n<title>\nScripts\n</title>\n</head><body></body></html>\n"),
    "textareas.htm": (
        "<html><head><title>Code</title></head><body>\n<textarea></title>oops</textarea>\n"
        "<textarea rows=\"3\">\n<title>shown as text</title>\n</textarea>\n</body></html>\n"),
    "minified.htm": (
        "<!doctype html><html lang=en><head><meta charset=utf-8><script>if(a<b){document.title='<title>'}</script>"
        "<title data-x=\">\">Minified page</title><style>a{b:c}</style></head><body><svg><title>i</title></svg>"
        "<p>text</p></body></html>"),
    "three.lines.htm": (
        "<html>\n<head>\n<title>\nGCC 12 Release Series &mdash; Changes, New Features, and Fixes\n- GNU Project</title>\n"
        "</head>\n<body>\n<h1>News</h1>\n</body>\n</html>\n"),
    "docbook.htm": (
        "<HTML\n><HEAD\n><TITLE\n>Users and Groups in the Debian System</TITLE\n><META\nNAME=\"GENERATOR\"\n"
        "CONTENT=\"Modular DocBook HTML Stylesheet Version 1.79\"></HEAD\n><BODY\nCLASS=\"sect1\"\n><P\n>x</P\n></BODY\n></HTML\n>"),
}


def package_pages(package):
    """The package's HTML pages, or None when it is not installed."""
    try:
        listing = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return sorted(p for p in listing.splitlines() if p.endswith(".html") and os.path.isfile(p))


class Events(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []

    def handle_starttag(self, tag, attrs):
        self.events.append(("start", tag, tuple(attrs)))

    def handle_startendtag(self, tag, attrs):
        self.events.append(("startend", tag, tuple(attrs)))

    def handle_endtag(self, tag):
        self.events.append(("end", tag))

    def handle_data(self, data):
        self.events.append(("data", data))

    def handle_comment(self, data):
        self.events.append(("comment", data))

    def handle_decl(self, decl):
        self.events.append(("decl", decl))

    def handle_pi(self, data):
        self.events.append(("pi", data))

    def unknown_decl(self, data):
        self.events.append(("unknown", data))


def lines(value):
    """Line ends made one kind, in every string an event holds."""
    if isinstance(value, str):
        return value.replace("\r\n", "\n").replace("\r", "\n")
    if isinstance(value, tuple):
        return tuple(lines(v) for v in value)
    return value


def cut_titles(text):
    """The page's events with each page title element cut down to a mark, and
    the texts of those titles. Titles in SVG, MathML and textareas are not the
    page's (scripts, styles and comments the parser keeps as text itself)."""
    parser = Events()
    parser.feed(text)
    parser.close()
    out, titles = [], []
    foreign = 0
    textarea = False
    events = iter(parser.events)
    for event in events:
        kind, tag = event[0], event[1] if len(event) > 1 else None
        if kind == "start" and tag in ("svg", "math"):
            foreign += 1
        elif kind == "end" and tag in ("svg", "math") and foreign:
            foreign -= 1
        elif kind == "start" and tag == "textarea":
            textarea = True
        elif kind == "end" and tag == "textarea":
            textarea = False
        if kind == "start" and tag == "title" and not foreign and not textarea:
            inside = []
            for inner in events:
                if inner[0] == "end" and inner[1] == "title":
                    break
                if inner[0] == "data":
                    inside.append(inner[1])
            titles.append("".join(inside))
            out.append(("title",))
            continue
        event = lines(event)
        if kind == "data" and out and out[-1][0] == "data":
            out[-1] = ("data", out[-1][1] + event[1])
        else:
            out.append(event)
    # The blanks beside a title go with it when it stands alone on its line.
    for i, event in enumerate(out):
        if event[0] != "data":
            continue
        data = event[1]
        if i + 1 < len(out) and out[i + 1] == ("title",):
            data = data.rstrip(" \t")
        if i > 0 and out[i - 1] == ("title",):
            data = data.lstrip(" \t")
        out[i] = ("data", data)
    return [e for e in out if e != ("data", "")], titles


ALONE = re.compile(rb"^[ \t]*<title>[^<\r\n]*</title>[ \t]*\r?$", re.IGNORECASE | re.MULTILINE)


def main():
    program = sys.argv[1]
    sources, missing = [], []
    for package, count in PACKAGES.items():
        pages = package_pages(package)
        if pages is None:
            missing.append(package)
            continue
        step = max(1, len(pages) // count)
        sources += [(package, p) for p in pages[::step][:count]]
    if not sources:
        print("skipped: none of the documentation packages is installed:", ", ".join(missing))
        return SKIP
    if missing:
        print("not installed, left out:", ", ".join(missing))

    folder = tempfile.mkdtemp(prefix="titlemend-real-")
    try:
        names = {}
        for number, (package, path) in enumerate(sources):
            # "os.path.html" of the Python docs becomes "py017-os.path.htm": the
            # page's name up to its first dot is then "py017-os".
            stem = os.path.basename(path)[: -len(".html")]
            name = "%s%03d-%s.htm" % (package.split("-")[0].split(".")[0][:6], number, stem)
            shutil.copyfile(path, os.path.join(folder, name))
            names[name] = path
        for name, text in HAND_WRITTEN.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            names[name] = "(written by hand)"
        before = {}
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                before[name] = f.read()

        run = subprocess.run([program, "--fix", folder], capture_output=True, text=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        if run.returncode != 0:
            print("titlemend --fix failed:", run.returncode, run.stdout, run.stderr)
            return 1
        if run.stdout.split() != [str(len(names))]:
            print("titlemend --fix told", repr(run.stdout), "for", len(names), "pages")
            return 1

        failures = 0
        titled = alone = 0
        for name, source in names.items():
            with open(os.path.join(folder, name), "rb") as f:
                after = f.read()
            # Bytes as they are, whatever the page's encoding.
            # The last line gains its line end, as every line ends in CR LF.
            old_text = before[name].decode("latin-1")
            if old_text and not old_text.endswith(("\r", "\n")):
                old_text += "\n"
            old_events, old_titles = cut_titles(old_text)
            new_events, new_titles = cut_titles(after.decode("latin-1"))
            base = name.split(".")[0]
            problems = []
            if old_events != new_events:
                diff = next(i for i, (a, b) in enumerate(zip(old_events + [None], new_events + [None])) if a != b)
                problems.append("its events differ from event %d: %r became %r" % (
                    diff, old_events[diff:diff + 3], new_events[diff:diff + 3]))
            if len(new_titles) != len(old_titles) or any(t != base for t in new_titles):
                problems.append("its titles %r became %r, not %r" % (old_titles, new_titles, base))
            title_line = b"<title>" + base.encode("latin-1") + b"</title>\r\n"
            head_end = before[name].lower().find(b"</head")  # titles in a page's body may be an icon's
            for match in ALONE.finditer(before[name], 0, head_end if head_end >= 0 else len(before[name])):
                alone += 1
                at = after.find(title_line)
                if at < 0 or (at > 0 and after[at - 1:at] != b"\n"):
                    problems.append("its title alone on line %r is not the line %r" % (match.group(0), title_line))
            titled += bool(old_titles)
            if problems:
                failures += 1
                print("%s (%s):" % (name, source))
                for problem in problems:
                    print("   ", problem)
        print("%d pages (%d with a title, %d titles alone on their line), %d failed" % (
            len(names), titled, alone, failures))
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
