#!/usr/bin/env bash
# Installs what a task needs on a Debian 12 machine, in one apt round.
#
#   tools/setup-debian.sh run      building and running the programs (tools/run.sh)
#   tools/setup-debian.sh dosbox   that, and DOSBox (tools/dosbox-run.sh)
#   tools/setup-debian.sh release  that, and what the downloads are made with (tools/release.sh)
#   tools/setup-debian.sh [test]   everything: the tests too (tools/test.sh; the default)
#
# As root it runs apt-get once, naming every missing package, without the
# recommended ones, showing apt's progress. Otherwise it prints the one
# command to run as root and stops. The release and test sets also fetch
# the Debian sources of SDL2 and zlib for the Windows build, and the test
# set installs the web tests' browser driver with npm.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
task="${1:-test}"

# Building and running: the compiler (GKMENU.COM too is built by g++ in
# 16-bit mode), CMake, Ninja, SDL2 for the desktop program, zlib for its
# PNG writer.
run_packages=(g++ cmake ninja-build pkg-config libsdl2-dev zlib1g-dev)

# The downloads (tools/release.sh): the web page (emscripten), the Debian
# package (dpkg-dev, file and fakeroot for CPack), the zips, and the
# Windows programs (MinGW-w64; dpkg-dev also unpacks the Debian sources of
# SDL2 and zlib that they are built with).
release_packages=(
  emscripten
  dpkg-dev fakeroot file
  zip
  g++-mingw-w64-x86-64-posix
)

# The tests: GoogleTest and libpng, clang for the fuzzer, the X server and
# its tools for the desktop, DOSBox, lintian and man for the package,
# Chromium and node for the web page, unzip and python3's static server
# for the downloads, Wine for the Windows programs.
test_packages=(
  build-essential
  libgtest-dev libgmock-dev
  libpng-dev
  clang clang-format
  xvfb xdotool x11-utils x11-apps x11-xkb-utils openbox wmctrl
  imagemagick
  dosbox
  # GKMENU.COM in QEMU (the qemu label): the emulator and the stand-in DOS's assembler
  qemu-system-x86 nasm
  lintian man-db groff
  node-acorn chromium nodejs
  # xmodmap: the desktop keyboard test gives é a key before it types it
  x11-xserver-utils
  time
  unzip python3
  wine64
  # script(1): the Windows message tests run a program on a terminal (a Wine console)
  bsdutils
)

case "$task" in
  run) packages=("${run_packages[@]}") ;;
  dosbox) packages=("${run_packages[@]}" dosbox) ;;
  release) packages=("${run_packages[@]}" "${release_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${release_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: tools/setup-debian.sh [run|dosbox|release|test]" >&2
    exit 2
    ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The fuzzer and the sanitizers under clang need clang's runtime libraries,
# a package of their own since Debian 12 named by clang's major version
# (libclang-rt-14-dev for clang 14). The name follows the clang that
# Debian's clang package depends on, so it goes into the same round.
if [ "$task" = test ]; then
  clang_major=$(apt-cache show clang 2>/dev/null | sed -n 's/^Depends:.*clang-\([0-9][0-9]*\).*/\1/p' | head -n1)
  if [ -n "$clang_major" ] && apt-cache show "libclang-rt-$clang_major-dev" >/dev/null 2>&1; then
    packages+=("libclang-rt-$clang_major-dev")
  fi
fi

# Debian's nodejs leaves npm to a package of its own; other builds of
# nodejs bring it along (and conflict with Debian's npm).
if [ "$task" = test ] && ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages (${#missing[@]}): ${missing[*]}" >&2
    echo "Install them as root, then run this again; for instance with su:" >&2
    echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
    echo "(or the same apt-get commands with sudo, where sudo is set up)." >&2
    exit 1
  fi
  echo "Installing ${#missing[@]} Debian packages and what they depend on: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # -q: one line per download and per package unpacked and set up, no
  # progress bars; a first set-up takes about ten minutes and says so as
  # it goes. The lock timeout waits for another apt that holds it.
  apt-get -q -o DPkg::Lock::Timeout=900 update
  apt-get -q -o DPkg::Lock::Timeout=900 -o Dpkg::Use-Pty=0 install -y --no-install-recommends "${missing[@]}"
fi

# SDL2 and zlib for the Windows programs are built from Debian's own
# source packages (cmake/windows/Dependencies.cmake); fetching them needs
# no root and leaves the machine's apt configuration alone. Where the
# archive lists a source it no longer holds (a mirror frozen before a
# security update's source reached it), the release's own version of zlib
# is fetched instead.
if [ "$task" = release ] || [ "$task" = test ]; then
  sources="$root/build-windows/debian-source"
  "$root/tools/fetch-debian-source.sh" libsdl2 "$sources"
  "$root/tools/fetch-debian-source.sh" zlib "$sources" ||
    "$root/tools/fetch-debian-source.sh" zlib=1:1.2.13.dfsg-1 "$sources"
fi

# The web page's tests drive Chromium through puppeteer-core and measure
# its texts' contrast with axe-core, both pinned by
# tests/web/package-lock.json and installed from the npm registry (no
# browser download: the tests use Debian's chromium).
if [ "$task" = test ]; then
  dir="$root/tests/web"
  if [ ! -d "$dir/node_modules/puppeteer-core" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "Installing the web tests' browser driver (npm ci in tests/web; the npm registry must be reachable)"
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$dir" --no-audit --no-fund >/dev/null
  fi
fi
