#!/usr/bin/env bash
# The game by keyboard alone, then in a resized window: seed 784's first
# level played with the arrow keys and Z (Return starts it, Return goes on
# after the summary); Escape twice ends the game on the end screen, Escape
# there shows the title. Then the window is resized to 1200x900: the picture
# is scaled, and a click on an arrow (at the scaled place) turns it.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
# Room on the screen for the window at 1200x900.
XVFB_SCREEN=1600x1200x24
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
gold_at() { shot probe; [ "$(pixel probe "$1" "$2")" = "250,200,80" ]; }
not_gold_at() { ! gold_at "$@"; }
keep() { [ -n "${E2E_KEEP:-}" ] && cp "$work/$1.png" "$E2E_KEEP/$2.png"; return 0; }
keys() { local k; for k in "$@"; do xdotool key "$k"; sleep 0.05; done; }

"$quolt" -seed=784 >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
title_shown() {
  shot title
  convert "$work/title.png" -crop 800x270+0+0 -format "%[fx:mean > 0.05 ? 1 : 0]" info: | grep -q 1
}
wait_for 100 title_shown || fail "the title screen never showed"
# Return starts the game once the resources are in.
started() { xdotool key Return; sleep 0.3; shot after; [ "$(differ title after 800x270+0+0)" -gt 100000 ]; }
wait_for 100 started || fail "Return on the title did not start the game"

# The cursor starts at column 8, row 8: to 11,12, Z; to 12,17, Z.
keys Right Right Right Down Down Down Down z Right Down Down Down Down Down z
wait_for 600 gold_at 300 190 || { keep probe nosummary; fail "the keyboard did not finish the level"; }
sleep 0.7
xdotool key Return
wait_for 30 not_gold_at 300 190 || fail "Return did not continue to the next level"

# How to play, from the pause veil by keys alone: Tab to its fourth button.
xdotool key p; sleep 0.3
keys Tab Tab Tab Tab Return
wait_for 30 gold_at 90 116 || fail "How to play did not open by Tab and Return"
sleep 0.3; shot help; keep help how_to_play
xdotool key Escape; sleep 0.3
keys Tab Tab Tab Tab Tab Return
wait_for 30 gold_at 90 107 || fail "About did not open by Tab and Return"
sleep 0.3; shot about; keep about about
xdotool key Escape; sleep 0.3
xdotool key p

# Escape twice: the end screen; Escape again: the title screen.
keys Escape Escape
end_shown() { shot ended; IFS=, read -r r g b <<<"$(pixel ended 240 268)"; [ "$r" -gt 80 ] && [ "$r" -gt $((b + 20)) ]; }
wait_for 50 end_shown || fail "no end screen with the game in the table"
grep -qE '^"1"="[0-9]+ 2 ' "$settings" || fail "no table entry at level 2: $(grep -A3 HighScores "$settings")"
# Play again (it has the focus): a fresh game.
xdotool key Return
sleep 0.5

# Resized to 1200x900 the frame is scaled by 1.5 (no bars); a click at the
# scaled place of an arrow turns it, counted under "Moves".
xdotool windowsize "$win" 1200 900
wait_for 50 size_is "$win" "1200x900" || fail "the window was not resized: $(window_size "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 0.5
shot big; keep big resized_window
big_board() { shot big; [ "$(convert "$work/big.png" -format '%w' info:)" = 1200 ] &&
  [ "$(convert "$work/big.png" -crop 300x300+450+300 -format "%[fx:mean > 0.05 ? 1 : 0]" info:)" = 1 ]; }
wait_for 30 big_board || fail "the resized window does not show the scaled picture"
moves_region="285x21+900+55"
xdotool key p; sleep 0.3; xdotool key p # a still moment for the shot
shot before
turned=0
for cell in "0 0" "1 0" "2 0" "3 0" "0 1" "1 1" "2 1" "3 1"; do
  set -- $cell
  xdotool mousemove "$((X + (12 + 32 * $1 + 16) * 3 / 2))" "$((Y + (12 + 32 * $2 + 16) * 3 / 2))" click 1
  sleep 0.3; shot clicked
  if [ "$(differ before clicked "$moves_region")" -gt 0 ]; then turned=1; break; fi
done
[ "$turned" -eq 1 ] || fail "no click through the scaling turned an arrow"

xdotool key Escape Escape
sleep 0.5
xdotool key Escape; sleep 0.3; xdotool key Escape
wait_for 50 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo PASS
