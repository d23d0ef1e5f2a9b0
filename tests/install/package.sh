#!/usr/bin/env bash
# Quolt's Debian package: built by CPack, unpacked into a temporary root, and
# the installed program run headless as a user who may write only in their
# home. It must end with code 0, keep its settings and sound cache in that
# home, and write nothing below the install prefix.
set -u
src="$1"
build="$2"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- program output"; tail -n 30 "$work/out.txt"; }; exit 1; }
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/quolt_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no quolt_*.deb was made"
dpkg-deb -f "$deb" Package | grep -qx quolt || fail "the package is not named quolt"
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "the package does not depend on SDL2: $(dpkg-deb -f "$deb" Depends)"

# apt accepts it as a local package whose dependencies this machine satisfies.
if command -v apt-get >/dev/null; then
  apt-get install -s "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst quolt ' "$work/apt.log" ||
    fail "apt would not install the package: $(tail -n 5 "$work/apt.log")"
fi

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
for f in usr/bin/quolt usr/share/quolt/properties/resources.xml usr/share/applications/quolt.desktop \
         usr/share/icons/hicolor/64x64/apps/quolt.png; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
# The game alone: no framework development files, no caches.
[ -z "$(find "$root" -path '*include*' -o -name '*.a' -o -name 'cached_*')" ] || fail "the package holds more than the game"
grep -q '^Exec=quolt$' "$root/usr/share/applications/quolt.desktop" || fail "the menu entry does not start quolt"

# The player: a home of their own and nothing else writable.
chmod 755 "$work"
home="$work/home"
mkdir -p "$home"
user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home"
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # Below the prefix nothing is writable for that user.
  "${user[@]}" test -w "$root/usr/share/quolt" && fail "the prefix is writable for the test user"
fi
snapshot() { find "$root" -printf '%p %s %T@\n' | sort; }
snapshot >"$work/before.txt"

env -i PATH=/usr/bin:/bin HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "${user[@]}" "$root/usr/bin/quolt" >"$work/out.txt" 2>&1 & pid=$!
settings="$home/.config/Quolt/Game/registry.reg"
wait_for 300 grep -q '"InProgress"=dword:00000001' "$settings" || fail "the installed quolt did not start"
# The "Game" group loads in the background; its sounds are converted once.
for name in change level out; do
  wait_for 300 test -s "$home/.cache/Quolt/Game/sounds/cached_$name.wav" || fail "no cached_$name.wav in the home's cache"
done
kill -TERM "$pid"
wait "$pid"; rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "the installed quolt exited with $rc"
grep -q '"InProgress"=dword:00000000' "$settings" || fail "settings were not saved at the end"
snapshot >"$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || fail "written below the install prefix: $(diff "$work/before.txt" "$work/after.txt" | head -5)"
echo "PASS"
