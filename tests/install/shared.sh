#!/usr/bin/env bash
# Kivo as a shared library (-DBUILD_SHARED_LIBS=ON): libkivo.so with a SONAME,
# built with hidden visibility so that only the public API is exported,
# installed without debug information; the examples build against it (CMake
# and pkg-config), link it alone rather than Kivo's dependencies, and run.
src="$1"
. "$src/tests/install/support.sh"

copy_tree "$work/kivo"
lib="$work/kivo/build"
cmake -S "$work/kivo" -B "$lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON >"$work/configure.log" 2>&1 ||
  fail "configuring the shared build failed"
grep -q '^KIVO_BUILD_GAME:BOOL=OFF' "$lib/CMakeCache.txt" || fail "a shared build configured the game, which needs the internals"
cmake --build "$lib" -j"$jobs" --target kivo >"$work/build.log" 2>&1 || fail "building the shared library failed"
prefix="$work/prefix"
cmake --install "$lib" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "installing failed"

so=$(readlink -f "$prefix/lib/libkivo.so")
[ -f "$so" ] || fail "no libkivo.so installed"
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkivo.so.1 ] || fail "the SONAME is '$soname'"
[ -e "$prefix/lib/libkivo.so.1" ] || fail "no libkivo.so.1 link"
[ ! -e "$prefix/lib/libkivo.a" ] || fail "a static library was installed too"
has_debug_info "$so" && fail "the installed libkivo.so carries debug information"

# Exported: the public classes; not exported: the internals behind them.
exported=$(nm -D --defined-only -C "$so" | awk '{ $1 = ""; $2 = ""; print }')
for name in "Kivo::KivoAppBase::KivoAppBase()" "Kivo::RunAppObject(" "Kivo::Widget::" "Kivo::Graphics::" \
            "Kivo::SysFont::" "Kivo::DDImage::" "Kivo::ResourceManager::" "typeinfo for Kivo::Widget"; do
  grep -qF "$name" <<<"$exported" || fail "$name is not exported"
done
for name in "Kivo::Mixer::" "Kivo::Mp3Decoder::" "Kivo::ModuleDecoder::" "Kivo::SettingsStore::" "Kivo::Symbolizer::" \
            "Kivo::DemoFile" "Kivo::DDInterface::"; do
  grep -qF "$name" <<<"$exported" && fail "internal $name is exported"
done
# The exported symbols are all Kivo's.
# A template function's name starts with its return type ("bool Kivo::...").
others=$(sed -E 's/^ *[^()]* (Kivo::)/\1/' <<<"$exported" | grep -vE '^ *(Kivo::|typeinfo for Kivo::|typeinfo name for Kivo::|vtable for Kivo::|VTT for Kivo::|non-virtual thunk to Kivo::|virtual thunk to Kivo::|guard variable for Kivo::|_init$|_fini$)' | grep -v '^ *$' | head -5)
[ -z "$others" ] || fail "symbols from outside Kivo are exported: $others"

# The package says it is shared and asks a game to link nothing else.
grep -q 'set(KIVO_SHARED ON)' "$prefix/lib/cmake/Kivo/KivoConfig.cmake" || fail "KivoConfig.cmake does not say shared"
[ -z "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --print-requires kivo)" ] || fail "kivo.pc requires modules"

build_example_cmake "$src/examples/hello" "$prefix" "$work/hello"
build_example_cmake "$src/examples/loader" "$prefix" "$work/loader"
needed=$(readelf -d "$work/hello/hello" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
grep -qw libkivo.so.1 <<<"$needed" || fail "hello does not use libkivo.so.1: $needed"
grep -qE 'SDL2|mpg123|openmpt|unwind|libdw|png|freetype' <<<"$needed" && fail "hello links Kivo's dependencies itself: $needed"
run_hello "$work/hello/hello"

# The loader: a manifest loaded on a background thread, through the library.
"$work/loader/loader" >"$work/loader.out" 2>&1 & pid=$!; pids+=("$pid")
wait_for 300 grep -q "^loaded 4 resources" "$work/loader.out" || fail "the loader did not finish loading: $(cat "$work/loader.out")"
kill -TERM "$pid"; wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "the loader exited with $rc: $(cat "$work/loader.out")"

# pkg-config gives no run path: the loader is told where the library is, as
# it would find it in /usr/lib once installed.
build_hello_pkgconfig "$prefix/lib/pkgconfig" "$work/pc/hello_pc"
LD_LIBRARY_PATH="$prefix/lib" run_hello "$work/pc/hello_pc"
echo "PASS: $(basename "$so") $(( $(stat -c %s "$so") / 1024 )) KiB, $(wc -l <<<"$exported") symbols exported"
