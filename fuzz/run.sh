#!/usr/bin/env bash
# Builds the picture loader's fuzzer (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; the "fuzz" preset) and runs it.
#
#   fuzz/run.sh          the test command's run: a fixed number of inputs
#                        from a fixed seed, starting from the seed corpus
#   fuzz/run.sh long     an hour on every core, growing build-fuzz/corpus
#   fuzz/run.sh ARGS...  any libFuzzer options, growing build-fuzz/corpus
#
# A failing input is saved as build-fuzz/artifacts/crash-* (or timeout-*,
# leak-*); replay it with build-fuzz/fuzz/picture_fuzzer FILE.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

runs=${GKMENU_FUZZ_RUNS:-150000}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc 2>/dev/null || echo 2)"

fuzzer="$root/build-fuzz/fuzz/picture_fuzzer"
artifacts="$root/build-fuzz/artifacts"
mkdir -p "$artifacts"
# Pictures are about 50 KB; room for the longest well-formed one and more.
common=(-max_len=100000 -timeout=10 -artifact_prefix="$artifacts/" -print_final_stats=1)

if [ $# -eq 0 ]; then
  # New inputs go to a scratch corpus, so every bounded run starts alike.
  work="$root/build-fuzz/bounded-corpus"
  rm -rf "$work" && mkdir -p "$work"
  rm -f "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/leak-* "$artifacts"/oom-*
  log="$root/build-fuzz/bounded.log"
  echo "fuzz: $runs inputs to the picture loader (log: $log)"
  if "$fuzzer" "${common[@]}" -runs="$runs" -seed=1 "$work" "$root/fuzz/corpus" >"$log" 2>&1; then
    grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log"
    exit 0
  fi
  tail -n 60 "$log"
  echo "fuzz: the picture loader failed; the input is in $artifacts" >&2
  exit 1
fi

work="$root/build-fuzz/corpus"
mkdir -p "$work"
if [ "$1" = long ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  set -- -max_total_time=3600 -jobs="$jobs" -workers="$jobs"
fi
cd "$root/build-fuzz"  # -jobs writes its fuzz-N.log files here
exec "$fuzzer" "${common[@]}" "$@" "$work" "$root/fuzz/corpus"
