#!/usr/bin/env bash
# A crash a player triggers, replayed: crashclick (tests/e2e/games) is played
# in a real window while recording; a click on its red square dereferences a
# null pointer. The crash report names the function and the update; the demo
# written with it, replayed headless with -fastplay -verify, matches the
# recorded state on the way and crashes in the same function at the same update.
set -u
quolt="$1"
build="$2"
game="$build/bin/crashclick"
. "$(dirname "$0")/xvfb_support.sh"
[ -x "$game" ] || fail "no $game (build the crashclick target)"
start_xvfb
report="$XDG_DATA_HOME/Kivo/CrashClick/crash.txt"
demo="$work/crash.dmo"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
update_of() { sed -n 's/^Update Count: \([0-9]*\)\r$/\1/p' "$1"; }
# The faulting frame: the function the click reached, named in the call stack.
names_trap() { grep -qE '^[0-9A-F]{8,} [0-9A-F]{8,} .*Field::SpringTrap\(int\)\+[0-9A-F]+'$'\r$' "$1"; }

# --- record: a few clicks beside the square, then one on it.
"$game" -record -checksum=5 "-demofile=$demo" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Crash Click' || fail "no game window"
win=$(find_window 'Crash Click')
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 0.5
click_at 100 120; sleep 0.3
click_at 300 200; sleep 0.3
click_at 520 400; sleep 0.3
click_at 415 318 # the red square: 400..439, 300..339
wait_for 150 has_window 'Fatal Error!' || fail "no Fatal Error! window after the click on the square"
# The frozen game may still hold the pointer grab SDL takes for a click (its
# release was not yet sent when the fault came): until its window is gone the
# report window gets no clicks. Unmapping the window ends the grab.
xdotool windowunmap "$(visible_window 'Crash Click')"
win=$(find_window 'Fatal Error!')
# Close Now (spanning the window: no report server); clicked again until the
# window, which may still be mapping, takes the click.
for try in $(seq 1 10); do
  eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
  click_at 200 280
  wait_for 10 ended && break
done
wait_for 100 ended || fail "the crashed game did not end"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 139 ] || fail "recording run exit status $rc, not the fault's signal"
[ -s "$report" ] || fail "no crash report"
cp "$report" "$work/recorded_crash.txt"
names_trap "$work/recorded_crash.txt" || fail "the report does not name the function: $(cat "$work/recorded_crash.txt")"
recorded=$(update_of "$work/recorded_crash.txt")
[ -n "$recorded" ] && [ "$recorded" -gt 0 ] || fail "no update count in the report"
[ -s "$demo" ] || fail "no demo written with the report"
"$build/bin/demoinspect" "$demo" >"$work/inspect.txt" || fail "the demo does not read back"
grep -qx "length: $recorded updates.*" "$work/inspect.txt" || fail "demo length is not the crash's update $recorded: $(grep length "$work/inspect.txt")"

# --- replay headless: the same crash, in the same function, at the same update.
rm -f "$report"
SDL_VIDEODRIVER=dummy "$game" -fastplay -verify "-demofile=$demo" >/dev/null 2>"$work/replay_err.txt"; rc=$?
[ "$rc" -eq 139 ] || fail "replay exit status $rc, not the fault's signal: $(cat "$work/replay_err.txt")"
grep -q "Replay differs" "$work/replay_err.txt" && fail "the replay went another way: $(cat "$work/replay_err.txt")"
grep -qx "Crash report: $report" "$work/replay_err.txt" || fail "no crash report path from the replay"
names_trap "$report" || fail "the replay's report does not name the function: $(cat "$report")"
replayed=$(update_of "$report")
[ "$replayed" = "$recorded" ] || fail "the replay crashed at update $replayed, the recording at $recorded"
head -n1 "$report" | grep -q "^Exception: Access Violation" || fail "replay's first line: $(head -n1 "$report")"
echo "crash_replay: ok (crash at update $recorded reproduced)"
