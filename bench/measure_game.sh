#!/usr/bin/env bash
# Measures the real game under a private X server: time from start to the first
# title frame, processor use while the title screen idles and while a game is
# played on the board (2D path, 800x600), and peak resident memory.
#   bench/measure_game.sh [build dir]      (default: build)
set -u
build=${1:-build}
quolt="$build/bin/quolt"
[ -x "$quolt" ] || { echo "build first: script/setup"; exit 1; }
work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null & xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" SDL_AUDIODRIVER=dummy KIVO_REPORT_FIRST_FRAME=1
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
# Percentage of one core used over the next $1 seconds.
cpu_percent() {
  local a b
  a=$(cpu_ticks); sleep "$1"; b=$(cpu_ticks)
  awk -v d=$((b - a)) -v t="$ticks" -v s="$1" 'BEGIN { printf "%.1f", 100 * d / t / s }'
}

"$quolt" 2>"$work/err.txt" & app=$!
for i in $(seq 100); do grep -q "First frame" "$work/err.txt" && break; sleep 0.05; done
first=$(sed -n 's/^First frame: \([0-9]*\) ms.*/\1/p' "$work/err.txt")
sleep 2 # loading done, title idle
title=$(cpu_percent 5)
win=$(xdotool search --onlyvisible --name '^Quolt Game v1.0$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 400)) $((Y + 450)) click 1
sleep 1
board=$(cpu_percent 5)
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$app/status")
xdotool key Escape; sleep 0.3; xdotool key Escape
wait $app
echo "first title frame: ${first} ms"
echo "title screen idle: ${title} % of one core"
echo "playing on the board: ${board} % of one core"
echo "peak resident memory: $((peak / 1024)) MB"
