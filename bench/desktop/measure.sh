#!/usr/bin/env bash
# Measures the desktop program in one run under Xvfb and prints a table:
# CPU use while the menu idles, frame timing, key-to-frame delay, ToneOn to
# its first sample handed to the sound device, and start-up to the first
# frame and to the first frame that shows anything of the logo.
#
#   bench/desktop/measure.sh [BUILD_DIR]     (default: build)
#
# GKMENU_BENCH_SOUND_BUFFER asks for another sound buffer size (samples).
#
# gkmenu runs with --timing-log, which records real (monotonic) times of
# retraces, frames shown, keys taken and tone changes heard; keys are real
# X key events from xdotool; the sound goes through SDL's disk writer.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/platform/sdl/gkmenu"
[ -x "$program" ] || { echo "no $program: build the project first" >&2; exit 1; }
for tool in Xvfb xdotool awk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup-debian.sh)" >&2; exit 1; }
done

idle_s=${GKMENU_BENCH_IDLE_S:-10}
presses=${GKMENU_BENCH_KEYS:-20}

work="$(mktemp -d /tmp/gkmenu-bench-XXXXXX)"
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own; -displayfd names the display once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

cp -r "$root/game" "$work/game"
cd "$work/game"
launch_ns=$(date +%s%N)
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" \
  "$program" ${GKMENU_BENCH_SOUND_BUFFER:+--sound-buffer "$GKMENU_BENCH_SOUND_BUFFER"} \
  --timing-log "$work/timing.log" -- zarn >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^GRAVLOK$' | head -n1)
[ -n "$window" ] || { echo "the window did not open:" >&2; cat "$work/err.txt" >&2; exit 1; }
xdotool windowfocus --sync "$window"

# The menu is up about six seconds after the window opened.
sleep 8
cpu0=$(ticks "$program_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s%N)
sleep "$idle_s"
cpu1=$(ticks "$program_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s%N)
echo "$t0 $t1" >"$work/idle"

for i in $(seq "$presses"); do
  date +%s%N >>"$work/keys-sent"
  if [ $((i % 2)) -eq 1 ]; then xdotool key Down; else xdotool key Up; fi
  sleep 0.45
done
xdotool key Escape
wait "$program_pid" || true
program_pid=""

# What this machine does to any sleeping program: how late a 14.268 ms
# sleep wakes (milliseconds: median, 99th percentile, worst).
baseline=$(perl -MTime::HiRes=time,sleep -e '
  for (1 .. 700) { my $t = time; sleep(0.014268); push @d, (time - $t) * 1000 - 14.268 }
  @d = sort { $a <=> $b } @d; printf "%.2f %.2f %.2f", $d[350], $d[int(0.99 * 699)], $d[-1]')

hz=$(getconf CLK_TCK)
awk -v hz="$hz" -v baseline="$baseline" -v cpu="$((cpu1 - cpu0))" -v xcpu="$((x1 - x0))" -v idle_ns="$((t1 - t0))" \
    -v launch_ns="$launch_ns" -v idle0="$t0" -v idle1="$t1" '
function pct(v) { return sprintf("%.1f %%", v) }
function sort(a, n,   i, j, t) { for (i = 2; i <= n; ++i) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]; a[j + 1] = t } }
function quantile(a, n, q) { return a[int(q * (n - 1)) + 1] }
FILENAME != ARGV[ARGC - 1] { sent[++ns] = $1; next }
$2 == "start" { start = $1; start_wall = $3 }
$2 == "window" && !window { window = $1 }
$2 == "sound" { latency_ms = base_ms = $4 / 1e6; buffer = $3; driver = $5 }
$2 == "sound-latency" { latency_ms = $3 / 1e6 }
$2 == "underruns" { underruns = $3; underrun_samples = $4 }
$2 == "sound-ahead" { ahead = $3; ahead_samples = $4 }
$2 == "retrace" { r[++nr] = $1; late_r[nr] = ($1 - $5) / 1e6; due[$3] = $5 }
$2 == "frame" {
  ++nf; fr[nf] = $1; ff[nf] = $3; c2[nf] = $4; c4[nf] = $5
  if (!first_frame) first_frame = $1
  if (!first_lit && $7 > 0) first_lit = $1
}
$2 == "key" && ($3 == "5000" || $3 == "4800") { ++nk; kt[nk] = $1; kc[nk] = $3 }
# The first sample of a tone is handed to the device with its buffer, at its
# place in that buffer.
$2 == "tone-heard" && $3 != 0 { ++nt; td[nt] = ($5 + $6 - $4) / 1e6 }
END {
  frame_ms = 14.268322
  # Frame intervals while the menu idled (monotonic times of retraces).
  mono_idle0 = start + (idle0 - start_wall); mono_idle1 = start + (idle1 - start_wall)
  n = 0; sum = 0; sq = 0; worst = 0
  for (i = 2; i <= nr; ++i) {
    if (r[i - 1] < mono_idle0 || r[i] > mono_idle1) continue
    d = (r[i] - r[i - 1]) / 1e6; iv[++n] = d; sum += d; sq += d * d
    if ((d > frame_ms ? d - frame_ms : frame_ms - d) > worst) worst = (d > frame_ms ? d - frame_ms : frame_ms - d)
  }
  mean = sum / n; sd = sqrt(sq / n - mean * mean); sort(iv, n)
  nl = 0
  for (i = 1; i <= nr; ++i) if (r[i] >= mono_idle0 && r[i] <= mono_idle1) lr[++nl] = late_r[i]
  sort(lr, nl)
  split(baseline, base, " ")
  # Key to first frame showing the newly selected item glowing; of that,
  # how late the window showed the frame after its retrace was due.
  nd = 0
  for (k = 1; k <= nk; ++k) {
    watch = kc[k] == "5000" ? 4 : 2; before = ""
    for (i = 1; i <= nf; ++i) {
      v = watch == 4 ? c4[i] : c2[i]
      if (fr[i] < kt[k]) { before = v; continue }
      if (before != "" && v != before) {
        kd[++nd] = (fr[i] - kt[k]) / 1e6
        late[nd] = (fr[i] - due[ff[i]]) / 1e6
        own[nd] = (due[ff[i]] - kt[k]) / 1e6
        taken[nd] = (kt[k] - (start + sent[k] - start_wall)) / 1e6
        break
      }
    }
  }
  sort(late, nd); sort(own, nd); sort(taken, nd)
  sort(kd, nd); ksum = 0; for (i = 1; i <= nd; ++i) ksum += kd[i]
  sort(td, nt); tsum = 0; for (i = 1; i <= nt; ++i) tsum += td[i]
  launch_mono = start - (start_wall - launch_ns)
  printf "| measure | result | target |\n|---|---|---|\n"
  printf "| CPU while the menu idles (%.0f s) | %s of one core (Xvfb: %s) | under 5 %% |\n", idle_ns / 1e9, pct(100 * cpu / hz / (idle_ns / 1e9)), pct(100 * xcpu / hz / (idle_ns / 1e9))
  printf "| frame interval while idle, %d frames | mean %.3f ms, SD %.3f ms, median %.3f ms, 99th pct %.3f ms, worst off by %.1f ms | 14.268 ms |\n", n, mean, sd, quantile(iv, n, 0.5), quantile(iv, n, 0.99), worst
  printf "| retrace shown after it was due | median %.2f ms, 99th pct %.2f ms, worst %.1f ms | |\n", quantile(lr, nl, 0.5), quantile(lr, nl, 0.99), lr[nl]
  printf "| this machine: a 14.268 ms sleep wakes late by | median %.2f ms, 99th pct %.2f ms, worst %.1f ms | |\n", base[1], base[2], base[3]
  printf "| key event to first frame showing it, %d keys | median %.1f ms (%.1f frames), worst %.1f ms (%.1f frames) | |\n", nd, quantile(kd, nd, 0.5), quantile(kd, nd, 0.5) / frame_ms, kd[nd], kd[nd] / frame_ms
  printf "| of which the program itself: key taken to the retrace of that frame | median %.1f ms, from %.1f to %.1f ms (%.1f to %.1f frames) | |\n", quantile(own, nd, 0.5), own[1], own[nd], own[1] / frame_ms, own[nd] / frame_ms
  printf "| of which the window: frame shown after its retrace | median %.2f ms, 90th pct %.2f ms, worst %.1f ms | within two frames (28.5 ms) |\n", quantile(late, nd, 0.5), quantile(late, nd, 0.9), late[nd]
  printf "| before that: xdotool started to key taken | median %.1f ms, worst %.1f ms (starting xdotool included) | |\n", quantile(taken, nd, 0.5), taken[nd]
  if (nt == 0 || !first_lit || !first_frame || n == 0) { print "a figure could not be measured (no tones, frames or idle retraces in the log)" > "/dev/stderr"; exit 1 }
  printf "| ToneOn to its first sample handed to the device (measured), %d tones | median %.1f ms, mean %.1f ms, worst %.1f ms (designed latency %.1f ms at the start, %.1f ms at the end, buffer %d samples, driver %s) | under 30 ms |\n", nt, quantile(td, nt, 0.5), tsum / nt, td[nt], base_ms, latency_ms, buffer, driver
  printf "| sound underruns | %d (%d samples) | 0 |\n", underruns, underrun_samples
  printf "| buffers that went out with silence ahead of a late machine | %d (%d samples) | |\n", ahead, ahead_samples
  printf "| start-up to first frame | %.0f ms, a black one (window open after %.0f ms) | |\n", (first_frame - launch_mono) / 1e6, (window - launch_mono) / 1e6
  printf "| start-up to first visible logo frame | %.0f ms | |\n", (first_lit - launch_mono) / 1e6
}' "$work/keys-sent" "$work/timing.log"
