# Shared by the scripts: installing what is missing and building.
# Sourced, not run.

SUITE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SUITE_BUILD="${SUITE_BUILD:-$SUITE_ROOT/build}"

# The Debian packages that building and testing need (libqt6svg6 draws the
# windows' SVG icons); ImageMagick, Chromium and Python draw the demo album,
# open it headless and serve it for that check; Xvfb, xdotool and ImageMagick
# take the screenshots of the windows.
SUITE_BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libqt6svg6 libgtest-dev libgmock-dev libbenchmark-dev)
SUITE_SCREENSHOT_PACKAGES=(xvfb xauth xdotool imagemagick)
SUITE_DEMO_PACKAGES=(imagemagick)
SUITE_CHECK_PACKAGES=(imagemagick chromium python3)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG...: installs those of the packages that are not installed yet.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

# build_suite [extra cmake arguments]: configures and builds everything into $SUITE_BUILD.
build_suite() {
  cmake -S "$SUITE_ROOT" -B "$SUITE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$SUITE_BUILD" -j "$(nproc)"
}
