# Shared by the end-to-end scripts: a private X server, waiting helpers and
# failure reporting. Source it; it sets DISPLAY and cleans up on exit.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- program output"; cat "$work/out.txt"; }; exit 1; }

# Waits up to $1 tenths of a second for the command in the remaining arguments.
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Core X fonts decide which message box shows: SDL's own X11 box needs a
# scalable font on the server's font path, and without one the program shows
# a box of its own. Debian's fonts-urw-base35 (installed by script/setup, and
# on most desktops) puts Type1 fonts on Xvfb's default path.
type1_fonts=/usr/share/fonts/X11/Type1

# start_xvfb [own-box|system-box]: a private X server. "own-box" keeps only
# the server's built-in fonts, so SDL's box cannot show and the program's own
# one does; "system-box" puts the Type1 fonts on the path, so SDL's box shows.
# Without an argument the server's default path is kept.
start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb is not installed"
  local fonts=()
  case "${1:-}" in
    own-box) fonts=(-fp built-ins) ;;
    system-box)
      ls "$type1_fonts"/*.pfb >/dev/null 2>&1 || fail "no Type1 fonts in $type1_fonts (script/setup installs fonts-urw-base35)"
      fonts=(-fp "$type1_fonts,built-ins") ;;
  esac
  rm -f "$work/display" # a server started before left its number there
  # -noreset: a server starting over when its last client leaves refuses the
  # next program for a moment, which is not what the scripts test.
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset "${fonts[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY
  export SDL_AUDIODRIVER=dummy
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Ids (decimal) of the viewable windows named exactly $1. xwininfo reads a
# name in any encoding: under a UTF-8 locale SDL names windows in
# UTF8_STRING, which xdotool's name search cannot read.
visible_windows() {
  local id
  xwininfo -root -tree 2>/dev/null |
    awk -v name="\"$1\":" '{ sub(/^ +/, ""); if ($1 ~ /^0x/ && substr($0, length($1) + 2, length(name)) == name) print $1 }' |
    while read -r id; do
      xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo $((id))
    done
}
visible_window() { visible_windows "$1" | head -n1; }

# Which box a window is: "own" for the program's own (a window of the
# program, class "quolt"), "system" for SDL's X11 box (no class).
box_kind() {
  if xprop -id "$1" WM_CLASS 2>/dev/null | grep -q '"quolt"'; then echo own; else echo system; fi
}

# Ends the X server, so that a script can start another with other fonts.
stop_xvfb() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}

# Prints the id of the visible window with the given title. The game makes
# its window anew when the display turns to 3D after the first frame, so a
# window seen a moment ago may be between its two lives: wait for it (5 s).
find_window() {
  local w n
  for ((n = 0; n < 50; n++)); do
    w=$(visible_window "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Client size of a window as "WIDTHxHEIGHT".
window_size() {
  xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

output_has() { grep -q "$1" "$work/out.txt"; }
has_window() { [ -n "$(visible_window "$1")" ]; }
size_is() { [ "$(window_size "$1")" = "$2" ]; }

# ---- helpers for a game window; they use $win and the window's $X, $Y ----

# A game window made anew (see find_window) is looked up again. Never an
# empty id: import would then wait for a click.
shot() {
  if ! xwininfo -id "$win" >/dev/null 2>&1; then
    local w
    w=$(find_window 'Quolt Game v1.0') && win=$w
  fi
  [ -n "$win" ] || return 1
  import -window "$win" "$work/$1.png"
}

# Number of pixels that differ between two screenshots, optionally in a region.
differ() {
  local region=${3:-800x600+0+0}
  convert "$work/$1.png" -crop "$region" +repage "$work/crop_a.png"
  convert "$work/$2.png" -crop "$region" +repage "$work/crop_b.png"
  compare -metric AE "$work/crop_a.png" "$work/crop_b.png" null: 2>&1 | awk '{ printf "%d\n", $1 }'
}

click_at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click "${3:-1}"; }

# Waits for the title picture (the window starts black), keeps it as
# title.png, then clicks until the board replaces it: the title takes clicks
# only once the game's resources are in. The upper part of the title picture
# never changes, so the board shows as most of that part changing.
start_game_from_title() {
  title_shown() {
    shot title
    convert "$work/title.png" -crop 800x270+0+0 -format "%[fx:mean > 0.05 ? 1 : 0]" info: | grep -q 1
  }
  wait_for 100 title_shown || fail "the title screen never showed"
  local try wait
  for try in $(seq 1 20); do
    click_at 700 450 # on the board this is the panel beside the grid: no arrow turns
    for wait in $(seq 1 10); do
      sleep 0.1
      shot after
      [ "$(differ title after 800x270+0+0)" -gt 100000 ] && return 0
    done
  done
  fail "the title screen never started the game"
}
