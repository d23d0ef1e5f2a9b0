#!/usr/bin/env bash
# Quolt's recorded game (tests/game/demos/game.dmo, with a state checksum
# after every update) replays headless with -fastplay -verify and matches at
# every update. The same demo with one byte of a mouse move changed fails at
# the update after that move's, naming the update and both checksums, with
# exit status 1.
set -u
quolt="$1"
build="$2"
demo="$(cd "$(dirname "$0")/../game/demos" && pwd)/game.dmo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*"; [ -f "$work/err.txt" ] && { echo "--- program output"; cat "$work/err.txt"; }; exit 1; }
inspect="$build/bin/demoinspect"

# --- the recorded game, checked at every update.
"$inspect" "$demo" >"$work/orig.txt" || fail "the inspector cannot read $demo"
grep -qE "^checksums: [0-9]+, every 1 updates$" "$work/orig.txt" || fail "demo without a checksum per update: $(head -8 "$work/orig.txt")"
length=$(sed -n 's/^length: \([0-9]*\) updates.*/\1/p' "$work/orig.txt")
[ "${length:-0}" -gt 500 ] || fail "demo length '$length'"
"$quolt" -fastplay -verify "-demofile=$demo" >/dev/null 2>"$work/err.txt"; rc=$?
[ "$rc" -eq 0 ] || fail "replay exit status $rc"
grep -q "^Replay verified: $length state checksums match (every 1 updates)" "$work/err.txt" ||
  fail "not verified at each of the $length updates"

# --- one byte of input changed: the first byte, from a third into the record
# stream, whose change the inspector reads as a different mouse move at the
# same update (the records around it unchanged in kind).
offset=$(sed -n 's/^records: \([0-9]*\) bytes from byte \([0-9]*\)$/\1 \2/p' "$work/orig.txt")
set -- $offset
stream_bytes=$1 stream_at=$2
grep -E '^ +[0-9]+ +[0-9]+  ' "$work/orig.txt" >"$work/orig_records.txt"
changed="$work/changed.dmo"
update=""
for ((at = stream_at + stream_bytes / 3; at < stream_at + stream_bytes; at++)); do
  cp "$demo" "$changed"
  byte=$(od -An -tu1 -j "$at" -N1 "$demo" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0x04)))" | dd of="$changed" bs=1 seek="$at" conv=notrunc status=none
  "$inspect" "$changed" >"$work/changed.txt" 2>&1 || continue
  grep -E '^ +[0-9]+ +[0-9]+  ' "$work/changed.txt" >"$work/changed_records.txt"
  [ "$(wc -l <"$work/changed_records.txt")" -eq "$(wc -l <"$work/orig_records.txt")" ] || continue
  first=$(diff <(cut -c1-40 "$work/orig_records.txt") <(cut -c1-40 "$work/changed_records.txt") | head -1)
  [ -z "$first" ] || continue # the kinds of record must stay as they were
  line=$(diff "$work/orig_records.txt" "$work/changed_records.txt" | sed -n 's/^< //p' | head -1)
  case "$line" in *"mouse move"*) ;; *) continue ;; esac
  update=$(echo "$line" | awk '{print $1}')
  break
done
[ -n "$update" ] || fail "no byte of a mouse move found to change"
expected=$((update + 1))
"$quolt" -fastplay -verify "-demofile=$changed" >/dev/null 2>"$work/err.txt"; rc=$?
[ "$rc" -eq 1 ] || fail "changed demo: exit status $rc, not 1 (byte $at, move at update $update)"
message=$(grep "^Replay differs from the recording at update " "$work/err.txt") || fail "no difference reported"
echo "$message" | grep -qE "^Replay differs from the recording at update $expected: state checksum [0-9A-F]{8} recorded, [0-9A-F]{8} replayed \\($changed\\)" ||
  fail "expected the difference at update $expected (the move at update $update): $message"
recorded=$(echo "$message" | sed -E 's/.*checksum ([0-9A-F]{8}) recorded.*/\1/')
replayed=$(echo "$message" | sed -E 's/.*recorded, ([0-9A-F]{8}) replayed.*/\1/')
[ "$recorded" != "$replayed" ] || fail "both checksums the same: $message"
echo "replay_verify: ok ($length updates verified; byte $at changed, found at update $expected)"
