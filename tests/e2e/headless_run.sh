#!/usr/bin/env bash
# Runs the real program headless: a bad option, a run ended by SIGTERM with
# its settings saved, a second start while the first one runs, and a start
# with no display to reach.
set -u
quolt="$1"
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $1 tenths of a second for the command in the remaining arguments.
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# An unknown option is reported and ends the program with code 2, as a
# command-line program's usage error does.
err=$("$quolt" -bogus 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 2 ] || fail "-bogus exited with $rc"
grep -q "Invalid Command Line Param: -bogus" <<<"$err" || fail "-bogus message missing: $err"
grep -q -- "--help" <<<"$err" || fail "-bogus does not point to --help: $err"
err=$("$quolt" -seed=x 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 2 ] || fail "-seed=x exited with $rc"

# --help and -h print every option, the game's own included, on standard
# output and end with 0; --version names the product and its version.
for option in --help -h; do
  out=$("$quolt" "$option" 2>"$work/help.err"); rc=$?
  [ "$rc" -eq 0 ] || fail "$option exited with $rc"
  [ -s "$work/help.err" ] && fail "$option wrote to standard error: $(cat "$work/help.err")"
  for listed in "-record " "-play " "-demofile=FILE " "-seed=N " "-stats " "--version "; do
    grep -q -- "^  $listed" <<<"$out" || fail "$option does not list $listed: $out"
  done
done
out=$("$quolt" --version); rc=$?
[ "$rc" -eq 0 ] && [ "$out" = "Quolt Game 1.0" ] || fail "--version printed '$out' and exited with $rc"

# The sound conversions are cached in the user's cache folder on the first
# run, never beside the program.
sounds="$XDG_CACHE_HOME/Quolt/Game/sounds"
beside="$(dirname "$quolt")/sounds"
rm -f "$beside"/cached_*.wav

# A normal run marks itself in progress once its settings are read.
"$quolt" 2>"$work/run.err" & pid=$!
wait_for 100 grep -q '"InProgress"=dword:00000001' "$settings" || fail "run did not start"

# Loading the game's sounds writes a WAV for each, naming its Ogg source.
for name in change level out; do
  wait_for 100 test -s "$sounds/cached_$name.wav" || fail "no cached_$name.wav"
  head -c 200 "$sounds/cached_$name.wav" | grep -qa "dep .*sounds/$name.ogg" || fail "cached_$name.wav lacks its dep chunk"
done
ls "$beside"/cached_*.wav >/dev/null 2>&1 && fail "a sound cache was written beside the program"

# A second start ends at once with code 0 and leaves the first running.
timeout 10 "$quolt"; rc=$?
[ "$rc" -eq 0 ] || fail "second instance exited with $rc"
kill -0 "$pid" 2>/dev/null || fail "first instance died"

# SIGTERM ends the run cleanly within two seconds, with the settings saved.
kill -TERM "$pid"
wait_for 20 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 2 s after SIGTERM"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM run exited with $rc"
for line in '"MusicVolume"=dword:00000055' '"SfxVolume"=dword:00000055' '"InProgress"=dword:00000000'; do
  grep -qF "$line" "$settings" || fail "settings lack $line: $(cat "$settings")"
done
# The loop's statistics are for whoever asks with -stats.
grep -q "Avg FPS\|Update Count" "$work/run.err" && fail "statistics printed without -stats: $(cat "$work/run.err")"
"$quolt" -stats 2>"$work/run.err" & pid=$!
wait_for 100 grep -q '"InProgress"=dword:00000001' "$settings" || fail "-stats run did not start"
kill -TERM "$pid"
wait_for 50 bash -c "! kill -0 $pid 2>/dev/null" || fail "-stats run still running 5 s after SIGTERM"
wait "$pid"
for line in "Seconds       = " "Update Count  = " "Draw Count    = " "Avg FPS       = "; do
  grep -q "^$line[0-9]" "$work/run.err" || fail "-stats did not print '$line': $(cat "$work/run.err")"
done
# With no driver named and no display to reach, the program says so and ends,
# instead of running on SDL's offscreen fallback where nobody can see it.
for ((n = 4200; n < 4300; n++)); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
err=$(env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=":$n" timeout 60 "$quolt" 2>&1 >/dev/null); rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "with no display the program exited with $rc"
grep -q "No display could be opened (DISPLAY=:$n" <<<"$err" || fail "no-display message missing: $err"
echo "PASS"
