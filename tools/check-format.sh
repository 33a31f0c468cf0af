#!/usr/bin/env bash
# Checks the C++ sources against .clang-format: prints the difference and
# fails when a file is not formatted as the style file says. With --fix it
# formats them in place instead.
#
# Every tracked .cpp and .h counts but those listed in `excluded` below
# (files that come from elsewhere or are written by a tool: none yet).
# Hand-aligned tables inside a file stand between `// clang-format off` and
# `// clang-format on`.
set -euo pipefail
cd "$(dirname "$0")/.."

excluded=(
)

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (tools/setup-debian.sh installs it)" >&2
  exit 1
fi

files=()
while IFS= read -r f; do
  skip=no
  for e in "${excluded[@]}"; do
    [ "$f" = "$e" ] && skip=yes
  done
  [ $skip = no ] && files+=("$f")
done < <(git ls-files -- '*.cpp' '*.h')

if [ "${1:-}" = --fix ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

differ=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - ; then
    differ=$((differ + 1))
  fi
done
if [ $differ -gt 0 ]; then
  echo "check-format: $differ of ${#files[@]} files differ from .clang-format; tools/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
