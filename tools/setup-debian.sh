#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
# As root it runs apt-get; otherwise it names the missing packages and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libpng-dev zlib1g-dev
  libsdl2-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils x11-apps x11-xkb-utils openbox wmctrl
  imagemagick
  dosbox
  sox
  dpkg-dev fakeroot file lintian man-db groff
  emscripten node-acorn chromium nodejs
)

# The web page's tests drive Chromium through puppeteer-core, pinned by
# tests/web/package-lock.json and installed from the npm registry (no
# browser download: the tests use Debian's chromium).
install_web_driver() {
  local dir=tests/web
  cd "$(dirname "$0")/.."
  if [ ! -d "$dir/node_modules/puppeteer-core" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "Installing the web tests' browser driver (npm ci in $dir)"
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$dir" --no-audit --no-fund >/dev/null
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Debian's nodejs leaves npm to a package of its own; other builds of
# nodejs bring it along.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  install_web_driver
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_web_driver
