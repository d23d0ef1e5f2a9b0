#!/usr/bin/env bash
# A fatal error of a full-screen start (the data is missing) is shown in a
# box on the screen, whether the system's box or the program's own one shows
# it; its button ends the program with code 0.
set -u
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb

# A copy of the program without its manifest (so no data folder is found), set
# to start full screen.
app="$work/app"
mkdir -p "$app" "$XDG_CONFIG_HOME/Quolt/Game"
cp "$quolt" "$app/"
for dir in properties fonts images sounds music; do
  [ -d "$(dirname "$quolt")/$dir" ] && cp -r "$(dirname "$quolt")/$dir" "$app/"
done
rm -f "$app/properties/resources.xml"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quolt\\Game]\n"ScreenMode"=dword:00000001\n' \
  >"$XDG_CONFIG_HOME/Quolt/Game/registry.reg"

"$app/quolt" >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 100 has_window 'FATAL ERROR' || fail "no box titled 'FATAL ERROR'"
box=$(find_window 'FATAL ERROR')
# The box is what the screen shows where it is.
eval "$(xdotool getwindowgeometry --shell "$box")"
bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
box_on_top() {
  import -window root "$work/screen.png" &&
    import -window "$box" "$work/box.png" &&
    [ "$(convert "$work/screen.png" -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/seen.png" &&
         compare -metric AE "$work/seen.png" "$work/box.png" null: 2>&1)" = "0" ]
}
wait_for 50 box_on_top || fail "the box is hidden"
grep -q "FATAL ERROR: " "$work/out.txt" || fail "the message is not on standard error"

# Return presses OK; the program ends with code 0.
xdotool mousemove "$((bx + bw / 2))" "$((by + bh / 2))"
sleep 0.2
xdotool key Return
for ((i = 0; i < 100; i++)); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after OK"
wait "$app_pid"; rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after a fatal error"
echo "PASS"
