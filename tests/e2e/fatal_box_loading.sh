#!/usr/bin/env bash
# A fatal error raised on the loading thread (a damaged game image) shows in a
# box above the game's window, full screen in 2D and windowed in 3D: the
# program's own box when the X server has no scalable fonts for SDL's, SDL's
# X11 box when it has. A key or a click on its button answers it; the run
# failed, so the program ends with code 1, without a crash. Standard error
# names the damaged file, its folder and the reason, once.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
command -v import >/dev/null || fail "ImageMagick is not installed"

# A copy of the program whose ball image (loaded by the loading thread) is cut short.
app="$work/app"
mkdir -p "$app"
cp "$quolt" "$app/"
for dir in properties fonts images sounds music; do
  cp -r "$(dirname "$quolt")/$dir" "$app/"
done
[ -f "$(dirname "$quolt")/vhw.dat" ] && cp "$(dirname "$quolt")/vhw.dat" "$app/"
head -c 60 "$(dirname "$quolt")/images/ball.png" >"$app/images/ball.png"
message="Failed to load image: images/ball.png"

# The box is what the screen shows where it is: nothing covers it.
box_on_top() {
  import -window root "$work/screen.png" &&
    import -window "$box" "$work/box.png" &&
    [ "$(convert "$work/screen.png" -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/seen.png" &&
         compare -metric AE "$work/seen.png" "$work/box.png" null: 2>&1)" = "0" ]
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# run_case FONTS LOCALE SETTINGS ANSWER: starts the program with the settings
# values on a server with the given fonts (own-box or system-box: the box
# expected), waits for the box above the game's window, answers it and checks
# the end.
run_case() {
  local fonts=$1 locale=$2 values=$3 answer=$4
  local name="$fonts, LANG=${locale:-unset}, $answer"
  stop_xvfb
  start_xvfb "$fonts"
  local settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
  rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  mkdir -p "$(dirname "$settings")"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quolt\\Game]\n%b' "$values" >"$settings"

  if [ -n "$locale" ]; then
    env -u LC_ALL LANG="$locale" "$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  else
    env -u LC_ALL -u LANG "$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  fi
  wait_for 100 has_window 'Quolt Game v1.0' || fail "$name: no game window"
  wait_for 150 has_window 'FATAL ERROR' || fail "$name: no box titled 'FATAL ERROR'"
  box=$(find_window 'FATAL ERROR')
  [ "$(box_kind "$box")" = "${fonts%-box}" ] || fail "$name: the $(box_kind "$box") box showed, not the ${fonts%-box} one"
  # The game's window stays while the box asks.
  has_window 'Quolt Game v1.0' || fail "$name: the game's window went away under the box"
  eval "$(xdotool getwindowgeometry --shell "$box")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  wait_for 50 box_on_top || fail "$name: the box is hidden"
  # The message is the resource manager's, once; the file's own line says
  # where it was looked for and why it did not load.
  [ "$(grep -c "^FATAL ERROR: $message\$" "$work/out.txt")" = 1 ] || fail "$name: message not shown once"
  [ "$(grep -c "^Cannot load image \"images/ball.png\" (looked in $app/images): not a readable PNG image" "$work/out.txt")" = 1 ] ||
    fail "$name: the damaged file is not named once with its folder and reason"
  # Nothing answered yet: the program waits for the box.
  ended && fail "$name: the program ended before the box was answered"

  if [ "$answer" = key ]; then
    xdotool mousemove "$((bx + bw / 2))" "$((by + bh / 2))"
    sleep 0.2
    xdotool key Return
  else
    # Up from the box's bottom edge until a click lands on its one button.
    local y
    for ((y = bh - 4; y > bh / 2; y -= 3)); do
      xdotool mousemove "$((bx + bw / 2))" "$((by + y))" click 1
      wait_for 5 ended && break
    done
  fi
  wait_for 100 ended || fail "$name: the program did not end after the box was answered"
  wait "$app_pid"; rc=$?
  app_pid=""
  [ "$rc" -eq 1 ] || fail "$name: exit code $rc after the fatal error"
  [ -e "$XDG_DATA_HOME/Quolt/Game/crash.txt" ] && fail "$name: a crash report was written"
  grep -q "^Crash report: " "$work/out.txt" && fail "$name: the program crashed"
  return 0
}

full2d='"ScreenMode"=dword:00000001\n"Is3D"=dword:00000000\n'
windowed3d='"ScreenMode"=dword:00000000\n"Is3D"=dword:00000001\n'
run_case own-box "" "$full2d" key
run_case own-box C.UTF-8 "$windowed3d" click
run_case system-box C.UTF-8 "$full2d" click
# SDL's box takes no keyboard focus of its own: without a window manager the
# keys stay with the game's window, so it is answered by a click.
run_case system-box "" "$windowed3d" click
echo "PASS"
