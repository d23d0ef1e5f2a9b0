#!/usr/bin/env bash
# Kivo inside another project through add_subdirectory: only the library is
# configured, only <kivo/...> reaches the project's code (Kivo's internal
# headers neither resolve for it nor shadow the project's own app/Window.h,
# app/DemoFile.h or sound/SoundFiles.h), and Kivo is compiled optimised
# although the project gives no build type. Configuring and compiling the
# project's own code is enough to show all this, which keeps the test quick.
src="$1"
. "$src/tests/install/support.sh"

project="$work/project"
mkdir -p "$project/src" "$project/ui/app" "$project/ui/sound"
# The project's own headers, with the names of Kivo internals. They sit in a
# library of the project linked after Kivo, the order in which a folder Kivo
# leaked onto the include path would be searched first.
for h in app/Window.h app/DemoFile.h sound/SoundFiles.h; do
  macro=$(tr 'a-z/.' 'A-Z__' <<<"$h")
  printf '#pragma once\n#define GAME_OWN_%s 1\n' "$macro" >"$project/ui/$h"
done
cat >"$project/src/main.cpp" <<'CPP'
#include <kivo/kivo.h>
#include "app/Window.h"
#include "app/DemoFile.h"
#include "sound/SoundFiles.h"
static_assert(GAME_OWN_APP_WINDOW_H && GAME_OWN_APP_DEMOFILE_H && GAME_OWN_SOUND_SOUNDFILES_H, "the game's own headers");
int main() { return 0; }
CPP
printf '#include "platform/Mixer.h"\n' >"$project/src/internal.cpp"
cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(subdir_user CXX)
add_subdirectory("$src" kivo)
add_library(ui INTERFACE)
target_include_directories(ui INTERFACE ui)
add_executable(game src/main.cpp)
target_link_libraries(game PRIVATE Kivo::kivo ui)
add_executable(internal src/internal.cpp)
target_link_libraries(internal PRIVATE Kivo::kivo)
CMAKE
build="$work/build"
cmake -S "$project" -B "$build" >"$work/configure.log" 2>&1 || fail "add_subdirectory does not configure"

# The library alone, and the project's build type left as it gave it.
for option in KIVO_BUILD_GAME KIVO_BUILD_TESTS KIVO_BUILD_TOOLS KIVO_BUILD_BENCHMARKS KIVO_INSTALL; do
  grep -q "^$option:BOOL=OFF" "$build/CMakeCache.txt" || fail "add_subdirectory does not leave out $option by default"
done
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$build/CMakeCache.txt" || fail "the project's build type was changed"
targets=$(cmake --build "$build" --target help)
grep -qw kivo <<<"$targets" || fail "add_subdirectory gives no kivo target"
grep -qwE 'quolt|assetgen|test_app' <<<"$targets" && fail "add_subdirectory builds more than the library: $targets"

# Kivo's own units are compiled optimised; the project's are left alone.
kivo_flags=$(cat "$build/kivo/CMakeFiles/kivo.dir/flags.make")
grep -q -- '-O2' <<<"$kivo_flags" || fail "Kivo is compiled unoptimised under a project without a build type: $(grep CXX_FLAGS <<<"$kivo_flags")"
grep -q -- '-DNDEBUG' <<<"$kivo_flags" || fail "Kivo keeps its debug checks under a project without a build type"
grep -q -- '-O2' "$build/CMakeFiles/game.dir/flags.make" && fail "the project's own code was made optimised"

# Compile the project's units with exactly the flags the build gives them.
cmake --build "$build" --target kivo_headers >>"$work/configure.log" 2>&1 || fail "the headers are not staged"
compile() {
  local target=$1 file=$2 flags
  flags=$(sed -n 's/^CXX_INCLUDES = //p; s/^CXX_DEFINES = //p; s/^CXX_FLAGS = //p' "$build/CMakeFiles/$target.dir/flags.make" | tr '\n' ' ')
  (cd "$build" && eval g++ -fsyntax-only $flags "$file")
}
includes=$(sed -n 's/^CXX_INCLUDES = //p' "$build/CMakeFiles/game.dir/flags.make")
grep -qF -- "-I$src " <<<"$includes " && fail "Kivo's source folder is on the project's include path: $includes"
grep -qE 'SDL2|freetype2|libpng' <<<"$includes" && fail "Kivo's dependencies' folders reach the project: $includes"
compile game "$project/src/main.cpp" 2>"$work/game.log" || fail "the project's own headers lose to Kivo's"
compile internal "$project/src/internal.cpp" 2>"$work/internal.err" && fail "Kivo's internal platform/Mixer.h resolves for the project"
grep -q 'platform/Mixer.h' "$work/internal.err" || fail "unexpected error: $(cat "$work/internal.err")"
echo "PASS"
