#!/usr/bin/env bash
# The checks that keep the public face documented catch what they are for:
# a public member without its comment (both the reference and the
# cheatsheet refuse it), a cheatsheet that no longer matches the headers; and
# they leave alone what is not public (protected machinery, section rules).
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
stage() {
  rm -rf "$work/out"
  cmake -DSOURCE_DIR="$src" -DOUT_DIR="$work/out" -P "$src/cmake/StagePublicHeaders.cmake" >"$work/log" 2>&1 ||
    fail "staging failed: $(cat "$work/log")"
}
cheatsheet() { KIVO_STAGED_HEADERS="$work/out" "$src/script/cheatsheet" --check "$work/build" >"$work/log" 2>&1; }
reference() { KIVO_STAGED_HEADERS="$work/out" "$src/script/docs" "$work/build" >"$work/log" 2>&1; }
app="$work/out/kivo/app/KivoAppBase.h"

# The headers as they are pass both.
stage
cheatsheet || fail "the cheatsheet check refuses the real headers: $(cat "$work/log")"
reference || fail "the reference refuses the real headers: $(cat "$work/log")"

# A public member loses its comment: both name it.
grep -q '^    // The window.s title\.$' "$app" || fail "fixture: mTitle's comment not found"
sed -i '/^    \/\/ The window.s title\.$/d' "$app"
cheatsheet && fail "the cheatsheet check passed a public member without a comment"
grep -q 'KivoAppBase::mTitle' "$work/log" || fail "the cheatsheet check did not name mTitle: $(cat "$work/log")"
reference && fail "the reference passed a public member without a comment"
grep -q 'mTitle.*not documented' "$work/log" || fail "the reference did not name mTitle: $(cat "$work/log")"

# Protected members and a section rule need no comment and change nothing
# on the page (a rule read as a comment would change mTitle's line).
marker='^    /\* ---- non-virtual operations ---- \*/$'
stage
grep -q "$marker" "$app" || fail "fixture: the non-virtual section not found"
sed -i "s|$marker|protected:\n    int mUndocumentedInternal = 0;\n    bool UndocumentedStep();\n\npublic:|" "$app"
sed -i 's|^    // The window.s title\.$|    // ---- a section ----\n&|' "$app"
cheatsheet || fail "protected members or a section rule upset the check: $(cat "$work/log")"
reference || fail "protected members or a section rule upset the reference: $(cat "$work/log")"

# New public members, one documented by a comment after its body: the
# checked-in page is out of date, and nothing lacks a comment.
stage
sed -i "s|$marker|    // Something new a game can call.\n    void SomethingNew();\n    virtual void NewHook() {} // a hook documented after its body|" "$app"
cheatsheet && fail "the cheatsheet check passed a page that lacks new members"
grep -q 'out of date' "$work/log" && grep -q 'SomethingNew' "$work/log" && grep -q 'NewHook.*documented after its body' "$work/log" ||
  fail "the stale page was not explained: $(cat "$work/log")"
grep -q 'have no comment' "$work/log" && fail "a trailing comment after {} was not read: $(cat "$work/log")"
# The class a game derives from stays small: its public members on the
# checked-in page (kept current above), its base's button hooks included.
members() {
  awk -v c="$1" '$0 ~ "^\\*\\*class " c "[:*]" {on = 1; next} on && /^```cpp$/ {n = 0; next}
                 on && /^```$/ {print n; exit} on {n++}' "$src/docs/cheatsheet.md"
}
app_count=$(members KivoAppBase)
base_count=$(members ButtonListener)
[ -n "$app_count" ] && [ -n "$base_count" ] || fail "the cheatsheet lacks KivoAppBase or ButtonListener"
total=$((app_count + base_count))
[ "$total" -le 81 ] || fail "KivoAppBase shows $total public members (at most 81): make internals protected"
echo "KivoAppBase: $app_count public members and $base_count inherited, $total in all"
echo "PASS"
