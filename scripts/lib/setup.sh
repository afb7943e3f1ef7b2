# Shared by the scripts: installing what is missing and building.
# Sourced, not run.

SUITE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SUITE_BUILD="${SUITE_BUILD:-$SUITE_ROOT/build}"

# Every program that a script or a test calls is named here, under the set
# that needs it: packages come without their recommendations on a fresh
# machine, so nothing may be left to them (ImageMagick's fonts, for one).
#
# The Debian packages that building the four programs alone needs (libqt6svg6
# draws the windows' SVG icons; the offscreen and X11 platforms come with Qt's
# own libqt6gui6; albumsmith decodes and encodes thumbnails with
# libjpeg-turbo, libpng and giflib). Building the tests and
# benchmarks too needs the rest of SUITE_BUILD_PACKAGES: rsvg-convert renders
# the PNG icons, the windows' tests measure their captions in Liberation
# Sans, the face of Arial's widths that the windows fall back on, and the
# wallpapers of lomiri-wallpapers-20.04 are the real photos that albumsmith's
# JPEG decoding is tested on.
SUITE_PROGRAM_PACKAGES=(cmake make g++ qt6-base-dev libqt6svg6 libjpeg62-turbo-dev libpng-dev libgif-dev)
SUITE_BUILD_PACKAGES=("${SUITE_PROGRAM_PACKAGES[@]}" pkg-config libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin
                      fonts-liberation2 lomiri-wallpapers-20.04)
# The font file that the demo pictures' captions are drawn with (by name, so
# that ImageMagick needs no font of its own).
SUITE_DEMO_FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
export SUITE_DEMO_FONT
# Xvfb (and xvfb-run, with xauth), xdotool and ImageMagick's import take the
# screenshots of the windows.
SUITE_SCREENSHOT_PACKAGES=(xvfb xauth xdotool imagemagick fonts-liberation2)
# ImageMagick draws the demo album's pictures, with DejaVu Sans; the window
# shows its captions in Liberation Sans.
SUITE_DEMO_PACKAGES=(imagemagick fonts-dejavu-core fonts-liberation2)
# Checking: ImageMagick draws the demo album; Chromium and Python open it
# headless and serve it; the windows' fit tests run under Openbox in Xvfb, so
# that a real window frame is counted (xprop, of x11-utils, tells when Openbox
# is up), and so does the test of the boxes' captions, which xdotool drives
# and reads; the packaging tests validate the
# desktop entries and the metainfo, make the Debian package (dpkg-shlibdeps,
# and file, which CPack uses to find the binaries) and run lintian on it;
# titlemend's real pages are Debian's HTML documentation from several
# generators (Sphinx, AsciiDoc, gtk-doc, DocBook XSL, SQLite's own), read by
# Python's HTML tokenizer.
SUITE_CHECK_PACKAGES=(imagemagick fonts-dejavu-core chromium python3 xvfb xauth openbox x11-utils xdotool
                      desktop-file-utils appstream lintian dpkg-dev file librsvg2-bin
                      python3.11-doc git-doc sqlite3-doc libglib2.0-doc debian-reference-en developers-reference)
# The benchmarks' yardsticks: GNU sed and grep, ripgrep, time for the peak
# memory, taskset (util-linux) to pin runs to two processors, and for the
# album's thumbnails vipsthumbnail (libvips-tools), ImageMagick and djpeg
# (libjpeg-turbo-progs).
SUITE_BENCH_PACKAGES=(sed grep ripgrep coreutils util-linux time bc python3 findutils libvips-tools imagemagick
                      libjpeg-turbo-progs)
# Making the Debian package (scripts/package).
SUITE_PACKAGE_PACKAGES=(dpkg-dev file librsvg2-bin lintian)
# clang with its sanitizer and libFuzzer runtimes: the sanitized build of the
# cores and their tests, and the fuzz targets.
SUITE_SANITIZE_PACKAGES=(clang libclang-rt-14-dev)
SUITE_SANITIZE_BUILD="${SUITE_SANITIZE_BUILD:-$SUITE_ROOT/build-sanitize}"
# The ThreadSanitizer build of the tests that run threads: clang and its
# sanitizer runtimes, the build's own folder, and the reports that the Qt
# libraries (not built with ThreadSanitizer) give of their own insides.
SUITE_TSAN_PACKAGES=(clang libclang-rt-14-dev)
SUITE_TSAN_BUILD="${SUITE_TSAN_BUILD:-$SUITE_ROOT/build-tsan}"
SUITE_TSAN_SUPPRESSIONS="$SUITE_ROOT/scripts/lib/tsan-suppressions.txt"
# The tests that run threads, each with the GoogleTest filter of its tests
# that do ("*": all of them): work files made on several threads at once, the
# thumbnails made on every core, a big text read in parts at once into one
# table and its addresses sorted on several threads, and the three windows'
# workers; packaging, whose copies are synced on threads, the hold on a folder,
# and the album's picture pages, made on threads and named in turn.
SUITE_TSAN_TESTS=(
  "common_core_tests ReplacementFileThreads.*:DiskReplace.*:DiskFirstEntry.*"
  "mailsieve_core_tests CollectorRunFailure.NamedPipeIsRefusedAtOnce:FindTextAddresses.*:FindTextAddressesInParts.*:*CollectorRunHalves.*:CollectorRunFaultTest.NoFileIsLostWhicheverStepFails:*AddressTableTest.*:*SortAndBuildAddressListTest.*"
  "albumsmith_core_tests Thumbnails.*:Packaging.*:PackagingAllOrNothing.*:FolderHold.*:PicturePages.*:AlbumRun.*:-Packaging.AKilledPackagingIsRecoveredWhereverItWasKilled:AlbumRun.AKilledRun*"
  "titlemend_core_tests TitleRunTest.EachWorkFileIsSynced*:TitleRunFaultTest.BatchesLeaveEachPageOldOrWhollyNew:Edits/*:TitleRunTest.APageSavedAtEveryRename*:TitleRunTest.Leftovers*"
  "albumsmith_imaging_tests *"
  "albumsmith_picture_tests *"
  "common.background_run_tests *"
  "mailsieve.window_tests *"
  "albumsmith.window_tests *"
  "titlemend.window_tests *"
)
# A sanitizer report ends the program with an error.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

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

# configure_sanitized: configures $SUITE_SANITIZE_BUILD with clang, AddressSanitizer
# and UBSan, no windows (no Qt), the cores' tests and the fuzz targets. -O1 with
# line tables only: reports still name file and line, and it builds a third faster.
configure_sanitized() {
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$SUITE_ROOT" -B "$SUITE_SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" -DSUITE_GUI=OFF -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON
}

# configure_tsan: configures $SUITE_TSAN_BUILD with clang and ThreadSanitizer,
# windows and tests included (no benchmarks, no fuzzing).
configure_tsan() {
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$SUITE_ROOT" -B "$SUITE_TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" -DSUITE_TSAN=ON
}

# build_tsan_tests: builds the tests of SUITE_TSAN_TESTS into $SUITE_TSAN_BUILD.
build_tsan_tests() {
  local targets=() entry
  for entry in "${SUITE_TSAN_TESTS[@]}"; do targets+=("${entry%% *}"); done
  cmake --build "$SUITE_TSAN_BUILD" -j "$(nproc)" --target "${targets[@]}"
}

# run_tsan_tests: runs the tests of SUITE_TSAN_TESTS without a display; any
# ThreadSanitizer report ends its test with exit code 66, and the run fails
# when any test did.
run_tsan_tests() {
  local failed=() entry name filter
  for entry in "${SUITE_TSAN_TESTS[@]}"; do
    name="${entry%% *}"
    filter="${entry#* }"
    echo "ThreadSanitizer: $name $filter"
    local args=(--gtest_filter="$filter" --gtest_brief=1)
    # A Qt Test program (named PROGRAM.KIND, e.g. mailsieve.window_tests)
    # runs every test function; GoogleTest programs take the filter.
    if [[ "$name" == *.* ]]; then args=(); fi
    if ! (cd "$SUITE_TSAN_BUILD/tests" && QT_QPA_PLATFORM=offscreen \
          TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$SUITE_TSAN_SUPPRESSIONS" \
          "./$name" "${args[@]}"); then
      failed+=("$name")
    fi
  done
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "Tests that failed under ThreadSanitizer: ${failed[*]}" >&2
    return 1
  fi
}

# run_fuzz_targets LIBFUZZER-OPTIONS...: runs every fuzz target of the sanitized
# build on a fresh copy of its starting corpus (with the dictionary CORPUS.dict beside
# it, where there is one); reports each target that crashed or broke a check (its
# input is kept in $SUITE_SANITIZE_BUILD/fuzz/artifacts) and fails when any did.
run_fuzz_targets() {
  local list="$SUITE_SANITIZE_BUILD/fuzz/targets.txt"
  local artifacts="$SUITE_SANITIZE_BUILD/fuzz/artifacts"
  local work failed=() name corpus
  mkdir -p "$artifacts"
  work="$(mktemp -d)"
  while read -r name corpus; do
    [ -n "$name" ] || continue
    mkdir -p "$work/$name"
    cp -r "$corpus/." "$work/$name/"
    local dict=()
    if [ -f "$corpus.dict" ]; then dict=(-dict="$corpus.dict"); fi
    echo "Fuzzing $name $*"
    if ! "$SUITE_SANITIZE_BUILD/fuzz/$name" "$@" "${dict[@]}" -artifact_prefix="$artifacts/$name-" \
        "$work/$name" >"$work/$name.log" 2>&1; then
      tail -n 60 "$work/$name.log"
      failed+=("$name")
    else
      grep -E '^(Done|#[0-9]+ +DONE)' "$work/$name.log" || true
    fi
  done <"$list"
  rm -rf "$work"
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]} (inputs in $artifacts)" >&2
    return 1
  fi
}
