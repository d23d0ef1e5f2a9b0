#!/usr/bin/env bash
# Kivo as a game developer meets it: installed into a fresh prefix, every
# public header compiles on its own without platform headers, the examples
# build against the installed package (CMake and pkg-config) and run headless,
# two of them side by side (add_subdirectory: subdir.sh).
set -u
src="$1"
build="$2"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done; exit 1; }
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
jobs=$(nproc 2>/dev/null || echo 2)

# ---- install ----
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
for f in include/kivo/kivo.h lib/libkivo.a lib/cmake/Kivo/KivoConfig.cmake lib/cmake/Kivo/KivoTargets.cmake lib/pkgconfig/kivo.pc; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
# Platform seams and internals stay in the source tree.
for f in platform/SingleInstance.h platform/Mixer.h graphics/DDInterface.h app/DemoFile.h sound/VorbisFileCallbacks.h; do
  [ ! -e "$prefix/include/kivo/$f" ] || fail "internal header $f was installed"
done
grep -rq '#include "' "$prefix/include/kivo" && fail "an installed header includes by a source-tree path: $(grep -rl '#include "' "$prefix/include/kivo")"

# ---- every public header on its own ----
count=0
while read -r header; do
  rel=${header#"$prefix/include/"}
  echo "#include <$rel>" >"$work/one.cpp"
  g++ -std=c++20 -fsyntax-only -I"$prefix/include" "$work/one.cpp" 2>"$work/header.log" || fail "<$rel> does not compile on its own"
  # Only other Kivo headers and the C++ standard library: no SDL, POSIX or
  # decoder headers reach a game through Kivo.
  others=$(grep -E '^\s*#\s*include' "$header" | grep -vE '#\s*include <kivo/[^>]+>' | grep -vE '#\s*include <[a-z_]+>' || true)
  [ -z "$others" ] || fail "<$rel> includes more than Kivo and the standard library: $others"
  count=$((count + 1))
done < <(find "$prefix/include/kivo" -name '*.h')
[ "$count" -ge 20 ] || fail "only $count public headers installed"

# ---- the examples against the installed package ----
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
export XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for example in hello loader breakout; do
  cmake -S "$src/examples/$example" -B "$work/$example" -DCMAKE_PREFIX_PATH="$prefix" >"$work/$example.log" 2>&1 ||
    fail "configuring $example against the install failed"
  cmake --build "$work/$example" -j"$jobs" >>"$work/$example.log" 2>&1 || fail "building $example failed"
done

# A running program holds its single-instance lock (beside its settings, or in
# the runtime folder for a program without a registry key); the lock file's
# first line names the process holding it.
held() { [ "$(head -n1 "$1" 2>/dev/null)" = "$2" ]; }

# Both examples keep the default product name and still run side by side.
"$work/hello/hello" >"$work/hello.out" 2>&1 & hello_pid=$!; pids+=("$hello_pid")
"$work/loader/loader" >"$work/loader.out" 2>&1 & loader_pid=$!; pids+=("$loader_pid")
wait_for 300 held "$XDG_RUNTIME_DIR/_hello_ProductMutex.lock" "$hello_pid" || fail "hello did not start: $(cat "$work/hello.out")"
wait_for 300 held "$XDG_CONFIG_HOME/KivoExamples/Loader/KivoExamples_Loader_loader_ProductMutex.lock" "$loader_pid" || fail "loader did not start: $(cat "$work/loader.out")"
# The loader loads its "Game" group on the loading thread and says so.
wait_for 300 grep -q "^loaded 4 resources" "$work/loader.out" || fail "loader did not finish loading: $(cat "$work/loader.out")"
kill -0 "$hello_pid" 2>/dev/null || fail "hello ended while the loader ran: $(cat "$work/hello.out")"
# Its converted sound went to the user's cache folder.
[ -s "$XDG_CACHE_HOME/KivoExamples/Loader/sounds/cached_pop.wav" ] || fail "no sound cache for the loader"
for pid in "$hello_pid" "$loader_pid"; do
  kill -TERM "$pid"
  wait "$pid"; rc=$?
  [ "$rc" -eq 0 ] || fail "an example exited with $rc: $(cat "$work/hello.out" "$work/loader.out")"
done
pids=()

# ---- breakout: no data files, a run limited to N updates, and its replay ----
breakout="$work/breakout/breakout"
"$breakout" -updates=150 >"$work/breakout.out" 2>&1 || fail "breakout did not run headless: $(cat "$work/breakout.out")"
# Nobody pressed anything: it ends on its title screen after exactly 150 updates.
grep -qx 'final: update 150 state 0 score 0 lives 3 bricks 0 .*' "$work/breakout.out" ||
  fail "breakout did not end where -updates=150 says: $(cat "$work/breakout.out")"
# Its sounds were made at start, in the user's cache folder.
for n in 0 1 2; do
  [ "$(head -c 4 "$XDG_CACHE_HOME/KivoExamples/Breakout/beep$n.wav" 2>/dev/null)" = RIFF ] || fail "breakout made no sound beep$n.wav"
done
"$breakout" -updates=x >"$work/breakout_bad.out" 2>&1; rc=$?
[ "$rc" -eq 2 ] || fail "breakout took -updates=x (exit code $rc)"
grep -q -- '-updates=N' <("$breakout" --help) || fail "breakout --help does not list -updates"

# Recorded in a window with real mouse and keys, the game replays headless to
# the very same final state. The demo ends when Escape ends the run, once the
# score bar shows that the ball has hit something.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null ||
  fail "Xvfb, xdotool and ImageMagick are needed (script/setup installs them)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" & pids+=("$!")
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
demo="$work/breakout.dmo"
DISPLAY=":$(head -n1 "$work/display")" SDL_VIDEODRIVER=x11 "$breakout" -record "-demofile=$demo" >"$work/breakout_rec.out" 2>&1 &
rec_pid=$!; pids+=("$rec_pid")
export DISPLAY=":$(head -n1 "$work/display")"
breakout_window() { win=$(xdotool search --onlyvisible --class '^breakout$' | head -n1); [ -n "$win" ]; }
wait_for 300 breakout_window || fail "breakout shows no window: $(cat "$work/breakout_rec.out")"
# The mean brightness of a part of the window, 0 to 1.
brightness() { import -window "$win" -crop "$1" +repage "$work/part.png" 2>/dev/null && convert "$work/part.png" -format '%[fx:mean]' info:; }
bright() { awk -v m="$(brightness "$1")" -v t="$2" 'BEGIN { exit !(m > t) }'; }
wait_for 100 bright 640x60+0+200 0.02 || fail "breakout's title never showed"
xdotool mousemove --window "$win" 200 300
started() { bright 600x120+20+60 0.2 || { xdotool click 1; false; }; } # the bricks show
wait_for 100 started || fail "a click did not start the game"
bar=$(brightness 640x38+0+0)
xdotool click 1                             # launches the ball
xdotool keydown Left; sleep 0.3; xdotool keyup Left
xdotool keydown Right; sleep 0.2; xdotool keyup Right
hit() { [ "$(brightness 640x38+0+0)" != "$bar" ]; }
wait_for 300 hit || fail "the ball never hit anything"
xdotool key Escape
recording_ended() { ! kill -0 "$rec_pid"; }
wait_for 100 recording_ended || fail "Escape did not end breakout"
wait "$rec_pid"; rc=$?
[ "$rc" -eq 0 ] || fail "the recorded breakout exited with $rc: $(cat "$work/breakout_rec.out")"
unset DISPLAY
recorded=$(grep '^final: ' "$work/breakout_rec.out")
grep -qE 'state [12] ' <<<"$recorded" || fail "the recorded game never started: $recorded"
grep -qE 'score 0 lives 3 ' <<<"$recorded" && fail "nothing happened in the recorded game: $recorded"
"$breakout" -fastplay "-demofile=$demo" >"$work/breakout_play.out" 2>&1 || fail "the replay failed: $(cat "$work/breakout_play.out")"
replayed=$(grep '^final: ' "$work/breakout_play.out")
[ "$replayed" = "$recorded" ] || fail "the replay ended elsewhere: recorded '$recorded', replayed '$replayed'"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
pids=()

# ---- pkg-config: one compile line ----
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
g++ -std=c++20 -o "$work/hello_pc" "$src/examples/hello/main.cpp" $(pkg-config --cflags --libs kivo) 2>"$work/pkgconfig.log" ||
  fail "hello does not build with pkg-config"
cp "$src/examples/hello/data/"* "$work/"
"$work/hello_pc" >"$work/hello_pc.out" 2>&1 & pc_pid=$!; pids+=("$pc_pid")
wait_for 300 held "$XDG_RUNTIME_DIR/_hello_pc_ProductMutex.lock" "$pc_pid" || fail "hello built with pkg-config did not start"
kill -TERM "$pc_pid"; wait "$pc_pid"; rc=$?
[ "$rc" -eq 0 ] || fail "hello built with pkg-config exited with $rc"
pids=()

echo "PASS ($count public headers)"
