#!/usr/bin/env bash
# Runs CI's command (.ci/run) on a fresh clone of this repository's HEAD
# with CPU burners beside it, as a busy machine would, and prints how long
# it took. The test command must pass like this as it does on a quiet
# machine: no test may race a phase of the program that ends on its own.
#
#   tools/test-under-load.sh [BURNERS] [FOLDER]
#
# BURNERS: busy loops at normal priority (default 4). FOLDER: where the
# clone goes (default a new folder under /tmp); it is left for a look at
# the build folders afterwards. Exit status: that of .ci/run.
set -euo pipefail
burners=${1:-4}
here="$(cd "$(dirname "$0")/.." && pwd)"
clone=${2:-$(mktemp -d /tmp/gkmenu-under-load-XXXXXX)}
git clone -q "$here" "$clone/src"
cd "$clone/src"

pids=()
stop_burners() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop_burners EXIT
for _ in $(seq 1 "$burners"); do
  sh -c 'while :; do :; done' &
  pids+=($!)
done

start=$(date +%s)
echo "test-under-load: $(git rev-parse --short HEAD), $burners burners, in $clone/src, from $(date -u +%H:%M:%S)"
status=0
bash .ci/run || status=$?
took=$(($(date +%s) - start))
echo "test-under-load: status $status after $((took / 60)) min $((took % 60)) s (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
exit "$status"
