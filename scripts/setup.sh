#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Mirvo need,
# plus the npm test tooling. Safe to run again: apt and npm skip what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config g++
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libbrotli-dev brotli
  libpulse-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libdbusmenu-glib-dev
  ca-certificates libgtest-dev libgmock-dev libbenchmark-dev clang-format libx11-dev libxdamage-dev
  # fuzzing: a clang whose C++23 library support has std::expected, and its libFuzzer
  clang-19 libclang-rt-19-dev llvm-19
  # run and test: virtual display, session bus, sound server, WebDriver, browser
  xvfb xauth x11-utils imagemagick dbus dbus-x11 webkit2gtk-driver fonts-noto-color-emoji
  pulseaudio pulseaudio-utils sox openssl python3 python3-gi
  chromium curl
  # package: build it, check it, and a real tray host to click under Xvfb
  dpkg-dev lintian desktop-file-utils appstream lxqt-panel xdotool
  # the same tests on the other stacks Debian desktops run: PipeWire with WirePlumber and its
  # PulseAudio server, and a Wayland compositor with a headless back end
  pipewire pipewire-bin pipewire-pulse wireplumber weston
  # the Windows cross-build (scripts/windows.sh) and the Windows HTTPS client's tests: mingw-w64
  # with POSIX threads, GoogleTest's sources to build for it, and 64-bit Wine to run its tests
  g++-mingw-w64-x86-64-posix googletest wine wine64
  # the Windows installer (NSIS); the WebView2 SDK comes from NuGet through the machine's .NET
  # SDK (dotnet restore), at the Windows build's first configure
  nsis
)
# The machine may carry its own Node.js with npm; only install Debian's when node is absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f tests/page/package.json ] && [ ! -d tests/page/node_modules/playwright-core ]; then
  (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi
