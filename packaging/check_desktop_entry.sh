#!/usr/bin/env bash
# Checks a program's desktop entry beside its AppStream component: the entry
# claims no MIME type (opening a folder stays with the file manager), starts
# the program with --choose-folder, and is the component's launchable under
# the component's id.
#
# Usage: check_desktop_entry.sh ENTRY METAINFO
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 ENTRY METAINFO" >&2
  exit 2
fi
entry=$1
metainfo=$2
id=$(basename "$entry" .desktop)
program=${id##*.}
failed=0
fail() { echo "$entry: $*" >&2; failed=1; }

grep -q '^MimeType=' "$entry" && fail "declares a MIME type"
grep -qx "Exec=$program --choose-folder" "$entry" || fail "does not start \"$program --choose-folder\""
grep -q "<id>$id</id>" "$metainfo" || fail "the component's id in $metainfo is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo does not launch $id.desktop"
grep -q "<image>[^<]*/docs/screenshots/$program.png</image>" "$metainfo" ||
  fail "$metainfo shows no screenshot docs/screenshots/$program.png"
[ "$failed" -eq 0 ] && echo "OK $id"
exit "$failed"
