#!/usr/bin/env bash
# Heard latency of the desktop program's speaker per sound buffer size:
# runs bench/desktop/measure.sh (shorter idle, fewer keys) once per size and
# prints a table. Measured: ToneOn to the tone's first sample handed to the
# device, at its place in its buffer. The device's part: what SDL's disk
# writer keeps queued after that, which is nothing (it writes each buffer
# to its file as it gets it); a sound card adds its own (docs/desktop.md).
#
#   bench/desktop/latency.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
echo "| buffer asked | device buffer | designed latency: start / end of run | ToneOn to first sample handed over (measured): median / worst | device queue after that (disk writer) | heard: median / worst | underruns |"
echo "|---|---|---|---|---|---|---|"
for size in 64 256 512 1024 2048 default; do
  if [ "$size" = default ]; then unset GKMENU_BENCH_SOUND_BUFFER; else export GKMENU_BENCH_SOUND_BUFFER=$size; fi
  out="$(GKMENU_BENCH_IDLE_S=3 GKMENU_BENCH_KEYS=12 "$here/measure.sh" "$@")" || { echo "measure.sh failed at $size" >&2; exit 1; }
  tone="$(grep '^| ToneOn to its first sample' <<<"$out")" || { echo "no tone figures at $size" >&2; exit 1; }
  under="$(grep '^| sound underruns' <<<"$out" | cut -d'|' -f3)"
  awk -v size="$size" -v under="$under" -F'|' '{
    match($3, /median [0-9.]+ ms/); med = substr($3, RSTART + 7, RLENGTH - 10)
    match($3, /worst [0-9.]+ ms/); worst = substr($3, RSTART + 6, RLENGTH - 9)
    match($3, /designed latency [0-9.]+ ms at the start/); designed = substr($3, RSTART + 17, RLENGTH - 33)
    match($3, /, [0-9.]+ ms at the end/); final = substr($3, RSTART + 2, RLENGTH - 16)
    match($3, /buffer [0-9]+ samples/); buffer = substr($3, RSTART + 7, RLENGTH - 15)
    printf "| %s | %s | %s / %s ms | %s / %s ms | 0 ms | %s / %s ms |%s|\n", size, buffer, designed, final, med, worst, med, worst, under
  }' <<<"$tone"
done
