#!/usr/bin/env bash
# SIGTERM ends the real program with code 0 while a modal message box waits
# for an answer: the fatal error of a start without data, and a developer box
# in the middle of a recorded run, whose demo is still written.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
bin=$(dirname "$quolt")

term_ends_box() {
  kill -TERM "$app_pid"
  wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$1: still running 5 s after SIGTERM"
  wait "$app_pid"; local rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "$1: exited with $rc after SIGTERM"
}

# The fatal box: a copy of the program without its manifest.
app="$work/app"
mkdir -p "$app"
cp "$quolt" "$app/"
for dir in properties fonts images sounds music; do
  [ -d "$bin/$dir" ] && cp -r "$bin/$dir" "$app/"
done
rm -f "$app/properties/resources.xml"
"$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'FATAL ERROR' || fail "no box titled 'FATAL ERROR'"
term_ends_box "fatal box"

# A developer box (F9, memory usage) while recording.
demo="$work/boxed.dmo"
"$quolt" -record -demofile="$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window"
win=$(find_window 'Quolt Game v1.0')
wait_for 300 output_has "Resource Loading Time" || fail "loading never finished"
xdotool key --window "$win" ctrl+alt+d
# The keys may reach the window before it takes them: press F9 until the box shows.
for ((try = 0; try < 10; try++)); do
  xdotool key --window "$win" F9
  wait_for 50 has_window 'Memory Usage' && break
done
has_window 'Memory Usage' || fail "no box titled 'Memory Usage'"
term_ends_box "developer box while recording"
test -s "$demo" || fail "the recording wrote no demo"
if [ -x "$bin/demoinspect" ]; then
  "$bin/demoinspect" "$demo" >"$work/inspect.txt" 2>&1 || { cat "$work/inspect.txt"; fail "the demo does not read back"; }
fi
echo "PASS"
