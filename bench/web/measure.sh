#!/usr/bin/env bash
# Measures the web page in one run and prints a table beside the desktop
# program's figures: the code's size (uncompressed and gzip -9, pictures
# aside), the time from the start gesture to the first logo frame, the
# CPU while the menu sits idle, and a click's delay there.
#
#   bench/web/measure.sh [BUILD_DIR]     (default: build, for the desktop program)
#
# Needs the page built (cmake --preset web && cmake --build --preset web)
# and the browser driver installed (tools/setup-debian.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
site="$root/build-web/web"
[ -f "$site/gkmenu.wasm" ] || { echo "no $site: cmake --preset web && cmake --build --preset web" >&2; exit 1; }
[ -d "$root/tests/web/node_modules/puppeteer-core" ] || { echo "no browser driver: tools/setup-debian.sh" >&2; exit 1; }

total=0; total_gz=0
rows=""
for f in $(cd "$site" && ls *.html *.js *.wasm *.webmanifest 2>/dev/null); do
  bytes=$(stat -c %s "$site/$f"); gz=$(gzip -9c "$site/$f" | wc -c)
  total=$((total + bytes)); total_gz=$((total_gz + gz))
  rows+="| $f | $bytes | $gz |"$'\n'
done

web="$(node "$root/bench/web/bench.mjs" "$site")"
value() { echo "$web" | awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }'; }

desktop="$(GKMENU_BENCH_KEYS=2 "$root/bench/desktop/measure.sh" "${1:-$root/build}")"
desktop_cpu=$(echo "$desktop" | awk -F'|' '/CPU while the menu idles/ { print $3 }')
desktop_start=$(echo "$desktop" | awk -F'|' '/start-up to first frame/ { print $3 }')

echo "| file | bytes | gzip -9 |"
echo "|---|---|---|"
printf '%s' "$rows"
echo "| total (pictures aside) | $total | $total_gz |"
echo
echo "| measure | web page (headless Chromium) | desktop program (Xvfb) |"
echo "|---|---|---|"
echo "| start to first logo frame | median $(value first_picture_median_ms) ms of 7 starts ($(value first_picture_ms)), from the click | $desktop_start from the launch |"
echo "| CPU while the menu idles, the page's renderer | $(value menu_renderer_pct) % of one core (page's main thread busy $(value menu_main_thread_pct) %, script $(value menu_script_pct) %) | $desktop_cpu |"
echo "| CPU while the menu idles, all of Chromium | $(value menu_chromium_pct) % of one core (the GPU process, which composites in software here, $(value menu_gpu_process_pct) %) ; before the start $(value before_start_chromium_pct) % | |"
echo "| machine frames shown a second in the menu | $(value menu_machine_frames_per_s) (70.086 due) | |"
gaps=($(value menu_refresh_gap_ms))
echo "| display refreshes in the menu, the time between two | $(value menu_refreshes_per_s) a second; median ${gaps[0]} ms, 99th pct ${gaps[1]} ms, worst ${gaps[2]} ms; long tasks (50 ms or more): $(value menu_long_tasks_ms) | |"
echo "| a click in the idle menu (the sound $(value menu_sound)), heard after its picture | $(value rested_click_ms) ms | |"
