#!/usr/bin/env bash
# Builds everything and runs every test: the README's test command.
#
# The steps, in order; each says what it runs and stops the command at its
# first failure:
#   set-up        the Debian packages (tools/setup-debian.sh test)
#   build         the default preset, warnings as errors under CI=true
#   web           the web page, built by emscripten (preset web)
#   windows       the Windows programs, built by MinGW-w64 (preset windows),
#                 then their tests under Wine (label windows)
#   tests         CTest by label: unit, slow, desktop, dosbox, qemu, web, package
#   release       the downloads in dist/ (tools/release.sh), then their
#                 tests: release-dos, release-web, release-dist
#   sanitize      unit, slow and desktop again, under AddressSanitizer and
#                 UndefinedBehaviorSanitizer
#   tsan          the desktop tests under ThreadSanitizer (the sound
#                 callback runs on SDL's audio thread)
#   fuzz          the picture loader's fuzzer, a bounded run (ctest -L fuzz)
#   format        the C++ files against .clang-format (tools/check-format.sh)
#   package       the Debian package, built where the README says it lies
# A test that is skipped or not run fails the command as a failed test
# does: CTest's JUnit report of each run is read for them.
#
# Environment: CI=true (set by .ci/run) makes warnings errors and any skip
# inside the test binary a failure as well.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc 2>/dev/null || echo 2)
in_ci=no
[ "${CI:-}" = true ] && in_ci=yes

step() {
  echo
  echo "==== $* ($(date -u +%H:%M:%S))"
}

# Fails when CTest's JUnit report names a test that did not run to a pass
# or a failure: skipped, disabled or not run at all.
expect_no_skips() {
  local report=$1
  local not_run
  not_run=$(grep -o '<testcase name="[^"]*"[^>]*status="[a-z]*"' "$report" |
    grep -v 'status="run"\|status="fail"' | sed 's/<testcase name="\([^"]*\)".*status="\([a-z]*\)"/  \1 (\2)/' || true)
  if [ -n "$not_run" ]; then
    echo "test.sh: tests skipped or not run (each must run; the reason is in its output above):" >&2
    echo "$not_run" >&2
    return 1
  fi
}

# Runs the tests of one label in a build, with a JUnit report beside it.
# Extra arguments go to ctest. A label that must have tests but has none
# fails; the optional ones (slow: no suite is slow yet) say so and pass.
ctest_label() {
  local preset=$1 build=$2 label=$3
  shift 3
  if [ "$label" = slow ] && ctest --preset "$preset" -L "^$label\$" -N | grep -q '^Total Tests: 0'; then
    echo "(no $label tests)"
    return 0
  fi
  local report="$root/$build/ctest-$label.xml"
  rm -f "$report"
  ctest --preset "$preset" -L "^$label\$" -j"$jobs" --no-tests=error --output-junit "$report" "$@"
  expect_no_skips "$report"
}

# ---- Set-up ----------------------------------------------------------------

step "set-up: Debian packages"
tools/setup-debian.sh test

# ---- The default build -----------------------------------------------------

step "build: default preset"
cmake --preset default -DGKMENU_WARNINGS_AS_ERRORS=$([ $in_ci = yes ] && echo ON || echo OFF) >/dev/null
cmake --build --preset default -j"$jobs"

# ---- The tests, by label ---------------------------------------------------

for label in unit slow desktop dosbox qemu; do
  step "tests: $label"
  ctest_label default build "$label"
done

# ---- The web page (docs/web.md) ----------------------------------------------

# Built by emscripten into build-web/web; the Web* suites (label web) drive
# it in headless Chromium. No sanitizer builds the page's program, so the
# label runs here only.
step "build: web preset"
cmake --preset web >/dev/null
cmake --build --preset web
step "tests: web"
ctest_label default build web

# ---- The Windows programs ------------------------------------------------------

# Cross-built by MinGW-w64 into build-windows (SDL2 and zlib from Debian's
# sources, built there once); the Windows* suites (label windows) run them
# under Wine.
step "build: windows preset"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
step "tests: windows"
ctest_label default build windows

# ---- The Debian package --------------------------------------------------------

# The package tests (label package): lintian, the installed files, the man
# pages. Left out of the sanitizer runs, whose binaries are not the ones
# to ship.
step "tests: package"
ctest_label default build package

# ---- The release (tools/release.sh) -------------------------------------------

# The downloads made as a release makes them, into dist/, each then
# checked where it runs: the DOS zip unzipped into a game folder in
# DOSBox (release-dos), the web zip unzipped, served and run in Chromium
# (release-web), the Debian package and SHA256SUMS (release-dist).
step "release: tools/release.sh"
tools/release.sh
for label in release-dos release-web release-dist; do
  step "tests: $label"
  ctest_label default build "$label"
done

# ---- Sanitizers ------------------------------------------------------------

# The tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. The dosbox label is left to the run above:
# GKMENU.COM is 16-bit code built with the same flags in every
# configuration, so here they would only run it again. LeakSanitizer passes
# over leaks inside the system libraries that SDL loads
# (tools/lsan-suppressions.txt).
step "sanitize: build"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0"
for label in unit slow desktop; do
  step "sanitize: $label"
  ctest_label sanitize build-sanitize "$label"
done
unset LSAN_OPTIONS

# The desktop tests under ThreadSanitizer: the program's sound callback
# runs on SDL's audio thread. A report makes the program exit with status
# 66, which fails the test that ran it.
step "tsan: build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
step "tsan: desktop"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ctest_label tsan build-tsan desktop

# ---- Fuzzing ---------------------------------------------------------------

# The picture loader's fuzzer: a fixed number of inputs from a fixed seed
# (docs/robustness.md), run as the default build's fuzz label.
step "fuzz: the picture loader"
ctest_label default build fuzz --output-on-failure

# ---- Format ----------------------------------------------------------------

# Last, so that a file awaiting its reformat stops no test from running.
step "format: .clang-format"
tools/check-format.sh

# ---- The package where the README says it lies ------------------------------

step "package: build/gkmenu_<version>-1_<arch>.deb"
(cd build && cpack -G DEB >/dev/null)
ls build/gkmenu_*.deb

step "all tests passed"
