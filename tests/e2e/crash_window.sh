#!/usr/bin/env bash
# The crash report windows in a real desktop: with a report server, "Send
# Report" leads to "Error Details", the comment typed there and "Continue"
# post the form with the demo to the server; a server that refuses the
# connection brings the "Connection Failed" question, whose Cancel ends the
# program; without a report server "Close Now" spans the window.
set -u
quolt="$1"
build="$2"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
export XDG_DATA_HOME="$work/data"
data="$XDG_DATA_HOME/Quolt/Game"

ended() { ! kill -0 "$app_pid" 2>/dev/null; }
finish() {
  wait_for 100 ended || fail "$1: the program did not end"
  wait "$app_pid"; local rc=$?; app_pid=""
  [ "$rc" -eq 139 ] || fail "$1: exit status $rc, not the fault's signal"
}
# Clicks a point of the window $win, in its client coordinates.
click_in() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
}

# --- a report sent to the server.
"$build/bin/reportsink" "$work/request.txt" "$work/port" & sink_pid=$!
wait_for 50 test -s "$work/port" || fail "report server did not start"
port=$(cat "$work/port")
"$quolt" -record -demofile="$work/crash.dmo" "-reporthost=127.0.0.1:$port" -crash >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 150 has_window 'Fatal Error!' || fail "no Fatal Error! window"
win=$(find_window 'Fatal Error!')
output_has "Crash report: $data/crash.txt" || fail "report path not printed"
click_in 100 280 # Send Report
wait_for 50 has_window 'Error Details' || fail "Send Report did not lead to Error Details"
xdotool type --delay 20 "It crashed at once."
xdotool key Return
xdotool type --delay 20 "Second line."
click_in 100 280 # Continue
wait_for 100 test -s "$work/request.txt" || fail "the server received nothing"
wait "$sink_pid"
finish "send"
req="$work/request.txt"
head -n1 "$req" | grep -qx $'POST /velmar_error.php HTTP/1.1\r' || fail "request line: $(head -n1 "$req")"
grep -qx $'Host: 127.0.0.1:'"$port"$'\r' "$req" || fail "Host header"
order=$(grep -ao 'form-data; name="[a-z]*"' "$req" | cut -d'"' -f2 | tr '\n' ' ')
[ "$order" = "prod version usertext errortitle errortext demofile " ] || fail "form fields: $order"
grep -aA3 'name="usertext"' "$req" | tail -n2 | tr -d '\r' | tr '\n' '|' | grep -q '^It crashed at once.|Second line.|$' ||
  fail "comment not sent as typed"
# The demo part holds the demo file's bytes exactly.
demo="$work/crash.dmo"
[ -s "$demo" ] || fail "no demo written"
size=$(stat -c %s "$demo")
start=$(grep -abo 'filename="trovik.dmo"' "$req" | head -n1 | cut -d: -f1)
[ -n "$start" ] || fail "no demo part"
head=$'filename="trovik.dmo"\r\nContent-Type: application/octet-stream\r\n\r\n'
offset=$((start + ${#head}))
cmp -s <(tail -c +"$((offset + 1))" "$req" | head -c "$size") "$demo" || fail "demo part differs from the demo file"
tail -c 46 "$req" | grep -aq -- $'\r\n-----------------------------7d3e1f30eec--\r\n' || fail "closing boundary"

# --- a refused connection: the question, and Cancel ends.
port=$(cat "$work/port") # nobody listens there any more
"$quolt" "-reporthost=127.0.0.1:$port" -crash >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 150 has_window 'Fatal Error!' || fail "no Fatal Error! window (refused)"
win=$(find_window 'Fatal Error!')
click_in 100 280
wait_for 50 has_window 'Error Details' || fail "no Error Details (refused)"
win=$(find_window 'Error Details')
click_in 100 280
wait_for 100 has_window 'Connection Failed' || fail "no Connection Failed question"
win=$(find_window 'Connection Failed')
click_in 250 165 # Cancel
finish "refused"

# --- no report server: Close Now spans the window, so the left half closes.
"$quolt" -crash >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 150 has_window 'Fatal Error!' || fail "no Fatal Error! window (no server)"
win=$(find_window 'Fatal Error!')
shot fatal
click_in 100 280
finish "no server"
has_window 'Error Details' && fail "Error Details opened without a report server"
echo "crash_window: ok"
