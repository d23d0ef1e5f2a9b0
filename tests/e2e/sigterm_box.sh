#!/usr/bin/env bash
# SIGTERM ends the real program while a modal message box waits for an
# answer: the fatal error of a start without data (code 1, the run failed),
# in the program's own box and in SDL's X11 box; and a developer box in the
# middle of a recorded run (code 0), whose demo is still written.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
bin=$(dirname "$quolt")

term_ends_box() {
  local name=$1 expected=$2
  kill -TERM "$app_pid"
  wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$name: still running 5 s after SIGTERM"
  wait "$app_pid"; local rc=$?
  app_pid=""
  [ "$rc" -eq "$expected" ] || fail "$name: exited with $rc after SIGTERM, not $expected"
}

# The fatal box: a copy of the program without its manifest.
app="$work/app"
mkdir -p "$app"
cp "$quolt" "$app/"
for dir in properties fonts images sounds music; do
  [ -d "$bin/$dir" ] && cp -r "$bin/$dir" "$app/"
done
rm -f "$app/properties/resources.xml"
for fonts in own-box system-box; do
  stop_xvfb
  start_xvfb "$fonts"
  LANG=C.UTF-8 "$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 300 has_window 'FATAL ERROR' || fail "$fonts: no box titled 'FATAL ERROR'"
  box=$(find_window 'FATAL ERROR')
  [ "$(box_kind "$box")" = "${fonts%-box}" ] || fail "$fonts: the $(box_kind "$box") box showed, not the ${fonts%-box} one"
  # SDL shows its X11 box from a forked child; remember it to see whether it
  # outlives the program.
  children=$(pgrep -P "$app_pid" | tr '\n' ' ')
  term_ends_box "fatal box ($fonts)" 1
  if [ -n "$children" ]; then
    no_box() { ! has_window 'FATAL ERROR'; }
    if ! wait_for 30 no_box; then
      # Ending the box's process with the program belongs with the
      # single-instance lock (a child made by fork shares an flock).
      echo "NOTE: SDL's box (process $children) outlived the program after SIGTERM"
      for child in $children; do kill "$child" 2>/dev/null; done
    fi
  fi
done

# A developer box (F9, memory usage) while recording.
stop_xvfb
start_xvfb own-box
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
term_ends_box "developer box while recording" 0
test -s "$demo" || fail "the recording wrote no demo"
if [ -x "$bin/demoinspect" ]; then
  "$bin/demoinspect" "$demo" >"$work/inspect.txt" 2>&1 || { cat "$work/inspect.txt"; fail "the demo does not read back"; }
fi
echo "PASS"
