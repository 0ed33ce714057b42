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
screenshot="$PWD/build/mirvo-window.png"
geometry=$(xwininfo -name "$title" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
# The page paints a moment after the window maps, seconds later on a busy machine: until then
# the window is one flat colour. Take the picture once it shows more than that, or after a minute.
painted=0
for _ in $(seq 200); do
  import -window root -crop "$geometry" +repage "$screenshot"
  if [ "$(identify -format %k "$screenshot")" -gt 1 ]; then painted=1; break; fi
  kill -0 "$mirvo" 2>/dev/null || { wait "$mirvo"; exit $?; }
  sleep 0.3
done
if [ "$painted" = 1 ]; then
  echo "run: a screenshot of the window is at $screenshot"
else
  echo "run: the page had not painted after a minute; the screenshot at $screenshot shows the empty window"
fi
echo "run: Mirvo is running on $DISPLAY; press Ctrl+C to end it."
wait "$mirvo"
