#!/usr/bin/env bash
# SDL shows its X11 message box from a forked child. When the game ends
# (here by SIGTERM during the fatal box of a start without data) that child
# ends with it: no box stays on screen, and the next start runs instead of
# quitting because something still holds the single-instance lock.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
bin=$(dirname "$quolt")

# SDL names its box in UTF8_STRING, which xdotool's name search cannot read
# under a UTF-8 locale; xwininfo reads it.
box_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"FATAL ERROR"'; }

# A process that exists and is not a zombie left for a parent to reap.
alive() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null) && [ -n "$s" ] && [[ "$s" != Z* ]]; }

# A copy of the program without its data: the fatal box, after the lock is taken.
app="$work/app"
mkdir -p "$app"
cp "$quolt" "$app/"
"$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 box_shown || fail "no box titled 'FATAL ERROR'"
box_pid=$(pgrep -P "$app_pid" | head -n1)
[ -n "$box_pid" ] || fail "the box is not SDL's forked X11 box (are core X fonts installed? script/setup installs fonts-urw-base35)"

kill -TERM "$app_pid"
wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "still running 10 s after SIGTERM"
app_pid=""
wait_for 100 bash -c "$(declare -f alive); ! alive $box_pid" || fail "the box's process outlived the game"
wait_for 100 bash -c "$(declare -f box_shown); ! box_shown" || fail "the box is still on screen"

# The next start runs (with its data this time).
"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "the next start shows no window"
output_has "already running" && fail "the next start found the lock still held"
echo "PASS"
