#!/usr/bin/env bash
# The framework's Debian package, libkivo-dev: built by CPack from the build
# folder, checked for its contents and dependencies, unpacked into a clean root
# (dpkg -x: no root rights needed) and used as a game developer would: the
# examples it ships build against it with find_package and with pkg-config,
# and run.
src="$1"
build="$2"
. "$src/tests/install/support.sh"

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -D CPACK_COMPONENTS_ALL=kivo_dev >"$work/cpack.log" 2>&1 ||
  fail "cpack failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$work/pkg/libkivo-dev_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no libkivo-dev_${version}_${arch}.deb: $(ls "$work/pkg")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = libkivo-dev ] || fail "the package is named $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "the package is for $(field Architecture)"
# The development packages of everything the static library links.
depends=$(field Depends)
for dep in libsdl2-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libvorbisidec-dev libfreetype-dev libfontconfig-dev \
           libopenmpt-dev libmpg123-dev libunwind-dev libdw-dev; do
  grep -qE "(^|, |\| )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# apt accepts it as a local package whose dependencies this machine satisfies.
if command -v apt-get >/dev/null; then
  apt-get install -s "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst libkivo-dev ' "$work/apt.log" ||
    fail "apt would not install the package"
fi

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
usr="$root/usr"
for f in include/kivo/kivo.h include/kivo/app/KivoAppBase.h lib/libkivo.a lib/cmake/Kivo/KivoConfig.cmake \
         lib/cmake/Kivo/KivoTargets.cmake lib/cmake/Kivo/KivoDependencies.cmake lib/pkgconfig/kivo.pc \
         share/doc/libkivo-dev/README.md share/doc/libkivo-dev/getting-started.md \
         share/doc/libkivo-dev/examples/hello/main.cpp share/doc/libkivo-dev/examples/hello/CMakeLists.txt \
         share/doc/libkivo-dev/examples/loader/main.cpp; do
  [ -f "$usr/$f" ] || fail "$f is not in the package"
done
# The framework alone: no game, no internal headers, no debug information.
[ -z "$(find "$root" -name quolt -o -name 'cached_*' -o -path '*/kivo/platform/Mixer.h')" ] ||
  fail "the package holds more than the framework"
has_debug_info "$usr/lib/libkivo.a" && fail "the packaged libkivo.a carries debug information"

# The examples as the package ships them, against the package alone.
build_example_cmake "$usr/share/doc/libkivo-dev/examples/hello" "$usr" "$work/hello"
grep -q "$usr/lib/cmake/Kivo" "$work/hello/CMakeCache.txt" || fail "hello did not find the packaged Kivo"
run_hello "$work/hello/hello"
build_hello_pkgconfig "$usr/lib/pkgconfig" "$work/pc/hello_pc"
run_hello "$work/pc/hello_pc"
echo "PASS: $(basename "$deb"), $(( $(stat -c %s "$deb") / 1024 )) KiB"
