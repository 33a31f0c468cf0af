#!/usr/bin/env bash
# A long desktop run for the sound path: gkmenu (build it with the tsan
# preset to have ThreadSanitizer watch the two threads) under Xvfb with
# SDL's disk writer and a CPU burner beside it, the menu driven by real X
# key events every 20 s for MINUTES, then Enter. Afterwards the simulated
# PC replays the keys as the program read them, and the script checks:
# traces equal, every stretch of sound equal sample for sample, the
# underruns in the timing log, and any ThreadSanitizer report.
#
#   bench/desktop/long-run.sh [GKMENU] [GKMENU_SIM] [MINUTES]
#   (defaults: build-tsan/platform/sdl/gkmenu, build/platform/sim/gkmenu-sim, 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="$(realpath "${1:-$root/build-tsan/platform/sdl/gkmenu}")"
sim="$(realpath "${2:-$root/build/platform/sim/gkmenu-sim}")"
minutes="${3:-10}"
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work="$(mktemp -d /tmp/gkmenu-long-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${GKMENU_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

# The burner: one process spinning at normal priority for the whole run.
( while :; do :; done ) &
burner=$!
pids+=($burner)

cp -r "$root/game" "$work/game"
cd "$work/game"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/heard.raw" TSAN_OPTIONS="halt_on_error=0 log_path=$work/tsan" \
  "$program" --trace "$work/trace.txt" --timing-log "$work/timing.log" -- zarn >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
pids+=($program_pid)
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^GRAVLOK$' | head -n1)
[ -n "$window" ] || { echo "the window did not open" >&2; cat "$work/err.txt" >&2; exit 1; }
xdotool windowfocus --sync "$window"
start=$(date +%s)
sleep 10
i=0
while [ $(( $(date +%s) - start )) -lt $((minutes * 60 - 10)) ]; do
  if [ $((i % 2)) -eq 0 ]; then xdotool key Down; else xdotool key Up; fi
  i=$((i + 1))
  sleep 20
done
xdotool key Return
status=0
wait "$program_pid" || status=$?
kill "$burner" 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "gkmenu ended with status $status" >&2; cat "$work/err.txt" >&2; exit 1; }

python3 - "$work" "$sim" <<'PY'
import os, re, struct, subprocess, sys
work, sim = sys.argv[1], sys.argv[2]
trace = open(f"{work}/trace.txt").read()
keys, scan = [], False
for line in trace.splitlines():
    t, name, *rest = line.split(" ", 2)
    if name != "key": continue
    code = int(rest[0])
    if scan: keys.append(f"@{int(t)//1000}:scan:0x{code:02X}"); scan = False
    elif code == 0: scan = True
    elif code == 13: keys.append(f"@{int(t)//1000}:Enter")
    else: keys.append(f"@{int(t)//1000}:{chr(code)}")
os.makedirs(f"{work}/sim", exist_ok=True)
subprocess.run(f"cp -r {work}/game/. {work}/sim/ && rm -f {work}/sim/gkfile02.bat", shell=True, check=True)
r = subprocess.run([sim, "--max-ms", str(int(trace.splitlines()[-1].split()[0]) // 1000 + 60000), "--keys", " ".join(keys),
                    "--trace", f"{work}/sim.trace", "--wav", f"{work}/sim.wav", "--", "zarn"], cwd=f"{work}/sim",
                   stdout=subprocess.DEVNULL)
assert r.returncode == 0, f"gkmenu-sim ended with {r.returncode}"
same_trace = open(f"{work}/sim.trace").read() == trace
def samples(path, skip):
    b = open(path, "rb").read()[skip:]
    return struct.unpack(f"<{len(b)//2}h", b[: len(b) // 2 * 2])
heard, theirs = samples(f"{work}/heard.raw", 0), samples(f"{work}/sim.wav", 44)
def stretches(x, gap=200):
    out, i, n = [], 0, len(x)
    while i < n:
        if x[i] == 0: i += 1; continue
        last, j = i, i
        while j < n and j - last < gap:
            if x[j] != 0: last = j
            j += 1
        out.append((i, last + 1)); i = last + 1
    return out
a, b = stretches(heard), stretches(theirs)
equal = sum(1 for (p, q), (r_, s) in zip(a, b) if q - p == s - r_ and heard[p:q] == theirs[r_:s])
log = open(f"{work}/timing.log").read()
under = re.search(r" underruns (\d+) (\d+)", log)
ahead = re.search(r" sound-ahead (\d+) (\d+)", log)
behind = [int(x) for x in re.findall(r" behind (\d+)", log)]
latency = re.findall(r" sound(?:-latency)? (?:\d+ )?(\d+)", log)
tsan = [f for f in os.listdir(work) if f.startswith("tsan")]
races = sum(open(f"{work}/{f}").read().count("WARNING: ThreadSanitizer") for f in tsan)
print(f"| machine time | {int(trace.splitlines()[-1].split()[0]) / 60e6:.1f} minutes, {len(keys)} keys |")
print(f"| traces of desktop and simulated PC | {'equal' if same_trace else 'DIFFER'} |")
print(f"| stretches of sound | {len(a)} heard, {len(b)} simulated, {equal} equal sample for sample |")
print(f"| underruns (timing log) | {under.group(1)} ({under.group(2)} samples) |" if under else "| underruns | not logged |")
print(f"| silence ahead of the machine (timing log) | {ahead.group(1)} buffers, {ahead.group(2)} samples |" if ahead else "| silence ahead | not logged |")
print(f"| machine more than 100 ms behind | {len(behind)} times" + (f", up to {max(behind) / 1e6:.0f} ms |" if behind else " |"))
print(f"| designed latency at the end | {int(latency[-1]) / 1e6:.1f} ms |")
print(f"| ThreadSanitizer reports | {races} |")
ok = same_trace and equal == len(a) == len(b) and races == 0 and under and under.group(1) == "0"
sys.exit(0 if ok else 1)
PY
