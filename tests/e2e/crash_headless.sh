#!/usr/bin/env bash
# "-crash" without a desktop: the program ends by the fault's signal, leaves
# crash.txt in the user's data folder (its path on standard error) with the
# first line of an access violation and a call stack that names the faulting
# function with its source file and line; a run that was recording leaves its
# demo beside it, complete.
set -u
quolt="$1"
build="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
report="$XDG_DATA_HOME/Quolt/Game/crash.txt"
fail() { echo "FAIL: $*"; [ -f "$report" ] && { echo "--- crash.txt"; cat "$report"; }; exit 1; }

"$quolt" -crash 2>"$work/err.txt" >/dev/null; rc=$?
[ "$rc" -eq 139 ] || fail "exit status $rc, not the access violation's signal (139)"
grep -qx "Crash report: $report" "$work/err.txt" || fail "report path not on standard error: $(cat "$work/err.txt")"
[ -s "$report" ] || fail "no crash.txt"
head -n1 "$report" | grep -qE $'^Exception: Access Violation \\(code 0xc0000005\\) at address [0-9A-F]{8,} in thread [0-9A-F]+\r$' ||
  fail "first line: $(head -n1 "$report")"
sed -n 2p "$report" | grep -qx $'Module: quolt\r' || fail "module line: $(sed -n 2p "$report")"
sed -n 3p "$report" | grep -qE $'^Logical Address: [0-9A-F]{4}:[0-9A-F]{8}\r$' || fail "logical address line"
# The faulting frame, named, with its source line on the next line.
grep -A1 -E '^[0-9A-F]{8,} [0-9A-F]{8,} Kivo::KivoAppBase::RaiseCrash\(\)\+[0-9A-F]+'$'\r$' "$report" |
  tail -n1 | grep -qE $'^    .*app/KivoAppBase\\.cpp line [0-9]+\r$' || fail "RaiseCrash not named with its source line"
# The walk reaches the program's entry (main, or RunApp's body when main
# handed over to it with a tail call).
grep -qE '^(main|Kivo::RunAppObject\(.*\))\+[0-9A-F]*'$'\r$' <(cut -d' ' -f3- "$report") || fail "the program's entry not on the stack"
grep -qE '^RAX:[0-9A-F]{8,} RBX:' "$report" || fail "registers missing"
grep -qE '^Kernel: Linux ' "$report" || fail "kernel line missing"
grep -qx $'Video Driver: dummy\r' "$report" || fail "video driver line missing"
grep -qx $'Product: Quolt Game\r' "$report" || fail "application description missing"
[ "$(tail -c 4 "$report" | od -An -c | tr -d ' ')" = '\r\n\r\n' ] || fail "report does not end with the extra CR LF"

# Recording: the demo is written complete where the command line put it (a
# relative name is taken from the folder the program was started in).
rm -f "$report"
(cd "$work" && "$quolt" -record -demofile=crashed.dmo -crash 2>"$work/err.txt" >/dev/null); rc=$?
[ "$rc" -eq 139 ] || fail "recording run exit status $rc"
demo="$work/crashed.dmo"
[ -s "$demo" ] || fail "no demo after a crash while recording"
grep -qx "Crash demo: $demo" "$work/err.txt" || fail "demo path not on standard error: $(cat "$work/err.txt")"
"$build/bin/demoinspect" "$demo" >"$work/inspect.txt" 2>&1 || fail "demo does not read back: $(cat "$work/inspect.txt")"
tail -n 3 "$work/inspect.txt" | grep -qi "filler" || fail "demo does not end with the closing record: $(tail -n 5 "$work/inspect.txt")"
echo "crash_headless: ok"
