#!/usr/bin/env bash
# The route README gives a game developer: a clean copy of the tree,
# "script/setup --lib --prefix DIR", and a game built against what landed in
# DIR. Only the library is built (no game, tools or tests), the installed
# library carries no debug information, and the time the route took is printed.
src="$1"
. "$src/tests/install/support.sh"

copy="$work/kivo"
copy_tree "$copy"

prefix="$work/prefix"
start=$(date +%s)
"$copy/script/setup" --lib --prefix "$prefix" >"$work/setup.log" 2>&1 || fail "script/setup --lib failed"
seconds=$(( $(date +%s) - start ))

# Only the library was built.
built=$(find "$copy/build" -type f -perm -u+x \( -name quolt -o -name 'test_*' -o -name assetgen -o -name 'fuzz_*' \))
[ -z "$built" ] || fail "the library route built more than the library: $built"
grep -q '^KIVO_BUILD_GAME:BOOL=OFF' "$copy/build/CMakeCache.txt" || fail "the game was configured"
grep -q '^KIVO_BUILD_TESTS:BOOL=OFF' "$copy/build/CMakeCache.txt" || fail "the tests were configured"
[ ! -d "$copy/build/bin" ] || [ -z "$(ls -A "$copy/build/bin")" ] || fail "programs were built: $(ls "$copy/build/bin")"

for f in include/kivo/kivo.h lib/libkivo.a lib/cmake/Kivo/KivoConfig.cmake lib/pkgconfig/kivo.pc; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
has_debug_info "$prefix/lib/libkivo.a" && fail "the installed libkivo.a carries debug information"
has_debug_info "$copy/build/libkivo.a" || fail "the build's own libkivo.a lost its debug information"

# A game builds against it and runs.
build_example_cmake "$src/examples/hello" "$prefix" "$work/hello"
run_hello "$work/hello/hello"
size=$(stat -c %s "$prefix/lib/libkivo.a")
echo "PASS: clean copy to installed library in ${seconds} s; libkivo.a $((size / 1024)) KiB"
