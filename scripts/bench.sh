#!/usr/bin/env bash
# Builds the benchmarks with optimisation and prints their figures, each as a ratio against a
# reference measured in the same run. Not part of the test command: figures are not pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The window benchmark signs the program in at the local stand-in service, so this build trusts
# a test authority (renewed before it expires) and talks to the stand-in on loopback.
build=build-bench
standin_port=18444
if ! openssl x509 -checkend 86400 -noout -in "$build/test-ca/ca.pem" >/dev/null 2>&1; then
  bash tests/support/make_test_ca.sh "$build/test-ca"
fi
cmake -S . -B "$build" -DMIRVO_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
  -DMIRVO_SERVICE_ORIGIN="https://127.0.0.1:$standin_port" -DMIRVO_EXTRA_ROOT_CA="$PWD/$build/test-ca/ca.pem"
cmake --build "$build" -j2 --target mirvo_capture_benchmark mirvo_upload_benchmark \
  mirvo mirvo_minimal_window mirvo_window_probe mirvo_frame_probe

echo "== capture callbacks: cost per second of audio against memcpy of the same bytes"
# Repeated and interleaved, each figure the median: the machine may be shared.
"$build"/tests/benchmarks/capture/mirvo_capture_benchmark --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
echo "== one-hour meeting recorded, stopped, refused and kept, then sent again: memory (peak, and kept) against the file's size, time to the first byte, callbacks against memcpy"
"$build"/tests/benchmarks/upload/mirvo_upload_benchmark
echo "== the window against a bare WebKitGTK window: memory, start, first paint, processor time in and out of sight, frames (about 12 min)"
/usr/bin/python3 tests/benchmarks/window/window_bench.py --mirvo "$build/mirvo" \
  --minimal "$build/tests/benchmarks/window/mirvo_minimal_window" --probe "$build/tests/benchmarks/window/mirvo_window_probe" \
  --frame-probe "$build/tests/benchmarks/window/mirvo_frame_probe" \
  --ca-dir "$build/test-ca" --origin "https://127.0.0.1:$standin_port" --out "$build/window-bench"
