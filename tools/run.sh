#!/usr/bin/env bash
# Builds the program and runs it in the sample game folder: the README's
# run command. It opens the desktop program's window; where there is no
# display (or no SDL2), it says so and runs the simulated PC instead.
#
#   tools/run.sh [machine options]        gkmenu, e.g. --scale 4, --fullscreen
#   tools/run.sh --sim [machine options]  the simulated PC, e.g. --keys "Down Enter"
#
# Extra arguments go to the machine that runs. The simulated PC presses the
# keys in $GKMENU_KEYS (default: Down Up Enter) unless --keys is given.
# It installs only what building and running need (tools/setup-debian.sh
# run) and builds the programs alone, without the tests, in build-run/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

use_sim=no
if [ "${1:-}" = "--sim" ]; then
  use_sim=yes
  shift
fi

tools/setup-debian.sh run
cmake --preset run >/dev/null
cmake --build --preset run -j"$(nproc 2>/dev/null || echo 2)"

out="$root/build-run/sample"
rm -rf "$out" && mkdir -p "$out/frames"
cp -r "$root/game/." "$out/game/" 2>/dev/null || cp -r "$root/game" "$out/game"
cd "$out/game"

desktop="$root/build-run/platform/sdl/gkmenu"
if [ "$use_sim" = no ]; then
  if [ ! -x "$desktop" ]; then
    echo "The desktop program was not built (no SDL2): running the simulated PC instead."
  elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (DISPLAY is empty): running the simulated PC instead."
  else
    echo "Running gkmenu in $out/game"
    status=0
    "$desktop" "$@" -- zarn || status=$?
    if [ "$status" -ne 4 ]; then
      echo "exit status: $status"
      echo "step script:  $out/game/gkfile02.bat"
      exit 0
    fi
    echo "The window could not open (status 4): running the simulated PC instead."
    set --  # the desktop's options mean nothing to the simulated PC
  fi
fi

echo "Running the simulated PC in $out/game (keys: ${GKMENU_KEYS:-Down Up Enter} unless given)"
status=0
"$root/build-run/platform/sim/gkmenu-sim" --keys "${GKMENU_KEYS:-Down Up Enter}" \
  --trace "$out/trace.txt" --frames "$out/frames" --wav "$out/speaker.wav" "$@" -- zarn || status=$?
echo "exit status: $status"
echo "step script:  $out/game/gkfile02.bat"
echo "trace:        $out/trace.txt"
echo "frames:       $out/frames ($(ls "$out/frames" | wc -l) PNG files)"
echo "speaker:      $out/speaker.wav"
