#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
# As root it runs apt-get; otherwise it names the missing packages and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libpng-dev zlib1g-dev
  libsdl2-dev
  clang clang-format
  xvfb xdotool x11-utils x11-apps x11-xkb-utils openbox wmctrl
  imagemagick
  dosbox
  dpkg-dev fakeroot file lintian man-db groff
  emscripten node-acorn chromium nodejs
  # xmodmap: the desktop keyboard test gives é a key before it types it
  x11-xserver-utils
  time
)

updated=no

# Installs those of the named packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated = no ]; then
    apt-get update -qq
    updated=yes
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${packages[@]}"

# Debian's nodejs leaves npm to a package of its own; other builds of
# nodejs bring it along.
if ! command -v npm >/dev/null 2>&1; then
  install_missing npm
fi

# The fuzzer and the sanitizers under clang need clang's runtime libraries.
# Since Debian 12 they are a package of their own named by clang's major
# version (libclang-rt-14-dev for clang 14); before, clang's own
# dependencies brought them. The name follows the clang just installed.
runtime="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
if ! dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q 'install ok installed'; then
  if [ $updated = no ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    updated=yes
  fi
  if apt-cache show "$runtime" >/dev/null 2>&1; then
    install_missing "$runtime"
  fi
fi

# The web page's tests drive Chromium through puppeteer-core, pinned by
# tests/web/package-lock.json and installed from the npm registry (no
# browser download: the tests use Debian's chromium).
dir="$(dirname "$0")/../tests/web"
if [ ! -d "$dir/node_modules/puppeteer-core" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
  echo "Installing the web tests' browser driver (npm ci in tests/web)"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$dir" --no-audit --no-fund >/dev/null
fi
