#!/usr/bin/env bash
# Builds everything and runs every test: the README's test command.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"

# ---- The web page (docs/web.md) -------------------------------------------
# Built by emscripten into build-web/web before the tests run, since the
# Web* suites (label web) drive it in headless Chromium.
cmake --preset web >/dev/null
cmake --build --preset web
# ---- end of the web page ----------------------------------------------------

ctest --preset default -j"$jobs"

# The same tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. The DOSBox tests (Dos*Test) are left to the
# run above: GKMENU.COM is 16-bit code built with the same flags in every
# configuration, so here they would only run it again. So are the package
# tests (Package*Test; see below), and the web tests (Web*Test) drive a
# browser whose program no sanitizer builds. LeakSanitizer passes
# over leaks inside the system libraries that SDL loads
# (tools/lsan-suppressions.txt).
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt:print_suppressions=0" \
  ctest --preset sanitize -j"$jobs" --exclude-regex '(^|/)(Dos|Package|Web)[A-Za-z]*Test\.'

# ---- The Debian package ----------------------------------------------------
# The package tests (Package*Test) ran above on the normal build: lintian,
# the installed files, the man pages. Left out of the sanitizer run, whose
# binaries are not the ones to ship. Here the package is built once more
# where the README says it lies: build/gkmenu_<version>-1_<arch>.deb.
(cd build && cpack -G DEB >/dev/null)
ls build/gkmenu_*.deb

# The picture loader's fuzzer: a fixed number of inputs from a fixed seed
# (docs/robustness.md).
fuzz/run.sh
