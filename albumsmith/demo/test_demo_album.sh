#!/usr/bin/env bash
# The demo folder and a folder of awkward cases (make_case_folder.sh), as
# their visitors meet them on a case-sensitive web server (check_album.sh):
#   built:    each written by "albumsmith --build", then checked as it stands;
#   packaged: each written and packaged by the album builder's window, by
#             clicks (offscreen), then the Album checked.
#
# Usage: test_demo_album.sh built ALBUMSMITH
#        test_demo_album.sh packaged WINDOW_TESTS   (the albumsmith.window_tests program)
set -euo pipefail

if [ $# -ne 2 ] || { [ "$1" != built ] && [ "$1" != packaged ]; }; then
  echo "usage: $0 built ALBUMSMITH | packaged WINDOW_TESTS" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/make_demo_folder.sh" "$work/demo" >/dev/null
bash "$here/make_case_folder.sh" "$work/cases" >/dev/null
for folder in "$work/demo" "$work/cases"; do
  if [ "$1" = built ]; then
    QT_QPA_PLATFORM=offscreen "$2" --build "$folder" >/dev/null
  else
    ALBUMSMITH_DEMO_DIR="$folder" QT_QPA_PLATFORM=offscreen "$2" packagesTheDemoFolder >/dev/null
  fi
done
bash "$here/check_album.sh" "$work/demo" "$work/cases"
