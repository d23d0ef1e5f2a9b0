#!/usr/bin/env bash
# A fatal error of a full-screen start (the data is missing) is shown in a
# box on the screen and on standard error, once; answering the box ends the
# program with code 1. Which box shows depends on the X server's fonts: with
# only the built-in ones the program's own box, with Type1 fonts SDL's X11
# box, under a UTF-8 locale (where SDL names its window in UTF8_STRING) and
# without one.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
command -v import >/dev/null || fail "ImageMagick is not installed"

# A copy of the program without its manifest (so no data folder is found).
app="$work/app"
mkdir -p "$app"
cp "$quolt" "$app/"
for dir in properties fonts images sounds music; do
  [ -d "$(dirname "$quolt")/$dir" ] && cp -r "$(dirname "$quolt")/$dir" "$app/"
done
rm -f "$app/properties/resources.xml"

# The box is what the screen shows where it is.
box_on_top() {
  import -window root "$work/screen.png" &&
    import -window "$box" "$work/box.png" &&
    [ "$(convert "$work/screen.png" -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/seen.png" &&
         compare -metric AE "$work/seen.png" "$work/box.png" null: 2>&1)" = "0" ]
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
no_box() { ! has_window 'FATAL ERROR'; }

# run_case FONTS LOCALE: FONTS is own-box or system-box (the box expected).
run_case() {
  local fonts=$1 locale=$2 name="$1, LANG=${2:-unset}"
  stop_xvfb
  start_xvfb "$fonts"
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$XDG_CONFIG_HOME/Quolt/Game"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quolt\\Game]\n"ScreenMode"=dword:00000001\n' \
    >"$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
  if [ -n "$locale" ]; then
    env -u LC_ALL LANG="$locale" "$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  else
    env -u LC_ALL -u LANG "$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  fi
  wait_for 100 has_window 'FATAL ERROR' || fail "$name: no box titled 'FATAL ERROR'"
  box=$(find_window 'FATAL ERROR')
  [ "$(box_kind "$box")" = "${fonts%-box}" ] || fail "$name: the $(box_kind "$box") box showed, not the ${fonts%-box} one"
  eval "$(xdotool getwindowgeometry --shell "$box")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  wait_for 50 box_on_top || fail "$name: the box is hidden"
  # Said on standard error too, once, whichever box shows it.
  [ "$(grep -c "^FATAL ERROR: The game's data folder was not found" "$work/out.txt")" = 1 ] ||
    fail "$name: the message is not on standard error once"
  ended && fail "$name: the program ended before the box was answered"

  # Return presses OK; the run failed, and its exit code says so.
  xdotool mousemove "$((bx + bw / 2))" "$((by + bh / 2))"
  sleep 0.2
  xdotool key Return
  wait_for 100 ended || fail "$name: the program did not end after OK"
  wait "$app_pid"; rc=$?
  app_pid=""
  [ "$rc" -eq 1 ] || fail "$name: exit code $rc after a fatal error"
  wait_for 30 no_box || fail "$name: the box stayed after OK"
  return 0
}

run_case own-box ""
run_case own-box C.UTF-8
run_case system-box ""
run_case system-box C.UTF-8
echo "PASS"
