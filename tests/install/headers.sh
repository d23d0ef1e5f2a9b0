#!/usr/bin/env bash
# The staging of the public headers: includes are rewritten to <kivo/...>, a
# public header that includes an internal one is refused, and a header taken
# off the list leaves the staged tree.
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
stage() { cmake -DSOURCE_DIR="$work/src" -DOUT_DIR="$work/out" -P "$src/cmake/StagePublicHeaders.cmake" >"$work/log" 2>&1; }

# A copy of the source tree's public headers to work on.
headers=$(sed -n '/set(KIVO_PUBLIC_HEADERS/,/)/p' "$src/cmake/KivoPublicHeaders.cmake" | grep -o '[A-Za-z/]*\.h')
for h in $headers; do
  mkdir -p "$work/src/$(dirname "$h")"
  cp "$src/$h" "$work/src/$h"
done

stage || fail "staging the real headers failed: $(cat "$work/log")"

# A shared libkivo exports what carries KIVO_API: every class of the public
# face must, or a game using it fails to link against the shared library.
unmarked=$(cd "$src" && grep -nE '^(class|struct) [A-Za-z_][A-Za-z0-9_]*( *:.*| *\{.*)?$' $headers | grep -v KIVO_API || true)
[ -z "$unmarked" ] || fail "public classes without KIVO_API: $unmarked"
grep -q '^#include <kivo/platform/Clock.h>$' "$work/out/kivo/app/KivoAppBase.h" || fail "includes were not rewritten"
grep -q '^#include <atomic>$' "$work/out/kivo/app/KivoAppBase.h" || fail "standard includes were changed"
[ "$(grep -rc '#include "' "$work/out/kivo" | awk -F: '{s += $2} END {print s}')" -eq 0 ] || fail "a source-tree include is left"

# An internal header reached from a public one is refused.
echo '#include "platform/Mixer.h"' >>"$work/src/graphics/Rect.h"
stage && fail "a public header including platform/Mixer.h was staged"
tr -s ' \n' ' ' <"$work/log" | grep -q "graphics/Rect.h includes platform/Mixer.h, which is not public" || fail "unclear refusal: $(cat "$work/log")"
cp "$src/graphics/Rect.h" "$work/src/graphics/Rect.h"

# A stale copy of a header that is no longer public disappears.
mkdir -p "$work/out/kivo/platform"
echo "// old" >"$work/out/kivo/platform/SingleInstance.h"
stage || fail "staging failed: $(cat "$work/log")"
[ ! -e "$work/out/kivo/platform/SingleInstance.h" ] || fail "a stale header stayed in the staged tree"
echo "PASS"
