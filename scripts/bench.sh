#!/usr/bin/env bash
# Builds the benchmarks with optimisation and prints their figures, each as a ratio against a
# reference measured in the same run. Not part of the test command: figures are not pass/fail.
#   bash scripts/bench.sh                every benchmark
#   bash scripts/bench.sh --window-cpu   only the window's processor time and frames, for quick rounds
# MIRVO_BENCH_PORT sets the local stand-in service's port (default 18444), so that two runs on
# one machine do not collide.
set -euo pipefail
cd "$(dirname "$0")/.."

window_cpu_only=0
if [[ "${1:-}" == "--window-cpu" ]]; then
  window_cpu_only=1
elif [[ $# -gt 0 ]]; then
  echo "usage: bash scripts/bench.sh [--window-cpu]" >&2
  exit 2
fi

bash scripts/setup.sh
# The window benchmark signs the program in at the local stand-in service, so this build trusts
# a test authority (renewed before it expires) and talks to the stand-in on loopback.
build=build-bench
standin_port=${MIRVO_BENCH_PORT:-18444}
if ! openssl x509 -checkend 86400 -noout -in "$build/test-ca/ca.pem" >/dev/null 2>&1; then
  bash tests/support/make_test_ca.sh "$build/test-ca"
fi
cmake -S . -B "$build" -DMIRVO_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
  -DMIRVO_SERVICE_ORIGIN="https://127.0.0.1:$standin_port" -DMIRVO_EXTRA_ROOT_CA="$PWD/$build/test-ca/ca.pem"
window_targets=(mirvo mirvo_minimal_window mirvo_window_probe mirvo_frame_probe)
window_options=()
if ((window_cpu_only)); then
  cmake --build "$build" -j2 --target "${window_targets[@]}"
  window_options=(--cpu-only)
else
  cmake --build "$build" -j2 --target mirvo_capture_benchmark mirvo_upload_benchmark "${window_targets[@]}"

  echo "== capture callbacks: cost per second of audio against memcpy of the same bytes"
  # Repeated and interleaved, each figure the median: the machine may be shared.
  "$build"/tests/benchmarks/capture/mirvo_capture_benchmark --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
  echo "== one-hour meeting recorded, stopped, refused and kept, then sent again: memory (peak, and kept) against the file's size, time to the first byte, callbacks against memcpy"
  "$build"/tests/benchmarks/upload/mirvo_upload_benchmark
fi

echo "== the window against a bare WebKitGTK window: memory, start, first paint, processor time in and out of sight, frames (about 12 min; with --window-cpu about 4)"
/usr/bin/python3 tests/benchmarks/window/window_bench.py --mirvo "$build/mirvo" \
  --minimal "$build/tests/benchmarks/window/mirvo_minimal_window" --probe "$build/tests/benchmarks/window/mirvo_window_probe" \
  --frame-probe "$build/tests/benchmarks/window/mirvo_frame_probe" \
  --ca-dir "$build/test-ca" --origin "https://127.0.0.1:$standin_port" --out "$build/window-bench" \
  "${window_options[@]}"
