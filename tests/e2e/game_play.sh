#!/usr/bin/env bash
# The game in a real X window: the title screen, a click that starts the board
# once loading is done, rolling balls, a click turning an arrow, Escape back to
# the title and Escape again ending the program with its settings saved.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"

"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title

# The balls roll: the grid changes from one second to the next.
shot board1; sleep 1; shot board2
[ "$(differ board1 board2 576x576+12+12)" -gt 0 ] || fail "nothing moved on the board"

# A click on an arrow cell turns it and counts a move; empty and goal cells do
# nothing, so try cells until the move counter changes.
moves="190x14+600+37"
turned=0
for cell in "3 4" "10 7" "5 12" "14 2" "8 15" "16 9" "1 1" "12 12"; do
  set -- $cell
  shot before
  click_at $((12 + 32 * $1 + 16)) $((12 + 32 * $2 + 16))
  # Give the frame time to show the new count: poll for up to a second.
  for wait in $(seq 1 10); do
    sleep 0.1
    shot clicked
    if [ "$(differ before clicked "$moves")" -gt 0 ]; then turned=1; break; fi
  done
  [ "$turned" -eq 1 ] && break
done
[ "$turned" -eq 1 ] || fail "no click turned an arrow"

# Escape returns to the title screen, as it looked before the game (the band
# of the prompt aside: it held the loading bar when the first shot was taken).
xdotool key Escape
for wait in $(seq 1 30); do
  sleep 0.1
  shot back
  d=$(( $(differ title back 800x270+0+0) + $(differ title back 800x260+0+340) ))
  [ "$d" -lt 500 ] && break
done
[ -n "${E2E_KEEP:-}" ] && cp "$work"/*.png "$E2E_KEEP"/
[ "$d" -lt 500 ] || fail "Escape did not return to the title screen ($d pixels differ)"

# Escape on the title screen ends the program with exit code 0.
xdotool key Escape
wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"

settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
for line in '"MusicVolume"=dword:00000055' '"SfxVolume"=dword:00000055' '"InProgress"=dword:00000000' '"ScreenMode"=dword:00000000'; do
  grep -qF "$line" "$settings" || fail "settings lack $line"
done
echo PASS
