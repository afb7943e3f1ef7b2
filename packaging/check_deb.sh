#!/usr/bin/env bash
# Makes the Debian package of a build folder into a temporary folder and
# checks it: lintian finds no error, and the dependencies computed from the
# binaries are there beside the SVG icon engine.
#
# Usage: check_deb.sh BUILD
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$(bash "$here/make_deb.sh" "$1" "$work")
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6svg6 libc6 libjpeg62-turbo libpng16-16 libgif7; do
  if ! grep -qE "(^|, )$needed( |,|$)" <<< "$depends"; then
    echo "$0: the package does not depend on $needed" >&2
    exit 1
  fi
done
# Every bullet of the long description is indented alike (two spaces in the
# control file), the last one too.
description=$(dpkg-deb --field "$deb" Description)
echo "$description"
if grep -E '^ *- ' <<< "$description" | grep -qvE '^  - '; then
  echo "$0: a bullet of the description is not indented by two spaces" >&2
  exit 1
fi
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "OK lintian finds no error in $(basename "$deb")"
