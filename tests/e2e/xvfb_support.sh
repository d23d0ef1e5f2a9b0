# Shared by the end-to-end scripts: a private X server, waiting helpers and
# failure reporting. Source it; it sets DISPLAY and cleans up on exit.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- program output"; cat "$work/out.txt"; }; exit 1; }

# Waits up to $1 tenths of a second for the command in the remaining arguments.
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb is not installed"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY
  export SDL_AUDIODRIVER=dummy
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Prints the id of the visible window with the given title.
find_window() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

# Client size of a window as "WIDTHxHEIGHT".
window_size() {
  xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

output_has() { grep -q "$1" "$work/out.txt"; }
has_window() { [ -n "$(find_window "$1")" ]; }
size_is() { [ "$(window_size "$1")" = "$2" ]; }
