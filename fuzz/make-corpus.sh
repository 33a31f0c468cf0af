#!/usr/bin/env bash
# Writes the fuzzer's seed corpus, fuzz/corpus/: the game's two pictures
# and small files at the picture loader's edges. The files are committed;
# run this again only to change them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/fuzz/corpus"
mkdir -p "$out"

# repeat OCTAL COUNT: COUNT bytes of value OCTAL.
repeat() { head -c "$2" /dev/zero | tr '\0' "\\$1"; }
# A PCX header as the loader's files have it: version 5, run-length coded,
# 8 bits a pixel, 320 x 200, one plane, 320 bytes a line.
header() {
  printf '\012\005\001\010\000\000\000\000\077\001\307\000'
  repeat 000 53
  printf '\001\100\001'
  repeat 000 60
}
# The trailing palette: the marker byte and 256 grey levels.
palette() {
  printf '\014'
  for ((c = 0; c < 256; ++c)); do printf "\\$(printf '%03o' "$c")%.0s" 1 2 3; done
}
# COUNT pixels of colour OCTAL (below 0xC0) in runs of at most 63.
pixels() {
  local left=$2
  while ((left >= 63)); do printf "\\377\\$1"; left=$((left - 63)); done
  if ((left > 0)); then printf "\\$(printf '%03o' $((0xC0 + left)))\\$1"; fi
}

cp "$root/game/zarn.dat" "$out/zarn.dat"
cp "$root/game/gk-menu.dat" "$out/gk-menu.dat"

: >"$out/empty"
printf '\012' >"$out/one-byte"
header | head -c 127 >"$out/short-header"
header >"$out/header-only"
{ header; repeat 000 767; } >"$out/895-bytes"
{ header; pixels 007 64000; palette; } >"$out/one-colour"
{ header; pixels 007 5000; } >"$out/truncated-pixels"
{ header; pixels 007 64000; } >"$out/no-palette"
{ header; repeat 300 4000; palette; } >"$out/count-zero-runs"
repeat 377 4000 >"$out/all-ff"
# A run of 20 that starts 10 pixels before the end of the screen.
{ header; pixels 005 63990; printf '\324\011'; repeat 007 100; palette; } >"$out/run-past-the-end"
# The buffer's 8192nd byte is a run byte; its data byte comes with the refill.
{ header; repeat 001 8191; printf '\305\007'; pixels 002 55804; palette; } >"$out/refill-mid-run"
# Every byte a literal pixel: the longest well-formed pixel data.
{ header; for ((i = 0; i < 250; ++i)); do repeat 001 128; repeat 002 128; done; palette; } >"$out/literal-pixels"
