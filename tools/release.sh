#!/usr/bin/env bash
# Makes the downloads of a release in dist/, from this checkout:
#
#   gkmenu-<version>-dos.zip              GKMENU.COM for the game's folder (8.3 names, CR LF, code page 437)
#   gkmenu-<version>-web.zip              the web page as a static folder to serve
#   gkmenu-<version>-windows-x86_64.zip   gkmenu.exe and gkmenu-sim.exe for 64-bit Windows (README.txt in CR LF)
#   gkmenu_<version>-1_<arch>.deb         the Debian package
#   SHA256SUMS                            their SHA-256 sums, as sha256sum -c reads them
#
# <version> is the CMake project version (CMakeLists.txt), the one every
# program's --version prints. It installs what it needs first
# (tools/setup-debian.sh release), builds in build-release/, build-web/ and
# build-windows/ (SDL2 and zlib built once there from Debian's sources),
# and stages the zips in build-release/stage/. Every file in a zip carries
# the time of the commit it was built from, so a release made twice from
# one commit has the same bytes in its zips.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

step() {
  echo
  echo "==== release: $* ($(date -u +%H:%M:%S))"
}

step "set-up"
tools/setup-debian.sh release

step "build: preset release"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
[ -n "$version" ] || { echo "release.sh: no project version in build-release/CMakeCache.txt" >&2; exit 1; }
[ -f build-release/platform/dos/GKMENU.COM ] || { echo "release.sh: GKMENU.COM was not built" >&2; exit 1; }
echo "version $version"

step "build: the Debian package"
(cd build-release && cpack -G DEB >/dev/null)

step "build: preset web"
cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"

step "build: preset windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
for exe in build-windows/platform/sdl/gkmenu.exe build-windows/platform/sim/gkmenu-sim.exe; do
  [ -f "$exe" ] || { echo "release.sh: $exe was not built" >&2; exit 1; }
done

stage="$root/build-release/stage"
dist="$root/dist"
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

# A text file for DOS: the version filled in, code page 437, CR LF.
dos_text() {
  sed "s/@GKMENU_VERSION@/$version/g" "$1" | iconv -f UTF-8 -t CP437 | sed 's/$/\r/' > "$2"
}

# Zips a folder of the stage, its name as the zip's top folder: no extra
# fields (owners, times beyond the DOS ones), names sorted, every time the
# commit's.
zip_folder() {
  local from=$1 folder=$2 zip=$3
  (
    cd "$from"
    find "$folder" -exec touch -h -d "@$stamp" {} +
    find "$folder" -print | LC_ALL=C sort | TZ=UTC zip -X -q -D -@ "$zip"
  )
}

step "dist: gkmenu-$version-dos.zip"
dos="$stage/dos/GKMENU"
mkdir -p "$dos/PICTURES"
cp build-release/platform/dos/GKMENU.COM "$dos/GKMENU.COM"
dos_text packaging/dos/README.TXT "$dos/README.TXT"
dos_text LICENSE "$dos/LICENSE.TXT"
cp game/zarn.dat "$dos/PICTURES/ZARN.DAT"
cp game/gk-menu.dat "$dos/PICTURES/GK-MENU.DAT"
zip_folder "$stage/dos" GKMENU "$dist/gkmenu-$version-dos.zip"

step "dist: gkmenu-$version-web.zip"
web="$stage/web/gkmenu-$version-web"
mkdir -p "$web"
cp -r build-web/web/. "$web/"
cp LICENSE "$web/LICENSE"
cp /usr/share/doc/emscripten/copyright "$web/NOTICES-emscripten"
sed "s/@GKMENU_VERSION@/$version/g" packaging/web/README.txt > "$web/README.txt"
zip_folder "$stage/web" "gkmenu-$version-web" "$dist/gkmenu-$version-web.zip"

step "dist: gkmenu-$version-windows-x86_64.zip"
# Text files for Windows: the version filled in, CR LF.
windows_text() {
  sed "s/@GKMENU_VERSION@/$version/g" "$1" | sed 's/\r$//; s/$/\r/' > "$2"
}
windows="$stage/windows/gkmenu-$version-windows-x86_64"
mkdir -p "$windows/game"
cp build-windows/platform/sdl/gkmenu.exe build-windows/platform/sim/gkmenu-sim.exe "$windows/"
cp -r game/. "$windows/game/"
windows_text packaging/windows/README.txt "$windows/README.txt"
windows_text LICENSE "$windows/LICENSE.txt"
windows_text build-windows/deps/install/share/licenses/SDL2/LICENSE.txt "$windows/NOTICES-SDL2.txt"
windows_text "$(ls -d build-windows/debian-source/zlib-[0-9]*/ | head -1)debian/copyright" "$windows/NOTICES-zlib.txt"
{
  echo "The MinGW-w64 runtime (C runtime start-up, winpthreads) and GCC's runtime"
  echo "libraries (libgcc, libstdc++) are linked into gkmenu.exe and gkmenu-sim.exe."
  echo "Their licences, as Debian's packages give them:"
  for doc in mingw-w64-common gcc-mingw-w64-base; do
    echo
    echo "==== $doc (/usr/share/doc/$doc/copyright)"
    echo
    cat "/usr/share/doc/$doc/copyright"
  done
} > "$stage/windows/mingw-notices"
windows_text "$stage/windows/mingw-notices" "$windows/NOTICES-MinGW-w64.txt"
rm "$stage/windows/mingw-notices"
zip_folder "$stage/windows" "gkmenu-$version-windows-x86_64" "$dist/gkmenu-$version-windows-x86_64.zip"

step "dist: the Debian package"
cp build-release/gkmenu_"$version"-1_*.deb "$dist/"

step "dist: SHA256SUMS"
(cd "$dist" && sha256sum -- gkmenu* > SHA256SUMS)
ls -l "$dist"
