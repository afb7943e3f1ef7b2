#!/usr/bin/env bash
# Installs a build folder into a fresh DESTDIR under the prefix /usr and
# compares the list of what was installed (files and links, with their
# permission bits) with the expected list.
#
# Usage: check_installed_files.sh BUILD EXPECTED
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD EXPECTED" >&2
  exit 2
fi
build=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log"
(cd "$work/root" && find . ! -type d -printf '%p %m\n' | sed 's|^\./|/|' | LC_ALL=C sort) > "$work/installed"
if ! diff -u "$expected" "$work/installed"; then
  echo "$0: the installed files differ from $expected (lines with + are new; update the list when that is meant)" >&2
  exit 1
fi
echo "OK $(wc -l < "$work/installed") files"
