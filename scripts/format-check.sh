#!/bin/sh
# Fails, naming each file, when a C++ source of the repository differs from
# what the repository's .clang-format makes of it (Debian's clang-format).
#   scripts/format-check.sh
set -eu
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find src tests bench tools -name '*.cpp' -o -name '*.h')
fi
bad=0
count=0
for f in $files; do
  count=$((count + 1))
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "format-check: $count source files as .clang-format lays them out"
exit $bad
