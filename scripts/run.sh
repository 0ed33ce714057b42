#!/usr/bin/env bash
# Sets up the machine, builds Mirvo and runs it. Without a display it starts a virtual one,
# says so, and saves a screenshot of the window for a person to look at.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build
cmake --build build --target mirvo -j2

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/mirvo
fi

echo "run: no display here, so Mirvo runs on a virtual one (Xvfb) with its own session bus."
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"

dbus-run-session -- ./build/mirvo &
mirvo=$!

title="Mirvo — запись встреч"
for _ in $(seq 150); do
  xwininfo -name "$title" >/dev/null 2>&1 && break
  kill -0 "$mirvo" 2>/dev/null || { wait "$mirvo"; exit $?; }
  sleep 0.2
done
sleep 3  # let the page draw
screenshot="$PWD/build/mirvo-window.png"
# The web view draws through GL, which only a capture of the whole screen sees.
geometry=$(xwininfo -name "$title" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
import -window root -crop "$geometry" +repage "$screenshot"
echo "run: a screenshot of the window is at $screenshot"
echo "run: Mirvo is running on $DISPLAY; press Ctrl+C to end it."
wait "$mirvo"
