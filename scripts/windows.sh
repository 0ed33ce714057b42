#!/usr/bin/env bash
# Cross-builds Mirvo for 64-bit Windows, build-windows/mirvo.exe, with mingw-w64 and runs the
# Windows tests under Wine: every unit test of the portable core, built for Windows, and the tests
# of the Windows adapters (tests/windows/). Run by scripts/test.sh; also on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-windows

bash scripts/setup.sh

# -O1: quick to build, and a static link at -O0 fails with g++ 12's runtime (see the toolchain).
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DMIRVO_TESTS=ON -DMIRVO_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j2

# A Wine prefix of this build's own, made once (~13 s), without the Mono and Gecko installers
# that a new prefix would otherwise offer.
export WINEPREFIX="$root/$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init
  wineserver --wait
fi
# One wineserver for the whole run: each test then starts in a fraction of a second instead of
# several; it and every Wine process of the prefix end with the script. One still running for
# this prefix (an earlier run stopped half-way) refuses to start a second and serves as well.
wineserver --persistent || true
trap 'wineserver --kill || true' EXIT
# The prefix's own services start with the first Wine program and outlive it: started here, they
# do not hold on to the output of the first test (CTest would wait for them to end).
wineboot </dev/null >/dev/null 2>&1
# Xvfb has no window manager: Wine would wait 2 s for one on every window it hides or destroys
# (its "wait for withdrawn state"). Windows it does not hand to a manager end at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1

xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" -L windows --output-on-failure
