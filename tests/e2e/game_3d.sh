#!/usr/bin/env bash
# The 3D path in a real X window on Mesa's OpenGL (llvmpipe under Xvfb).
# First with automatic 3D: the hardware test runs, llvmpipe is no known card,
# so the verdict is cached with the unsupported-card warning and the game runs
# in 2D. Then with 3D forced on through the settings: the game draws through
# the GPU renderer, shows the title and the board, a click turns an arrow, the
# title agrees with the 2D one, and Escape (asked, left, the end screen, the title) ends it with exit code 0.
# Then the GPU device is lost during play: the error is recorded and the game
# goes on in 2D. Throughout, a game drawing in 2D never maps the GL driver
# (the probe child loads it) and stays under 40 MB; last, a driver that
# crashes in the probe leaves the game in 2D with the reason saved.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
command -v import >/dev/null || fail "ImageMagick is not installed"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"

# Starts the game and waits for its window; sets $win, $X, $Y.
start_game() {
  "$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 100 has_window 'Quolt Game v1.0' || fail "no window titled 'Quolt Game v1.0'"
  win=$(find_window 'Quolt Game v1.0')
  wait_for 50 size_is "$win" "800x600" || fail "client size $(window_size "$win")"
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

# Escape asks "Leave this game?", Escape again goes to the end screen,
# Escape there to the title, Escape there ends; the exit code must be 0.
leave_game() {
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Escape did not end the program"
  wait "$app_pid"; rc=$?; app_pid=""
  [ "$rc" -eq 0 ] || fail "exit code $rc"
}

# Clicks arrow cells until the move counter changes.
turn_an_arrow() {
  local moves="190x14+600+37" turned=0 cell wait
  for cell in "3 4" "10 7" "5 12" "14 2" "8 15" "16 9" "1 1" "12 12"; do
    set -- $cell
    shot before
    click_at $((12 + 32 * $1 + 16)) $((12 + 32 * $2 + 16))
    for wait in $(seq 1 10); do
      sleep 0.1
      shot clicked
      if [ "$(differ before clicked "$moves")" -gt 0 ]; then turned=1; break; fi
    done
    [ "$turned" -eq 1 ] && break
  done
  [ "$turned" -eq 1 ] || fail "no click turned an arrow"
}

# Whether the game's process has an OpenGL library mapped.
maps_gl() { grep -qiE '/(libGL|libGLX|libEGL|libgallium|swrast_dri|[a-z0-9_]*_dri)[^/]*\.so' "/proc/$app_pid/maps"; }
peak_mb() { awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }

# ---- automatic 3D on llvmpipe: tested in the probe child, cached, not used;
# the game itself never maps the GL driver ----
start_game
wait_for 200 output_has '^3D test: ' || fail "the hardware test gave no verdict"
sleep 5 # on the title
maps_gl && fail "a game drawing in 2D mapped the GL driver: $(grep -iE 'libGL|_dri' /proc/$app_pid/maps | awk '{ print $6 }' | sort -u)"
peak=$(peak_mb)
echo "2D after 5 s on the title: peak resident $peak MB, no GL library mapped"
[ "$peak" -lt 40 ] || fail "peak resident memory $peak MB in 2D"
start_game_from_title
cp "$work/title.png" "$work/title2d.png"
cp "$work/after.png" "$work/board2d.png"
leave_game
output_has '^3D test: failure "", warning "Unsupported video card: llvmpipe' ||
  fail "the hardware test did not report llvmpipe as an unsupported card"
output_has '^3D renderer:' && fail "automatic 3D switched 3D on"
for line in '[HKEY_LOCAL_MACHINE\SOFTWARE\Quolt\Game\Test3D]' '"Version"=dword:00000002' \
  '"MinVidMemory"=dword:00000006' '"RecVidMemory"=dword:0000000e' '"FailureReason"=""' \
  '"Warning"="Unsupported video card: llvmpipe'; do
  grep -qF "$line" "$settings" || fail "settings lack $line"
done
grep -q '^"DisplayGUID"=hex:\([0-9a-f][0-9a-f],\)\{15\}[0-9a-f][0-9a-f]$' "$settings" || fail "no 16-byte DisplayGUID"
grep -q '^"Is3D"' "$settings" && fail "Is3D was written by automatic 3D"

# ---- 3D forced on through the settings ----
sed -i 's/^"ScreenMode"=.*/&\n"Is3D"=dword:00000001/' "$settings"
# The game just left put its score in the high-score table, which the title
# would now show below the prompt; without it both titles show the same.
sed -i '/^\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quolt\\Game\\HighScores\]$/,/^$/d' "$settings"
start_game
start_game_from_title
maps_gl || fail "forced 3D without the GL driver"
echo "3D forced: peak resident $(peak_mb) MB with the GL driver"
cp "$work/after.png" "$work/board3d.png"
turn_an_arrow
leave_game
output_has '^3D renderer: opengl' || fail "the game did not draw through the GPU renderer"
grep -q 'RuntimeError' "$settings" && fail "the 3D path reported a runtime error: $(grep RuntimeError "$settings")"
grep -qF '"Is3D"=dword:00000001' "$settings" || fail "the forced 3D setting was lost"

# The title (its fixed upper part, and the lower part below the prompt) drawn
# by the GPU agrees with the 2D picture.
psnr() {
  convert "$work/$1.png" -crop "$3" +repage ${4:+-statistic median "$4"} "$work/pa.png"
  convert "$work/$2.png" -crop "$3" +repage ${4:+-statistic median "$4"} "$work/pb.png"
  compare -metric PSNR "$work/pa.png" "$work/pb.png" null: 2>&1 | awk '{ v = $1; if (v == "inf") v = 99; printf "%d\n", v }'
}
for region in 800x270+0+0 800x260+0+340; do
  p=$(psnr title2d title "$region")
  echo "title $region: $p dB"
  [ "$p" -ge 30 ] || fail "the 3D title differs from the 2D one in $region: $p dB"
done
# The board's frame and side panel below the counters (the grid itself is a
# random level, the counters differ). Balls roll over the frame's strips
# wherever the level put them: a median along each row (wider than a ball)
# leaves the frame alone there.
for region in 800x12+0+0 800x12+0+588 200x480+600+100; do
  filter=""
  [ "${region%%x*}" = 800 ] && filter=61x1
  p=$(psnr board2d board3d "$region" $filter)
  echo "board $region: $p dB"
  [ "$p" -ge 30 ] || fail "the 3D board differs from the 2D one in $region: $p dB"
done
# ---- the GPU device lost during play: "Test3D\RuntimeError" is written, the
# game goes on in 2D and ends normally ----
export KIVO_GPU_LOSE_AFTER_FRAMES=40
start_game
unset KIVO_GPU_LOSE_AFTER_FRAMES
start_game_from_title
wait_for 100 grep -q '^"RuntimeError"=' "$settings" || fail "no runtime error was recorded"
grep -q '^"RuntimeError"="\(Redraw Windowed: DDERR_SURFACELOST\|SetRenderTarget: .*\)"$' "$settings" ||
  fail "unexpected runtime error: $(grep RuntimeError "$settings")"
# Still playing, now in 2D: the balls roll and a click turns an arrow.
shot lost1; sleep 1; shot lost2
[ "$(differ lost1 lost2 576x576+12+12)" -gt 0 ] || fail "nothing moved on the board after the fallback"
turn_an_arrow
leave_game
output_has '^3D off: ' || fail "the display did not report going back to 2D"

# ---- a GPU driver that crashes in the probe: the game starts in 2D and the
# reason is saved with the verdict ----
export XDG_CONFIG_HOME="$work/config_crash"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
export KIVO_GPU_PROBE_FAULT=crash
start_game
unset KIVO_GPU_PROBE_FAULT
wait_for 200 output_has '^3D test: ' || fail "no verdict after the probe crashed"
output_has '^3D test: failure "GPU probe: ended by signal 11 (Segmentation fault)", warning "", fresh$' ||
  fail "the crash was not the verdict: $(grep '^3D test' "$work/out.txt")"
output_has '^3D renderer:' && fail "3D was switched on after the probe crashed"
start_game_from_title
maps_gl && fail "the GL driver was mapped after the probe crashed"
wait_for 50 grep -qF '"FailureReason"="GPU probe: ended by signal 11 (Segmentation fault)"' "$settings" ||
  fail "the reason was not saved: $(grep FailureReason "$settings")"
leave_game
[ -n "${E2E_KEEP:-}" ] && cp "$work"/*.png "$E2E_KEEP"/
echo PASS
