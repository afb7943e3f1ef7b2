# Shared by the scripts: installing what is missing and building.
# Sourced, not run.

SUITE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SUITE_BUILD="${SUITE_BUILD:-$SUITE_ROOT/build}"

# The Debian packages that building the four programs alone needs (libqt6svg6
# draws the windows' SVG icons); building the tests and benchmarks too needs
# the rest of SUITE_BUILD_PACKAGES (rsvg-convert renders the PNG icons).
SUITE_PROGRAM_PACKAGES=(cmake make g++ qt6-base-dev libqt6svg6)
SUITE_BUILD_PACKAGES=("${SUITE_PROGRAM_PACKAGES[@]}" pkg-config libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin)
# Xvfb, xdotool and ImageMagick take the screenshots of the windows.
SUITE_SCREENSHOT_PACKAGES=(xvfb xauth xdotool imagemagick)
# ImageMagick draws the demo album's pictures.
SUITE_DEMO_PACKAGES=(imagemagick)
# Checking: Chromium and Python open the demo album headless and serve it; the
# packaging tests validate the desktop entries and the metainfo, make the
# Debian package (dpkg-shlibdeps, and file, which CPack uses to find the
# binaries) and run lintian on it.
SUITE_CHECK_PACKAGES=(imagemagick chromium python3 desktop-file-utils appstream lintian dpkg-dev file librsvg2-bin)
# Making the Debian package (scripts/package).
SUITE_PACKAGE_PACKAGES=(dpkg-dev file librsvg2-bin lintian)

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

# configure_suite [extra cmake arguments]: configures $SUITE_BUILD
# (RelWithDebInfo unless the arguments say otherwise).
configure_suite() {
  cmake -S "$SUITE_ROOT" -B "$SUITE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# build_suite [extra cmake arguments]: configures and builds everything into $SUITE_BUILD.
build_suite() {
  configure_suite "$@"
  cmake --build "$SUITE_BUILD" -j "$(nproc)"
}
