#!/usr/bin/env bash
# The developer keys in a real X window: Ctrl+Alt+D switches them on, F3 shows
# the frame-rate overlay in the bottom-right corner (the frame changes there
# and nowhere else), F3 hides it again, and F10 writes a screenshot that is
# the window's content pixel for pixel into the user's data folder.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"
export XDG_DATA_HOME="$work/data"
shots_dir="$XDG_DATA_HOME/Quolt/Game/_screenshots"

"$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
# Keep the mouse off the window so no cursor is in the pictures.
xdotool mousemove 1023 767

# Wait for a still frame: the title, loaded, two shots a second apart equal.
still() {
  shot a; sleep 1; shot b
  [ "$(convert "$work/b.png" -format "%[fx:mean > 0.05 ? 1 : 0]" info:)" = 1 ] || return 1
  [ "$(differ a b)" -eq 0 ]
}
# Loading must be over first: a loading screen that stands still for a second
# on a busy machine is not the title.
wait_for 300 output_has "Resource Loading Time" || fail "loading never finished"
# F3 shows the overlay. Should the title itself change meanwhile (seen once in
# a while on a busy machine), the overlay is hidden again and, when the frame
# without it also moved on, the base is taken anew; an overlay that changes
# pixels outside its corner while the rest stands still fails.
corner="52x40+739+551"
overlay_shown() { shot over; [ "$(differ base over "$corner")" -gt 100 ]; }
xdotool key --window "$win" ctrl+alt+d
sleep 0.3
for attempt in 1 2 3; do
  wait_for 60 still || fail "the window never settled on a still frame"
  cp "$work/b.png" "$work/base.png"
  xdotool key --window "$win" F3
  wait_for 50 overlay_shown || fail "F3 showed no overlay in the bottom-right corner"
  total=$(differ base over)
  inside=$(differ base over "$corner")
  [ "$total" -eq "$inside" ] && break
  xdotool key --window "$win" F3
  sleep 0.5
  shot hidden
  moved=$(( $(differ base hidden) - $(differ base hidden "$corner") ))
  [ "$moved" -gt 0 ] || fail "the frame changed outside the overlay's corner ($total pixels, $inside inside)"
  [ "$attempt" -lt 3 ] || fail "the title never stood still around the overlay"
done
# The box is 50 pixels wide: its left edge is at x = 740.
[ "$(differ base over 1x40+739+551)" -eq 0 ] || fail "the overlay reaches left of x = 740"
[ "$(differ base over 1x40+740+551)" -gt 0 ] || fail "the overlay does not start at x = 740"
[ "$(differ base over 10x600+790+0)" -eq 0 ] || fail "the overlay is not 10 pixels in from the right edge"

# F3 again hides it; F10 then writes the frame as it is on screen.
xdotool key --window "$win" F3
overlay_gone() { shot back; [ "$(differ base back)" -eq 0 ]; }
wait_for 50 overlay_gone || fail "F3 did not hide the overlay"
xdotool key --window "$win" F10
wait_for 50 test -s "$shots_dir/image1.png" || fail "F10 wrote no $shots_dir/image1.png"
sleep 0.3
shot now
[ "$(identify -format %wx%h "$shots_dir/image1.png")" = "800x600" ] || fail "the screenshot is not 800x600"
d=$(compare -metric AE "$shots_dir/image1.png" "$work/now.png" null: 2>&1 | awk '{ printf "%d\n", $1 }')
[ "$d" -eq 0 ] || fail "the screenshot differs from the window in $d pixels"

# The next one takes the next number.
xdotool key --window "$win" F10
wait_for 50 test -s "$shots_dir/image2.png" || fail "the second F10 wrote no image2.png"
[ -n "${E2E_KEEP:-}" ] && cp "$work"/*.png "$shots_dir"/*.png "$E2E_KEEP"/

xdotool key --window "$win" Escape
wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
wait "$app_pid"; app_pid=""
echo PASS
