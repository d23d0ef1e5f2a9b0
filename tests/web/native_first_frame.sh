#!/usr/bin/env bash
# The native game's time to its first frame, RUNS times (default 5), each a
# first start with fresh settings in a private X server: prints the
# milliseconds of each run, one a line (the program's own
# KIVO_REPORT_FIRST_FRAME figure, from its start to the first presented frame).
#   tests/web/native_first_frame.sh build/bin/quolt
set -u
quolt=$1 runs=${RUNS:-5}
. "$(dirname "$0")/../e2e/xvfb_support.sh"
start_xvfb
export KIVO_REPORT_FIRST_FRAME=1
for r in $(seq "$runs"); do
  rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  "$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 300 output_has '^First frame: ' || fail "no first frame"
  kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""
  sed -n 's/^First frame: \([0-9]*\) ms.*/\1/p' "$work/out.txt"
done
