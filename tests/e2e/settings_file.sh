#!/usr/bin/env bash
# A settings file that is a FIFO, a link to /dev/zero or a 300 MB sparse
# file neither hangs nor floods the game: it starts with default settings,
# says on stderr that the file was set aside (and under which name), and ends
# on SIGTERM.
set -u
[ -n "${E2E_DEBUG:-}" ] && set -x
quolt="$1"
. "$(dirname "$0")/xvfb_support.sh"
start_xvfb
settings="$XDG_CONFIG_HOME/Quolt/Game/registry.reg"

for kind in fifo zero sparse; do
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$(dirname "$settings")"
  case $kind in
    fifo) mkfifo "$settings" ;;
    zero) ln -s /dev/zero "$settings" ;;
    sparse) truncate -s 300M "$settings" ;;
  esac
  "$quolt" >"$work/out.txt" 2>&1 & app_pid=$!
  wait_for 300 has_window 'Quolt Game v1.0' || fail "$kind: no window"
  wait_for 100 output_has "Settings file $settings is .* set aside as $settings.set-aside-1" ||
    fail "$kind: the set-aside file was not named on stderr"
  kill -TERM "$app_pid"
  wait_for 100 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$kind: still running 10 s after SIGTERM"
  wait "$app_pid"
  app_pid=""
  [ -e "$settings.set-aside-1" ] || [ -L "$settings.set-aside-1" ] || fail "$kind: the file was not kept under its new name"
  if [ -e "$settings" ]; then
    [ -f "$settings" ] && [ ! -L "$settings" ] || fail "$kind: the settings file is still not a regular file"
  fi
done
echo "PASS"
