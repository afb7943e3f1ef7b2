#!/usr/bin/env bash
# Makes the Debian package of a configured and built folder with CPack and
# prints the package's path.
#
# Usage: make_deb.sh BUILD OUTPUT     (the package is written into OUTPUT)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD OUTPUT" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
output=$(cd "$2" && pwd)
(cd "$build" && cpack -G DEB -B "$output" --config "$build/CPackConfig.cmake" > "$output/cpack.log") || {
  cat "$output/cpack.log" >&2
  exit 1
}
rm -rf "$output/_CPack_Packages"
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$output/cpack.log" | tail -n 1)
[ -n "$deb" ] || { echo "$0: cpack made no .deb" >&2; exit 1; }
echo "$deb"
