#!/usr/bin/env bash
# Measures the real game under a private X server (1920x1080): time from start
# to the first title frame (a first start with fresh settings, then a later
# start in a window that finds them and the hardware test's cached verdict,
# then a later start in full screen), processor use while the title screen idles, while
# a game is played on the board in an 800x600 window and then full screen
# (Alt+Enter), and peak resident memory: at the end, on the title, and on the
# title of a start with 3D chosen in the settings. The machine may be shared: the whole
# measurement runs RUNS times (default 3) and each figure is given as the
# median and the range of the runs.
#   bench/measure_game.sh [build dir]      (default: build)
set -u
build=${1:-build}
runs=${RUNS:-3}
quolt="$build/bin/quolt"
[ -x "$quolt" ] || { echo "build first: script/setup"; exit 1; }
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
# Percentage of one core used over the next $1 seconds.
cpu_percent() {
  local a b
  a=$(cpu_ticks); sleep "$1"; b=$(cpu_ticks)
  awk -v d=$((b - a)) -v t="$ticks" -v s="$1" 'BEGIN { printf "%.1f", 100 * d / t / s }'
}

# Starts the game and waits for its first frame; sets $app and $launched (the
# wall clock in ms just before the start).
start_game() {
  : >"$work/err.txt"
  launched=$(date +%s%3N)
  "$quolt" 2>"$work/err.txt" & app=$!
  for i in $(seq 100); do grep -q "First frame" "$work/err.txt" 2>/dev/null && break; sleep 0.05; done
}
# "wall/processor" milliseconds to the first frame: wall from the start of the
# process (the program's own count begins after the dynamic loader and the
# static constructors), processor time of all the program's threads (which a
# busy machine does not stretch as much).
first_frame() {
  sed -n 's/^First frame: [0-9]* ms, processor \([0-9]*\) ms, wall clock \([0-9]*\) ms.*/\2 \1/p' "$work/err.txt" |
    awk -v l="$launched" '{ printf "%d/%d", $1 - l, $2 }'
}
# Escape on the board asks, Escape again leaves it, Escape on the title quits.
quit_game() {
  local n
  for n in "$@"; do xdotool key Escape; sleep 0.3; done
  for i in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill $app 2>/dev/null; wait $app 2>/dev/null
}

# One run; prints "first later laterfull title board full peak titlepeak peak3d".
measure_once() {
  local work xvfb win first later laterfull title board full peak titlepeak peak3d
  work=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null & xvfb=$!
  for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")" SDL_AUDIODRIVER=dummy KIVO_REPORT_FIRST_FRAME=1
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  start_game
  first=$(first_frame)
  sleep 2 # loading done, title idle
  title=$(cpu_percent 5)
  # Resident peak after 7 s on the title (the hardware test's verdict is in).
  titlepeak=$(awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$app/status")
  win=$(xdotool search --onlyvisible --name '^Quolt Game v1.0$' | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 400)) $((Y + 450)) click 1
  sleep 1
  board=$(cpu_percent 5)
  xdotool key alt+Return
  sleep 2
  full=$(cpu_percent 5)
  peak=$(awk '/VmHWM/ { print $2 }' "/proc/$app/status")
  # Back to the window, so that the settings saved at the end ask for one.
  xdotool key alt+Return
  sleep 1
  quit_game 1 2 3
  # A later start in the window: the settings (and the hardware test's
  # verdict) are there.
  sleep 1
  start_game
  later=$(first_frame)
  sleep 2
  quit_game 1
  # A later start in full screen (a desktop-sized window and the scaling
  # renderer).
  sleep 1
  sed -i 's/^"ScreenMode"=.*/"ScreenMode"=dword:00000001/' "$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
  start_game
  laterfull=$(first_frame)
  sleep 2
  quit_game 1
  sed -i 's/^"ScreenMode"=.*/"ScreenMode"=dword:00000000/' "$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
  # 3D chosen in the settings: what the GPU driver costs, after 5 s on the title.
  sleep 1
  sed -i 's/^"ScreenMode"=.*/&\n"Is3D"=dword:00000001/' "$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
  start_game
  sleep 5
  peak3d=$(awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$app/status")
  grep -q '^3D renderer:' "$work/err.txt" || peak3d="(not 3D)"
  quit_game 1
  kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
  rm -rf "$work"
  echo "$first $later $laterfull $title $board $full $((peak / 1024)) $titlepeak $peak3d"
}

# "median (min-max)" of the numbers given.
summary() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s (%s-%s)", m, v[1], v[NR] }'
}

firsts=(); laters=(); laterfulls=(); titles=(); boards=(); fulls=(); peaks=(); titlepeaks=(); peaks3d=()
for r in $(seq "$runs"); do
  read -r f l lf t b u p tp p3 < <(measure_once)
  echo "run $r (load $(cut -d' ' -f1-3 /proc/loadavg)): first frame ${f} ms, later start ${l} ms, in full screen ${lf} ms (wall/processor), title ${t} %, board ${b} %, full screen ${u} %, peak ${p} MB, on the title ${tp} MB, 3D chosen ${p3} MB"
  firsts+=("$f"); laters+=("$l"); laterfulls+=("$lf"); titles+=("$t"); boards+=("$b"); fulls+=("$u"); peaks+=("$p")
  titlepeaks+=("$tp"); peaks3d+=("$p3")
done
echo "first title frame, first start: $(summary "${firsts[@]%/*}") ms, processor $(summary "${firsts[@]#*/}") ms"
echo "first title frame, later start: $(summary "${laters[@]%/*}") ms, processor $(summary "${laters[@]#*/}") ms"
echo "first title frame, later start in full screen: $(summary "${laterfulls[@]%/*}") ms, processor $(summary "${laterfulls[@]#*/}") ms"
echo "title screen idle: $(summary "${titles[@]}") % of one core"
echo "playing on the board, 800x600 window: $(summary "${boards[@]}") % of one core"
echo "playing on the board, full screen 1920x1080: $(summary "${fulls[@]}") % of one core"
echo "peak resident memory: $(summary "${peaks[@]}") MB"
echo "peak resident memory after 7 s on the title (automatic 3D): $(summary "${titlepeaks[@]}") MB"
echo "peak resident memory after 5 s on the title, 3D chosen: $(summary "${peaks3d[@]}") MB"
