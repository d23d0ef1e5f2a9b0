#!/usr/bin/env bash
# Each optional part left out in turn (MP3, tracker modules, crash symbols):
# the library still builds, its CMake package and kivo.pc say what it was
# built with and ask for fewer dependencies, a program links with what
# kivo.pc gives, and a file that needs the missing part fails to load with one
# line on stderr naming the file and the option. One build folder serves every
# case: switching an option rebuilds only the units it swaps.
src="$1"
. "$src/tests/install/support.sh"

copy_tree "$work/kivo"
lib="$work/kivo/build"
prefix="$work/prefix"
probe_src="$src/tests/install/fixtures/optional_parts_probe.cpp"
# option, its pkg-config modules, the calls into them, their CMake targets
for part in "MP3 libmpg123 mpg123_ MPG123" "TRACKER libopenmpt openmpt_ OPENMPT" \
            "CRASH_SYMBOLS libunwind|libdw _U.*_step|dwfl_ UNWIND|DW"; do
  read -r option modules symbols cmake_targets <<<"$part"
  log="$work/$option.log"
  flags=(-DKIVO_WITH_MP3=ON -DKIVO_WITH_TRACKER=ON -DKIVO_WITH_CRASH_SYMBOLS=ON -DKIVO_WITH_$option=OFF)
  cmake -S "$work/kivo" -B "$lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_BUILD_GAME=OFF -DKIVO_BUILD_TOOLS=OFF \
    -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCHMARKS=OFF "${flags[@]}" >"$log" 2>&1 || fail "configuring without $option failed"
  cmake --build "$lib" -j"$jobs" --target kivo >>"$log" 2>&1 || fail "the library does not build without $option"
  rm -rf "$prefix"
  cmake --install "$lib" --prefix "$prefix" >>"$log" 2>&1 || fail "installing without $option failed"

  # What the package and kivo.pc say.
  config="$prefix/lib/cmake/Kivo/KivoConfig.cmake"
  grep -q "set(KIVO_WITH_$option OFF)" "$config" || fail "KivoConfig.cmake does not say KIVO_WITH_$option is off"
  lower=$(tr 'A-Z' 'a-z' <<<"$option")
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  [ "$(pkg-config --variable=with_$lower kivo)" = OFF ] || fail "kivo.pc does not say with_$lower=OFF"
  requires=$(pkg-config --print-requires kivo | tr '\n' ' ')
  grep -qE "$modules" <<<"$requires" && fail "kivo.pc still requires $modules without $option: $requires"
  grep -qw sdl2 <<<"$requires" || fail "kivo.pc lost its other requirements: $requires"
  targets=$(cat "$prefix"/lib/cmake/Kivo/KivoTargets*.cmake)
  grep -qE "PkgConfig::($cmake_targets)\b" <<<"$targets" &&
    fail "the CMake package still links $modules without $option"
  nm -u "$prefix/lib/libkivo.a" 2>/dev/null | grep -qE " ($symbols)" && fail "libkivo.a still calls into $modules without $option"

  # A program that links what kivo.pc gives, and meets the missing part.
  g++ -std=c++20 -O0 -o "$work/probe" "$probe_src" -I"$src" -I"$src/tests" -DKIVO_SOUND_TEST_DATA='""' \
    $(pkg-config --cflags --libs kivo) >>"$log" 2>&1 || fail "a program does not link with kivo.pc's flags without $option"
  mkdir -p "$work/files"
  "$work/probe" "$work/files" >"$work/probe.out" 2>"$work/probe.err" || fail "the probe failed without $option"
  case $option in
    MP3) file="$work/files/tiny.mp3"; kind=mp3 ;;
    TRACKER) file="$work/files/tiny.mod"; kind=module ;;
    CRASH_SYMBOLS) file="/proc/self/exe"; kind="" ;;
  esac
  [ -z "$kind" ] || grep -qx "$kind failed" "$work/probe.out" || fail "$kind loaded without $option: $(cat "$work/probe.out")"
  # The parts that are in still work; a WAV is never taken for a missing part.
  for other in "mp3 MP3" "module TRACKER"; do
    read -r k o <<<"$other"
    [ "$o" = "$option" ] || grep -qx "$k loaded" "$work/probe.out" || fail "$k did not load with KIVO_WITH_$o on: $(cat "$work/probe.out" "$work/probe.err")"
  done
  grep -qx "wav loaded" "$work/probe.out" || fail "a WAV did not load without $option"
  lines=$(grep -c "KIVO_WITH_" "$work/probe.err")
  [ "$lines" -eq 1 ] || fail "expected one line naming the option without $option, got $lines: $(cat "$work/probe.err")"
  grep -qF "$file" "$work/probe.err" || fail "the message does not name $file: $(cat "$work/probe.err")"
  grep -qF -- "-DKIVO_WITH_$option=OFF" "$work/probe.err" || fail "the message does not name KIVO_WITH_$option: $(cat "$work/probe.err")"
  echo "without $option: $(cat "$work/probe.err")"
done
echo "PASS"
