#!/usr/bin/env bash
# The game in a real window, played through a level: seed 784's first level
# ends after two arrow turns (at columns/rows 11,12 and 12,17, whenever they
# are made), the summary shows, a click goes on to level 2; P pauses and resumes, losing the focus
# pauses too, the options open from the pause veil and their music slider
# writes the setting; Escape asks "Leave this game?", Escape again ends the
# game on the end screen with the table; Escape there shows the title screen
# with the score highlighted in the table; Escape ends the program.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"

# The colour of one pixel of a screenshot, as r,g,b.
pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
gold_at() { shot probe; [ "$(pixel probe "$1" "$2")" = "250,200,80" ]; }
not_gold_at() { ! gold_at "$@"; }
# Screenshots worth keeping (E2E_KEEP names a folder for them).
keep() { [ -n "${E2E_KEEP:-}" ] && cp "$work/$1.png" "$E2E_KEEP/$2.png"; return 0; }
cell_centre() { echo $((12 + 32 * $1 + 16)); }

"$quolt" -seed=784 >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
start_game_from_title

# The balls roll: the grid changes from one second to the next.
shot board1; sleep 1; shot board2
[ "$(differ board1 board2 576x576+12+12)" -gt 0 ] || fail "nothing moved on the board"

# The first turn counts a move; the second finishes the level's loops.
moves="190x14+600+37"
shot before
click_at "$(cell_centre 11)" "$(cell_centre 12)"
turned=0
for wait in $(seq 1 20); do
  sleep 0.1; shot clicked
  if [ "$(differ before clicked "$moves")" -gt 0 ]; then turned=1; break; fi
done
[ "$turned" -eq 1 ] || fail "the click did not count a move"
click_at "$(cell_centre 12)" "$(cell_centre 17)"
xdotool mousemove "$((X + 700))" "$((Y + 300))" # off the grid

# The level-complete summary: its panel's gold edge across the middle of the grid.
wait_for 600 gold_at 300 190 || { keep probe nosummary; fail "the level was not completed"; }
# (Clicks are taken only after its first half second: PlayFlow tests that
# without a clock; here the prompt's showing up is waited for.)
sleep 0.6; shot summary; keep summary level_summary
[ "$(pixel summary 300 408)" = "250,200,80" ] || fail "the summary panel is not whole"

# A click continues with level 2: the cells come back, the panel goes.
click_at 300 300
wait_for 30 not_gold_at 300 190 ||
  fail "the click did not continue to the next level"
sleep 0.5

# P pauses behind the veil: the board stands still; P again goes on.
xdotool mousemove "$((X + 700))" "$((Y + 500))"
shot running
xdotool key p
veiled() { shot paused1; [ "$(differ running paused1 576x576+12+12)" -gt 10000 ]; }
wait_for 50 veiled || fail "no veil over the paused board"
sleep 1; shot paused2
[ "$(differ paused1 paused2)" -eq 0 ] || fail "the board moved while paused"
xdotool key p
going() { shot going1; sleep 0.3; shot going2; [ "$(differ going1 going2 576x576+12+12)" -gt 0 ]; }
wait_for 30 going || fail "the board did not go on after P"

# Losing the focus pauses the game: the veil comes, the board stands still.
root=$(xwininfo -root | awk '/Window id/ {print $4}')
shot running
xdotool windowfocus "$root"
wait_for 50 veiled || fail "losing the focus did not pause the game"
sleep 0.5; shot away1; sleep 0.5; shot away2
[ "$(differ away1 away2)" -eq 0 ] || fail "the board moved while the window was away"
xdotool windowactivate "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 0.3

# Options from the pause veil (its third button); the music slider dragged to a quarter.
click_at 300 421
wait_for 30 gold_at 200 150 || fail "the options dialog did not open"
sleep 0.3; shot options; keep options options
thumb_x=$((200 + 150 + 6 + 208 * 85 / 100))
xdotool mousemove "$((X + thumb_x))" "$((Y + 224))" mousedown 1
xdotool mousemove "$((X + 200 + 150 + 6 + 52))" "$((Y + 224))"
xdotool mousemove "$((X + 200 + 150 + 6 + 52))" "$((Y + 226))" mouseup 1
music_written() { grep -qF '"MusicVolume"=dword:00000019' "$settings"; }
wait_for 30 music_written || fail "the music slider did not write MusicVolume 25: $(grep MusicVolume "$settings")"
sleep 0.3; shot options_moved
[ "$(differ options options_moved 230x30+340+210)" -gt 0 ] || fail "the slider did not move"
xdotool key Escape
wait_for 30 not_gold_at 200 150 ||
  fail "Escape did not close the options"
xdotool key p

# Escape asks before leaving; Escape again ends the game on the end screen:
# "Game over", the game's place and the table (its first row highlighted).
sleep 0.5
xdotool key Escape
wait_for 30 gold_at 240 235 || fail "Escape did not ask 'Leave this game?'"
shot asking; keep asking leave_question
xdotool key Escape
end_shown() { shot ended; IFS=, read -r r g b <<<"$(pixel ended 240 268)"; [ "$r" -gt 80 ] && [ "$r" -gt $((b + 20)) ]; }
wait_for 50 end_shown || { keep ended noend; fail "no end screen with the game highlighted in the table"; }
sleep 0.3; shot ended; keep ended end_screen
xdotool key Escape
title_back() {
  shot back
  [ "$(differ title back 800x270+0+0)" -lt 500 ]
}
wait_for 50 title_back || fail "Escape on the end screen did not return to the title screen"

# The game's score is the table's first entry, at level 2, highlighted on the
# title screen (below the prompt, where the first title had nothing).
grep -qE '^"1"="[0-9]+ 2 [0-9]{4}-[0-9]{2}-[0-9]{2}"' "$settings" ||
  fail "no high-score entry for the game: $(grep -A3 HighScores "$settings")"
sleep 0.3; shot scores; keep scores title_high_scores
[ "$(differ title scores 340x60+230+340)" -gt 1000 ] || fail "no high-score table on the title screen"
IFS=, read -r r g b <<<"$(pixel scores 240 372)"
# The title's night blue turns to gold under the highlight.
[ "$r" -gt 80 ] && [ "$r" -gt $((b + 20)) ] || fail "the new entry is not highlighted ($r,$g,$b)"

# Escape on the title screen ends the program with exit code 0.
xdotool key Escape
wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"

for line in '"MusicVolume"=dword:00000019' '"SfxVolume"=dword:00000055' '"InProgress"=dword:00000000' '"ScreenMode"=dword:00000000'; do
  grep -qF "$line" "$settings" || fail "settings lack $line"
done
echo PASS
