#!/usr/bin/env bash
# Checks albums as their visitors meet them: each folder served by a local,
# case-sensitive web server (python3 -m http.server on 127.0.0.1) and every
# page opened in headless Chromium in a 1280x800 and a 390x844 window. Every
# request must be answered 200, every image decode, the style sheet load,
# every slideshow picture fit the window and every link of the album find its
# file (check_album.py says it all). Prints what is broken and exits 1 when
# anything is; prints a summary and exits 0 otherwise.
#
# Usage: check_album.sh FOLDER...   (each FOLDER holds index.html: a working
#                                    folder after "Luu ket qua", or an Album;
#                                    or it holds Album)
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/check_album.py" "$@"
