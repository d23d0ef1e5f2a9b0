#!/usr/bin/env bash
# A framework program in a real X window: title and client size, a real click
# reaching a widget, Alt+Enter to full screen and back, Alt+F4 ending it with 0.
set -u
build="$2"
probe="$build/bin/kivoprobe"
. "$(dirname "$0")/xvfb_support.sh"
[ -x "$probe" ] || fail "no probe program at $probe"
start_xvfb

"$probe" >"$work/out.txt" 2>"$work/err.txt" & app_pid=$!
wait_for 100 output_has ready || fail "probe did not start"
wait_for 100 has_window 'Kivo Probe' || fail "no window titled 'Kivo Probe'"
win=$(find_window 'Kivo Probe')
wait_for 200 size_is "$win" "640x480" || fail "client size $(window_size "$win"), wanted 640x480"

# A real click in the window reaches the widget at the same client position.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove "$((X + 100))" "$((Y + 50))"
sleep 0.2
xdotool click 1
wait_for 50 output_has "click 100 50 1" || fail "the click did not reach the widget"

# Alt+Enter: full screen (the whole 1024x768 screen), then back to a window.
xdotool key alt+Return
wait_for 50 output_has "windowed 0" || fail "Alt+Enter did not switch to full screen"
wait_for 200 has_window 'Kivo Probe' || fail "no window in full screen"
full=$(find_window 'Kivo Probe')
wait_for 200 size_is "$full" "1024x768" || fail "full-screen size $(window_size "$full")"
xdotool mousemove 512 384
sleep 0.2
# Sent to the window itself: without a window manager nobody hands the
# keyboard to a window created in place of one that had it.
# The window may still be replaced as full screen settles (the key then meets
# a window that is gone and xdotool fails): look it up again and resend.
send_back() { full=$(visible_window 'Kivo Probe') && [ -n "$full" ] && xdotool key --window "$full" alt+Return; }
wait_for 50 send_back || fail "no full-screen window took the Alt+Enter"
wait_for 50 bash -c "grep -c 'windowed 1' '$work/out.txt' | grep -q 2" || fail "Alt+Enter did not switch back"
wait_for 200 has_window 'Kivo Probe' || fail "no window after switching back"
back=$(find_window 'Kivo Probe')
wait_for 200 size_is "$back" "640x480" || fail "windowed size after switching back $(window_size "$back")"

# Alt+F4 closes the window and ends the program with exit code 0.
eval "$(xdotool getwindowgeometry --shell "$back")"
xdotool mousemove "$((X + 10))" "$((Y + 10))"
sleep 0.2
xdotool key --window "$back" alt+F4
wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Alt+F4 did not end the program"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
output_has closed || fail "program did not end through its normal path"
echo PASS
