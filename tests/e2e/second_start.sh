#!/usr/bin/env bash
# A second start while the game runs says "already running as process N" on
# stderr, exits 0, and its notify brings the running window to the front
# (under a window manager). A second log-in on the same home, with a runtime
# folder of its own, is refused the same way: the lock sits beside the
# settings, so the two never both run and overwrite each other's scores.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
other_pid=""
wm_pid=""
trap '[ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null; [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; cleanup' EXIT

command -v openbox >/dev/null || fail "openbox is not installed (script/setup installs it)"
openbox --sm-disable >"$work/openbox.log" 2>&1 & wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 100 wm_ready || fail "openbox did not start"

# The visible game window of a process (its window is made anew once).
window_of() { xdotool search --onlyvisible --pid "$1" --name '^Quolt Game v1.0$' 2>/dev/null | head -n1; }
has_window_of() { [ -n "$(window_of "$1")" ]; }
active_is() { [ "$(xdotool getactivewindow getwindowpid 2>/dev/null)" = "$1" ]; }
bring_forward() {
  local w
  w=$(window_of "$1") && [ -n "$w" ] && xdotool windowactivate "$w" 2>/dev/null
  active_is "$1"
}

"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window_of "$app_pid" || fail "the first start shows no window"

# A window in front of it: the game once more, with settings of its own (so
# another instance, not the same one).
mkdir -p "$work/run_other" && chmod 700 "$work/run_other"
XDG_CONFIG_HOME="$work/config_other" XDG_RUNTIME_DIR="$work/run_other" "$quolt" >"$work/other.txt" 2>&1 & other_pid=$!
wait_for 300 has_window_of "$other_pid" || fail "the game with other settings shows no window"

second_start() { # $1: what, then environment assignments for the start
  local what=$1; shift
  wait_for 100 bring_forward "$other_pid" || fail "$what: the other window never came to the front"
  env "$@" "$quolt" >"$work/second_out.txt" 2>"$work/second_err.txt"
  local rc=$?
  [ "$rc" -eq 0 ] || fail "$what: the second start exited with $rc"
  [ "$(grep -c '' "$work/second_err.txt")" -eq 1 ] && grep -qx "already running as process $app_pid" "$work/second_err.txt" ||
    { cat "$work/second_err.txt"; fail "$what: stderr is not the one line 'already running as process $app_pid'"; }
  wait_for 100 active_is "$app_pid" || fail "$what: the running window did not come to the front"
  kill -0 "$other_pid" 2>/dev/null || fail "$what: the other instance ended"
}

second_start "same session"
# Another log-in: its own runtime folder, the same home and settings.
mkdir -p "$work/run2" && chmod 700 "$work/run2"
second_start "second session" XDG_RUNTIME_DIR="$work/run2"

kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
echo "PASS"
