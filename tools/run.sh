#!/usr/bin/env bash
# Builds the program and runs it in the sample game folder: the README's
# run command. Extra arguments go to the program's machine, e.g. --keys.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

tools/setup-debian.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc 2>/dev/null || echo 2)"

out="$root/build/run"
rm -rf "$out" && mkdir -p "$out/frames"
cp -r "$root/game/." "$out/game/" 2>/dev/null || cp -r "$root/game" "$out/game"
cd "$out/game"

echo "Running the simulated PC in $out/game (keys: Down Up Enter unless given)"
status=0
"$root/build/platform/sim/gkmenu-sim" --keys "${GKMENU_KEYS:-Down Up Enter}" \
  --trace "$out/trace.txt" --frames "$out/frames" --wav "$out/speaker.wav" "$@" -- zarn || status=$?
echo "exit status: $status"
echo "step script:  $out/game/gkfile02.bat"
echo "trace:        $out/trace.txt"
echo "frames:       $out/frames ($(ls "$out/frames" | wc -l) PNG files)"
echo "speaker:      $out/speaker.wav"
