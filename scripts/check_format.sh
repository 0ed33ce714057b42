#!/usr/bin/env bash
# Fails when a C++ source of the project differs from .clang-format; lists the files that do.
# `scripts/check_format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
differing=()
for f in "${sources[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differing+=("$f")
done
if [ ${#differing[@]} -gt 0 ]; then
  echo "format: these files differ from .clang-format (fix with: bash scripts/check_format.sh --fix):"
  printf '  %s\n' "${differing[@]}"
  exit 1
fi
echo "format: ${#sources[@]} files match .clang-format"
