#!/usr/bin/env bash
# Figures for GKMENU.COM, printed as a table (not a test: nothing passes or
# fails here):
#   - the .COM's size and the image's layout in its 64 KB segment;
#   - the deepest stack: the call-graph report of the build, and the
#     painted stack measured in DOSBox (GKSTACK.COM) for Down Up Enter, a
#     wrong keyword and a missing config.dta;
#   - host CPU, in one run under one Xvfb: DOSBox idle at its prompt,
#     DOSBox running GKMENU.COM's menu, and the desktop program's menu
#     when it is built -- each for 10 s, from /proc/<pid>/stat.
#
# A figure that cannot be measured (DOSBox not ready, a run that did not
# finish, a file not written) is a message on standard error and exit
# status 1, after the figures that could be.
#
#   bench/dos/run.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
dos="$build/platform/dos"
desktop="$build/platform/sdl/gkmenu"
measure_s=10
for f in GKMENU.COM GKMENU.elf GKSTACK.COM stack-report.txt; do
  [ -f "$dos/$f" ] || { echo "no $dos/$f: build the target gkmenu-dos first" >&2; exit 1; }
done
for tool in dosbox Xvfb xdotool identify; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup-debian.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/gkmenu-bench-dos-XXXXXX)"
pids=()
status=0
not_measured() {  # what: one line on standard error, and status 1 at the end
  echo "bench/dos/run.sh: could not measure: $*" >&2
  status=1
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- Size and layout -------------------------------------------------------------
symbol() { echo $((16#$(nm "$dos/GKMENU.elf" | awk -v s="$1" '$3 == s { print $1 }'))); }
com_bytes=$(stat -c %s "$dos/GKMENU.COM")
bss_start=$(symbol BssStart); bss_end=$(symbol BssEnd)
heap_start=$(symbol HeapStart); stack_top=$(symbol StackTop)
printf '%-46s %8s\n' "figure" "value"
printf '%-46s %8d bytes\n' "GKMENU.COM size (code and data)" "$com_bytes"
printf '%-46s %8d bytes\n' ".bss" $((bss_end - bss_start))
printf '%-46s %8d bytes\n' "image end (PSP, file, .bss, heap, stack)" "$stack_top"
printf '%-46s %8d bytes\n' "left in the 64 KB segment" $((65536 - stack_top))
printf '%-46s %8s\n' "heap from / stack top" "$(printf '%04Xh / %04Xh' "$heap_start" "$stack_top")"
grep -E '^calls ' "$dos/stack-report.txt" | sed 's/^/call graph: /'

# ---- One X server for the DOSBox runs ---------------------------------------------
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 800x600x24 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export HOME="$work"

# Starts DOSBox on $work/c with these autoexec lines; sets dosbox_pid.
# DOSBox aborts on a capture asked for before it has drawn its first frame
# (libpng: "Invalid IHDR data"), even once its window exists: as in the
# tests, it is ready only when its autoexec has written D:\READY.TXT (D:
# is the bench's own drive). False when it does not get there in 20 s.
start_dosbox() {
  mkdir -p "$work/c" "$work/d" "$work/captures"
  rm -f "$work/captures"/* "$work/d/READY.TXT"
  { printf '[dosbox]\ncaptures=%s\n[mixer]\nnosound=true\n[autoexec]\n@echo off\nmount c %s\nmount d %s\n' \
      "$work/captures" "$work/c" "$work/d"
    printf 'echo ready>d:\\READY.TXT\nc:\n'
    printf '%s\n' "$@"; } > "$work/dosbox.conf"
  dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 &
  dosbox_pid=$!
  pids+=("$dosbox_pid")
  window=""
  for _ in $(seq 200); do
    [ -n "$window" ] || window=$(xdotool search --class dosbox 2>/dev/null | head -1 || true)
    [ -n "$window" ] && [ -f "$work/d/READY.TXT" ] && return 0
    kill -0 "$dosbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "bench/dos/run.sh: DOSBox did not get ready; its log:" >&2
  cat "$work/dosbox.log" >&2
  return 1
}
keys() { xdotool windowfocus "$window" key --delay 80 "$@"; }
# Waits until a Ctrl+F5 capture is 320x200: the program is in mode 13h.
wait_for_graphics() {
  for _ in $(seq 60); do
    keys ctrl+F5; sleep 0.4
    last=$(ls -t "$work/captures" 2>/dev/null | head -1)
    [ -n "$last" ] && [ "$(identify -format '%wx%h' "$work/captures/$last" 2>/dev/null)" = 320x200 ] && return 0
  done
  return 1
}
cpu_percent() {  # pid: share of one core over $measure_s seconds; false when it ended
  local hz t0 t1
  hz=$(getconf CLK_TCK)
  t0=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) || return 1
  sleep "$measure_s"
  t1=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) || return 1
  awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$measure_s" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}
# Waits up to 30 s for a process to end; false (and ends it) when it does not.
wait_exit() {
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill "$1"
  return 1
}
# Prints a figure line, or reports it as not measured when empty.
figure() {  # label value unit
  if [ -n "$2" ]; then printf '%-46s %8s %s\n' "$1" "$2" "$3"; else not_measured "$1"; fi
}
put_game() { cp "$root/game/config.dta" "$root/game/zarn.dat" "$root/game/gk-menu.dat" "$work/c/"; }

# ---- The painted stack -------------------------------------------------------------
mkdir -p "$work/c"; put_game
cp "$dos/GKSTACK.COM" "$work/c/"
if start_dosbox "GKSTACK zarn >STACK1.TXT" "GKSTACK >STACK2.TXT" "del config.dta" "GKSTACK zarn >STACK3.TXT" "exit"; then
  wait_for_graphics && keys Down Up Return || not_measured "GKSTACK.COM never showed its menu"
  wait_exit "$dosbox_pid" || not_measured "the GKSTACK.COM runs did not end"
fi
for run in "1:zarn, Down Up Enter" "2:no keyword" "3:zarn, no config.dta"; do
  file="$work/c/STACK${run%%:*}.TXT"
  depth=""
  [ -f "$file" ] && depth=$(tr -dc 0-9 < "$file" | sed 's/^0*//')
  figure "painted stack, ${run#*:}" "$depth" bytes
done

# ---- Host CPU in the menu ------------------------------------------------------------
rm -rf "$work/c"; mkdir -p "$work/c"; put_game
cp "$dos/GKMENU.COM" "$work/c/"
# The DOSBox shell waits for keys with HLT; a reference for DOSBox itself.
if start_dosbox ""; then
  sleep 3
  figure "CPU: DOSBox at its prompt" "$(cpu_percent "$dosbox_pid" || true)" %
  kill "$dosbox_pid"; wait_exit "$dosbox_pid" || true
else
  not_measured "CPU: DOSBox at its prompt"
fi

if start_dosbox "GKMENU zarn" "exit" && wait_for_graphics; then
  sleep 7  # the logo, its three seconds and the fades: then the menu
  figure "CPU: DOSBox running GKMENU.COM's menu" "$(cpu_percent "$dosbox_pid" || true)" %
  keys Escape
  wait_exit "$dosbox_pid" || not_measured "GKMENU.COM did not end after Esc"
else
  not_measured "CPU: DOSBox running GKMENU.COM's menu (no menu)"
fi

if [ -x "$desktop" ]; then
  mkdir -p "$work/desktop"; cp "$root/game/config.dta" "$root/game/zarn.dat" "$root/game/gk-menu.dat" "$work/desktop/"
  (cd "$work/desktop" && exec "$desktop" --mute -- zarn >/dev/null 2>&1) &
  desktop_pid=$!
  pids+=("$desktop_pid")
  sleep 8
  figure "CPU: desktop program gkmenu's menu" "$(cpu_percent "$desktop_pid" || true)" %
  kill "$desktop_pid"; wait_exit "$desktop_pid" || true
else
  printf '%-46s %8s\n' "CPU: desktop program gkmenu's menu" "not built"
fi
printf '(%s: %s, %d cores)\n' "host" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$(nproc)"
exit "$status"
