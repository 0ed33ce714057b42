#!/usr/bin/env bash
# Fuzzes the program's inputs from outside with libFuzzer (clang, ASan, UBSan): the page's command
# calls, the service's answers, the upload form, the meeting file and the answers the portable
# HTTP/1.1 client parses.
#
#   bash scripts/fuzz.sh [SECONDS]   run each target SECONDS (default 60) from its committed seed
#                                    corpus; prints executions per second, inputs run and findings,
#                                    and exits non-zero on any finding (saved under build-fuzz/findings/)
#   bash scripts/fuzz.sh --replay    run every committed corpus input once (the test command does)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh >/dev/null
build=build-fuzz
cmake -S . -B "$build" -DMIRVO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

mapfile -t targets < <(cd tests/fuzz && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer

if [ "${1:-}" = "--replay" ]; then
  for name in "${targets[@]}"; do
    corpus=tests/fuzz/corpus/$name
    count=$(find "$corpus" -type f | wc -l)
    if ! "$build/tests/fuzz/mirvo_fuzz_$name" -runs=0 -artifact_prefix="$build/replay-$name-" "$corpus" \
      >"$build/replay-$name.log" 2>&1; then
      echo "fuzz replay: $name FAILED (see $build/replay-$name.log)"
      exit 1
    fi
    echo "fuzz replay: $name, $count inputs passed"
  done
  exit 0
fi

seconds=${1:-60}
findings=0
mkdir -p "$build/findings"
printf '%-16s %10s %12s %9s\n' target exec/s inputs findings
for name in "${targets[@]}"; do
  # New inputs go to a scratch corpus: the committed one keeps its chosen seeds and regressions.
  work=$build/corpus/$name
  mkdir -p "$work"
  log=$build/fuzz-$name.log
  status=0
  "$build/tests/fuzz/mirvo_fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$root/$build/findings/$name-" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$build/findings" -name "$name-*" | wc -l)
  printf '%-16s %10s %12s %9s\n' "$name" "${speed:-?}" "${runs:-?}" "$found"
  if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
    findings=$((findings + 1))
    echo "  see $log and $build/findings/"
  fi
done
[ "$findings" -eq 0 ]
