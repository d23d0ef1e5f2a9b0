#!/usr/bin/env bash
# A game ended by a kill (SIGTERM) or by the close the window system asks for
# (Alt+F4) ends as leaving it does: after seed 784's first level (two arrow
# turns) the program ends with code 0 and the game's score, at level 1, is the
# first entry of the high-score table in the settings.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"

pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
gold_at() { shot probe; [ "$(pixel probe "$1" "$2")" = "250,200,80" ]; }
cell_centre() { echo $((12 + 32 * $1 + 16)); }
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# play_and_close NAME CLOSE: scores a level, then CLOSE ends the run.
play_and_close() {
  local name=$1 close=$2
  rm -rf "$XDG_CONFIG_HOME"
  "$quolt" -seed=784 >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 300 has_window 'Quolt Game v1.0' || fail "$name: no window titled 'Quolt Game v1.0'"
  win=$(find_window 'Quolt Game v1.0')
  wait_for 50 size_is "$win" "800x600" || fail "$name: client size $(window_size "$win")"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  start_game_from_title
  click_at "$(cell_centre 11)" "$(cell_centre 12)"
  sleep 0.3
  click_at "$(cell_centre 12)" "$(cell_centre 17)"
  xdotool mousemove "$((X + 700))" "$((Y + 300))"
  # The level-complete summary: the game has points.
  wait_for 600 gold_at 300 190 || fail "$name: the level was not completed"

  $close
  wait_for 100 ended || fail "$name: the program did not end"
  wait "$app_pid"; rc=$?; app_pid=""
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc"
  grep -qE '^"1"="[1-9][0-9]* 1 [0-9]{4}-[0-9]{2}-[0-9]{2}"' "$settings" ||
    fail "$name: no high-score entry for the game: $(grep -A3 HighScores "$settings")"
  grep -q '^"2"=' "$settings" && fail "$name: more than one entry for one game"
  return 0
}

kill_it() { kill -TERM "$app_pid"; }
alt_f4() { xdotool key --window "$win" alt+F4; }
play_and_close "SIGTERM" kill_it
play_and_close "Alt+F4" alt_f4
echo "PASS"
