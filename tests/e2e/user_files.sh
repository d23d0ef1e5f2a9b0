#!/usr/bin/env bash
# Where the real program reads and writes: a demo named on the command line
# lands in the directory the user started in, the default demo in the user's
# data folder, nothing beside the program; a missing data folder is reported.
set -u
quolt="$1"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"
program_dir="$(dirname "$quolt")"
fail() { echo "FAIL: $*"; exit 1; }

wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Starts the game with the given arguments from the current directory, waits
# until it runs (its settings say so) and ends it with SIGTERM.
run_and_close() {
  rm -f "$settings"
  "$quolt" "$@" & pid=$!
  wait_for 200 grep -q '"InProgress"=dword:00000001' "$settings" || fail "run with $* did not start"
  kill -TERM "$pid"
  wait "$pid"; local rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "run with $* exited with $rc"
}

find "$program_dir" -maxdepth 2 -name '*.dmo' -delete
touch "$work/before"

# -record -demofile=run.dmo from another directory writes run.dmo there.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && run_and_close -record -demofile=run.dmo)
[ -s "$work/elsewhere/run.dmo" ] || fail "run.dmo was not written in the launch directory"

# A demo file name keeps every character after the first '='.
(cd "$work/elsewhere" && run_and_close -record -demofile=run=1.dmo)
[ -s "$work/elsewhere/run=1.dmo" ] || fail "run=1.dmo was not written: $(ls "$work/elsewhere")"
[ -e "$work/elsewhere/run1.dmo" ] && fail "the '=' was dropped from the demo file name"

# Without -demofile the demo goes to the user's data folder, named after the game.
(cd "$work/elsewhere" && run_and_close -record)
[ -s "$XDG_DATA_HOME/Quolt/Game/quolt.dmo" ] || fail "no quolt.dmo in the data folder: $(find "$XDG_DATA_HOME" 2>&1)"

# Nothing was written beside the program.
new=$(find "$program_dir" -newer "$work/before" -type f ! -name 'quolt' ! -name '*.o' 2>/dev/null | grep -v '/testwork/' | head -5)
[ -z "$new" ] || fail "files written beside the program: $new"

# A program without its data: the fatal message names the folders it tried.
mkdir -p "$work/lonely/bin"
cp "$quolt" "$work/lonely/bin/quolt"
err=$("$work/lonely/bin/quolt" 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 1 ] || fail "missing data exited with $rc"
for folder in "$work/lonely/bin" "$work/lonely/share/quolt"; do
  grep -qF "$folder" <<<"$err" || fail "the message does not name $folder: $err"
done
grep -q "data folder was not found" <<<"$err" || fail "no data-folder message: $err"
echo "PASS"
