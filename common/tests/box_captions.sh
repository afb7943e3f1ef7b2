#!/usr/bin/env bash
# Each program started as its menu entry starts it (the command of the
# desktop entry's Exec line, found on PATH: the command program, which starts
# the window's program), its folder chosen in the folder dialog, and a box
# brought up as a person would (keys typed into the window): the box's caption
# is the program's name. Run on a real X server with a window manager
# (run_under_window_manager.sh); xdotool types the keys and reads the
# captions.
#
# Usage: box_captions.sh BIN_FOLDER SOURCE_FOLDER
# Not -e: each step's failure is told, never a silent end.
set -uo pipefail

bin=$1
source_folder=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"
# The folder dialog remembers the folder chosen: not in the tester's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
failed=0

# The first window of process `pid` whose caption is not `main`, within 30 s.
other_window() {
  local pid=$1 main=$2 id name
  for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null); do
      name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
      if [ "$name" != "$main" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# attempt PROGRAM MAIN_CAPTION EXPECTED_BOX_CAPTION KEYS...: in the folder
# $work/PROGRAM, made ready beforehand. Prints what it saw; gives 0 when the
# box had the caption, 1 when it had another, 2 when a window or the box did
# not come up in time (a busy machine), which is tried again.
attempt() {
  local program=$1 main=$2 expected=$3
  shift 3
  local entry="$source_folder/$program/data/org.glimcast.$program.desktop"
  local exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  # The command as the menu runs it, split at its spaces (it holds no quotes).
  read -r -a command <<< "$exec_line"
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "${command[@]}" > "$work/$program.out" 2>&1) &
  local pid=$!
  local result=0 dialog window box caption
  if ! dialog=$(other_window "$pid" ""); then
    echo "     $program: no folder dialog came up"
    result=2
  else
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    sleep 0.5
    xdotool type --delay 10 "$work/$program"
    xdotool key Return
    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name "^$main\$" 2>/dev/null | head -1)
    if [ -z "$window" ]; then
      echo "     $program: its window did not come up"
      result=2
    else
      xdotool windowactivate --sync "$window" 2>/dev/null
      sleep 0.5
      for key in "$@"; do
        if [ "${key#type:}" != "$key" ]; then xdotool type --delay 10 "${key#type:}"; else xdotool key "$key"; fi
        sleep 0.2
      done
      if box=$(other_window "$pid" "$main"); then
        caption=$(xdotool getwindowname "$box")
        if [ "$caption" = "$expected" ]; then
          echo "ok   $program: box captioned \"$caption\""
        else
          echo "FAIL $program: box captioned \"$caption\", not \"$expected\""
          result=1
        fi
      else
        echo "     $program: no box came up"
        result=2
      fi
    fi
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return "$result"
}

# check PROGRAM MAIN_CAPTION EXPECTED_BOX_CAPTION KEYS...: attempt, up to
# three times while a window does not come up.
check() {
  local program=$1 result=2
  for _ in 1 2 3; do
    attempt "$@"
    result=$?
    [ "$result" -ne 2 ] && break
  done
  if [ "$result" -ne 0 ]; then
    [ "$result" -eq 2 ] && echo "FAIL $program: no box came up in three tries"
    failed=1
  fi
}

# mailsieve: a text file's name that is not there, typed and "OK" pressed.
mkdir -p "$work/mailsieve"
check mailsieve "Adresko - Version 1.0" mailsieve type:nosuchfile Tab space
# albumsmith: "Luu ket qua" on a picture that can't be read: the note box.
mkdir -p "$work/albumsmith/images" "$work/albumsmith/thumbs"
printf 'not a picture' > "$work/albumsmith/images/bad.jpg"
check albumsmith "Fix the Pictaura" albumsmith Tab Tab Tab space
# titlemend: "Dong y" with a page that is a link to nothing.
mkdir -p "$work/titlemend"
ln -s missing.htm "$work/titlemend/page.htm"
check titlemend Titlemend titlemend space
# fontdrop: "Setup" without VNARIAL.TTF in the folder.
mkdir -p "$work/fontdrop"
check fontdrop Adresko_Setup fontdrop space

exit "$failed"
