#!/usr/bin/env bash
# The native game's title screen, once loaded, as the browser test compares
# it: quolt in a private X server with fresh settings, its window read back
# when the loading bar has given way to the prompt and two reads agree.
#   tests/web/native_title.sh build/bin/quolt out.png
set -u
quolt=$1 out=$2
. "$(dirname "$0")/../e2e/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"

"$quolt" -seed=784 >"$work/out.txt" 2>&1 & app_pid=$!
wait_for 300 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
win=$(find_window 'Quolt Game v1.0')
wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
# The loading bar's frame starts at (238,298); once loaded the title picture
# shows there unchanged.
pixel() { convert "$1" -format "%[fx:int(255*p{238,298}.r)],%[fx:int(255*p{238,298}.g)],%[fx:int(255*p{238,298}.b)]" info:; }
expected=$(pixel "$(dirname "$0")/../../data/images/title.png")
loaded() {
  shot a || return 1
  [ "$(pixel "$work/a.png")" = "$expected" ] || return 1
  sleep 0.2; shot b || return 1
  [ "$(differ a b)" -eq 0 ]
}
wait_for 100 loaded || fail "the title screen never finished loading"
convert "$work/b.png" -alpha off -strip "PNG24:$out" || fail "cannot write $out"
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=""
