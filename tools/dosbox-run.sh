#!/usr/bin/env bash
# Starts DOSBox on a copy of the sample game folder with GKMENU.COM and the
# game's chain (GRAVLOK.BAT, gkfile00.bat, the stubs gk.dat and ORDER.COM),
# and types GRAVLOK in it, so that you see the DOS program run:
#
#   tools/dosbox-run.sh [GRAVLOK's parameters]
#
# Play and order come back to the menu through gkfile00; Esc or 3 ends the
# chain at the C:\> prompt (type exit to leave DOSBox). What the chain ran
# is in CHAIN.LOG of the copy, build-run/dos-run/game. Needs a display
# (DOSBox opens a window). It installs what it needs (tools/setup-debian.sh
# dosbox) and builds GKMENU.COM in build-run/; GKMENU_BUILD_DIR names
# another configured build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

tools/setup-debian.sh dosbox
build="${GKMENU_BUILD_DIR:-}"
if [ -z "$build" ]; then
  build="$root/build-run"
  cmake --preset run >/dev/null
fi
build="$(cd "$build" && pwd)"
cmake --build "$build" --target gkmenu-dos -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
dos="$build/platform/dos"
if [ ! -f "$dos/GKMENU.COM" ]; then
  echo "GKMENU.COM was not built: this compiler cannot make 16-bit i386 code" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: DOSBox needs one (for instance xvfb-run, or a desktop session)" >&2
  exit 1
fi

out="$build/dos-run"
rm -rf "$out" && mkdir -p "$out/game" "$out/captures"
cp -r "$root/game/." "$out/game/"
cp "$dos/GKMENU.COM" "$out/game/"

cat > "$out/dosbox.conf" <<CONF
[dosbox]
captures=$out/captures
[autoexec]
@echo off
mount c "$out/game"
c:
echo Running GRAVLOK $*
call GRAVLOK.BAT $*
CONF
echo "DOSBox on $out/game (Ctrl+F5 saves the screen, Ctrl+F6 the sound, into $out/captures)"
exec dosbox -conf "$out/dosbox.conf"
