#!/usr/bin/env bash
# The game's window carries its own 64 x 64 icon, the same picture as the
# desktop menu entry's.
set -u
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v xprop >/dev/null || fail "xprop is not installed"

"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
icon_set() { xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (64 x 64)'; }
wait_for 50 icon_set || fail "the window has no 64 x 64 icon: $(xprop -id "$win" _NET_WM_ICON | head -c 200)"
kill -TERM "$app_pid"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "quolt exited with $rc"
echo "PASS"
