#!/usr/bin/env bash
# Sets up the machine, builds Mirvo with the test options and runs every test: unit tests
# (also under AddressSanitizer+UBSan and ThreadSanitizer), tests against the real things
# (HTTPS server, PulseAudio, browser, D-Bus tray, a real panel), the whole program end to end,
# the release package, and the Windows cross-build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
bash scripts/check_format.sh
bash scripts/check_layers.sh
# Every committed fuzzing input once, under ASan and UBSan (seconds): the findings stay fixed.
bash scripts/fuzz.sh --replay

# The test build trusts a test authority and talks to the local stand-in service, so the
# authority must exist before the build is configured.
build=build-test
standin_port=18443
if [ ! -f "$build/test-ca/ca.pem" ]; then
  bash tests/support/make_test_ca.sh "$build/test-ca"
fi
cmake -S . -B "$build" -DMIRVO_TESTS=ON -DMIRVO_WEBDRIVER=ON -DMIRVO_WARNINGS_AS_ERRORS=ON \
  -DMIRVO_SERVICE_ORIGIN="https://127.0.0.1:$standin_port" -DMIRVO_EXTRA_ROOT_CA="$root/$build/test-ca/ca.pem"
cmake --build "$build" -j2

# Sanitizer builds run the unit tests of the targets they build (the others are listed as
# *_NOT_BUILT and left out), and the curl client, with sign-in and upload through it, against the
# local HTTPS server. Unoptimised (Debug): optimising the instrumented code made these two builds
# the longest part of the whole run (a test file took 118 s at -O2 against 31 s at -O0 under ASan).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRVO_TESTS=ON -DMIRVO_SANITIZE=address,undefined \
  -DMIRVO_WARNINGS_AS_ERRORS=ON
cmake --build build-asan -j2 --target mirvo_app_tests mirvo_recording_tests mirvo_service_tests \
  mirvo_platform_tests mirvo_curl_transport_tests mirvo_service_https_tests
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DMIRVO_TESTS=ON -DMIRVO_SANITIZE=thread -DMIRVO_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan -j2 --target mirvo_app_tests mirvo_recording_tests mirvo_service_tests \
  mirvo_service_https_tests
asan_env=(ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  LSAN_OPTIONS=suppressions=$root/tests/support/lsan_suppressions.txt:print_suppressions=0)
env "${asan_env[@]}" ctest --test-dir build-asan -L unit -E _NOT_BUILT --output-on-failure
env "${asan_env[@]}" ctest --test-dir build-asan -R '^https\.' --output-on-failure
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L unit -E _NOT_BUILT --output-on-failure
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R '^https\.' --output-on-failure

ctest --test-dir "$build" --output-on-failure

# The Windows program, cross-built, and its tests under Wine.
bash scripts/windows.sh

# The release package as scripts/package.sh builds it: checked, unpacked, and its program run.
bash scripts/package.sh
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- /usr/bin/python3 tests/package/package_test.py \
  build-package/mirvo_*_amd64.deb
