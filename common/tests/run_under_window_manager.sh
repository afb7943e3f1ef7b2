#!/usr/bin/env bash
# Runs a window test on a real X server with a window manager, so that the
# windows get the frame and placement a desktop gives them: Xvfb with a
# screen of SIZE (e.g. 1280x800) at 96 pixels per inch, Openbox in it, then
# the test with Qt's X11 platform. Fails when Xvfb or Openbox can't start.
#
# Usage: run_under_window_manager.sh SIZE TEST [ARGUMENTS...]
set -euo pipefail

if [ "${1:-}" = --inside-x ]; then
  shift
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true' EXIT
  # Openbox is running once it owns the screen's window manager selection;
  # on a machine busy with other tests that can take several seconds, so wait
  # up to 30 s.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || { echo "$0: Openbox did not start" >&2; exit 1; }
  QT_QPA_PLATFORM=xcb "$@"
  exit
fi

if [ $# -lt 2 ]; then
  echo "usage: $0 SIZE TEST [ARGUMENTS...]" >&2
  exit 2
fi
size=$1
shift
exec xvfb-run -a -s "-screen 0 ${size}x24 -dpi 96" bash "${BASH_SOURCE[0]}" --inside-x "$@"
