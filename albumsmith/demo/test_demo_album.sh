#!/usr/bin/env bash
# The demo from start to end, headless: makes a demo folder, lets the album
# builder's window write and package the album there by clicks (offscreen),
# then opens the album in headless Chromium and checks that no image of it is
# broken.
#
# Usage: test_demo_album.sh WINDOW_TESTS     (the albumsmith.window_tests program)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 WINDOW_TESTS" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
window_tests=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/make_demo_folder.sh" "$work/demo"
ALBUMSMITH_DEMO_DIR="$work/demo" QT_QPA_PLATFORM=offscreen "$window_tests" packagesTheDemoFolder
bash "$here/check_album.sh" "$work/demo"
