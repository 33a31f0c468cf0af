#!/usr/bin/env bash
# The simulated PC's outputs, before and after, in one run: a whole Down Up
# Enter run with frames, a 10-minute trace and a 10-minute (and a 60-minute)
# WAV of the menu left open. Each figure is the median of three runs of
# gkmenu-sim: CPU time (user + system, which a busy machine disturbs far
# less than wall time) and peak resident memory (GNU time's maximum RSS).
# The outputs of the two programs are compared: trace and WAV byte for
# byte, every frame pixel for pixel (ImageMagick's compare).
#
#   bench/sim/run.sh [BUILD_DIR] [BEFORE_SIM]
#
# BUILD_DIR (default build) holds the gkmenu-sim measured as "after".
# BEFORE_SIM is the gkmenu-sim to compare with; without it the script
# builds the one of commit $GKMENU_BENCH_BEFORE (default 51372e0, main
# before the outputs were reworked) in a scratch worktree.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
after="$build/platform/sim/gkmenu-sim"
[ -x "$after" ] || { echo "no $after: build the project first" >&2; exit 1; }
for tool in /usr/bin/time compare cmp awk git; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup-debian.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/gkmenu-bench-sim-XXXXXX)"
cleanup() {
  if [ -d "$work/before-src" ]; then git -C "$root" worktree remove --force "$work/before-src" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 2 ]; then
  before="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
else
  commit="${GKMENU_BENCH_BEFORE:-51372e0}"
  echo "building gkmenu-sim of $commit ..." >&2
  git -C "$root" worktree add --detach "$work/before-src" "$commit" >/dev/null 2>&1
  cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >"$work/before-build.log" 2>&1
  cmake --build "$work/before-build" --target gkmenu-sim >>"$work/before-build.log" 2>&1 ||
    { cat "$work/before-build.log" >&2; exit 1; }
  before="$work/before-build/platform/sim/gkmenu-sim"
fi
[ -x "$before" ] || { echo "no $before" >&2; exit 1; }

# One measured run: prints "cpu_seconds peak_kb", fails loudly when the program
# did not end with status 0 or time printed nothing.
measure() {
  local dir="$1"; shift
  rm -rf "$dir" && mkdir -p "$dir" && cp -r "$root/game/." "$dir/"
  (cd "$dir" && /usr/bin/time -f "%U %S %M" -o "$dir/.time" "$@" >/dev/null) ||
    { echo "$* failed in $dir" >&2; exit 1; }
  local figures
  figures="$(tail -n1 "$dir/.time")"
  [[ "$figures" =~ ^[0-9.]+\ [0-9.]+\ [0-9]+$ ]] || { echo "no figures for $*: '$figures'" >&2; exit 1; }
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' <<<"$figures"
}

# The median of three runs of one case by one program: "cpu_seconds peak_kb".
median3() {
  local who="$1" case="$2"; shift 2
  for i in 1 2 3; do measure "$work/$who-$case" "$@"; done | sort -n | sed -n 2p
}

declare -A args=(
  [frames]="--keys 'Down Up Enter' --frames frames -- zarn"
  [trace10]="--keys '@600000:Enter' --max-ms 700000 --trace trace.txt -- zarn"
  [wav10]="--keys '@600000:Enter' --max-ms 700000 --wav speaker.wav -- zarn"
  [wav60]="--keys '@3600000:Enter' --max-ms 3700000 --wav speaker.wav -- zarn"
)
cases=(frames trace10 wav10 wav60)
declare -A label=(
  [frames]="Down Up Enter with --frames"
  [trace10]="10 minutes of menu, --trace"
  [wav10]="10 minutes of menu, --wav"
  [wav60]="60 minutes of menu, --wav"
)

declare -A fig
for c in "${cases[@]}"; do
  for who in before after; do
    exe="$before"; [ "$who" = after ] && exe="$after"
    fig[$who-$c]="$(eval median3 "$who" "$c" "'$exe'" "${args[$c]}")"
  done
done

# The outputs agree.
cmp "$work/before-trace10/trace.txt" "$work/after-trace10/trace.txt" ||
  { echo "the traces differ" >&2; exit 1; }
for c in wav10 wav60; do
  cmp "$work/before-$c/speaker.wav" "$work/after-$c/speaker.wav" || { echo "the WAVs of $c differ" >&2; exit 1; }
done
diff <(cd "$work/before-frames/frames" && ls) <(cd "$work/after-frames/frames" && ls) >/dev/null ||
  { echo "the frames written differ" >&2; exit 1; }
frames=0
for f in "$work/before-frames/frames"/*.png; do
  n="$(compare -metric AE "$f" "$work/after-frames/frames/$(basename "$f")" null: 2>&1 || true)"
  [ "$n" = 0 ] || { echo "$(basename "$f"): $n pixels differ" >&2; exit 1; }
  frames=$((frames + 1))
done
bytes_before=$(du -sb "$work/before-frames/frames" | cut -f1)
bytes_after=$(du -sb "$work/after-frames/frames" | cut -f1)

echo
echo "gkmenu-sim outputs, median of 3 runs ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)):"
echo
echo "| run | before: CPU s | after: CPU s | faster | before: peak MB | after: peak MB |"
echo "|---|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  read -r tb mb <<<"${fig[before-$c]}"
  read -r ta ma <<<"${fig[after-$c]}"
  awk -v l="${label[$c]}" -v tb="$tb" -v ta="$ta" -v mb="$mb" -v ma="$ma" 'BEGIN {
    printf "| %s | %.2f | %.2f | %s | %.1f | %.1f |\n", l, tb, ta, (ta > 0 ? sprintf("%.1fx", tb / ta) : "-"),
      mb / 1024, ma / 1024 }'
done
echo
echo "Frames: $frames written by each, every one pixel-identical; $((bytes_before / 1024)) KiB before," \
  "$((bytes_after / 1024)) KiB after. Trace and WAVs byte-identical."
