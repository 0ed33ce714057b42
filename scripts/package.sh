#!/usr/bin/env bash
# Builds the release program (the default service origin, no automation, no extra authority)
# and packs it with its desktop entry, icons and metadata into
# build-package/mirvo_<version>_amd64.deb. The version is the CMake project's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build-package
# Built as Debian builds its own packages: its hardening flags, without -g (the binary is
# stripped anyway), and the commit's date wherever the package carries one.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

# -U puts every build option back to its default, whatever an earlier run left in the cache.
cmake -S . -B "$build" -U 'MIRVO_*' -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
nice -n 10 cmake --build "$build" -j2 --target mirvo
rm -f "$build"/mirvo_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/mirvo_*_amd64.deb
