#!/usr/bin/env bash
# Builds the benchmarks with optimisation and prints their figures, each as a ratio against a
# reference measured in the same run. Not part of the test command: figures are not pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -DMIRVO_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j2 --target mirvo_capture_benchmark mirvo_upload_benchmark

echo "== capture callbacks: cost per second of audio against memcpy of the same bytes"
build-bench/tests/benchmarks/capture/mirvo_capture_benchmark
echo "== one-hour meeting recorded, stopped and uploaded: memory against the file's size, time to the first byte, callbacks against memcpy"
build-bench/tests/benchmarks/upload/mirvo_upload_benchmark
