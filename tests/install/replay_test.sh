#!/usr/bin/env bash
# kivo_add_replay_test as a game developer meets it: from the installed CMake
# package, a small game records a run with a state checksum at every update
# (headless, ended by SIGTERM, which the demo keeps as the window's close);
# the registered ctest replays it and passes; with one checksum of the demo
# changed the same test fails, naming the update.
set -u
src="$1"
build="$2"
work=$(mktemp -d)
app_pid=""
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component kivo_dev >"$work/install.log" 2>&1 || fail "cmake --install failed"
[ -f "$prefix/lib/cmake/Kivo/KivoReplayTest.cmake" ] || fail "KivoReplayTest.cmake was not installed"

game="$work/game"
mkdir -p "$game/tests"
cat >"$game/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ticker CXX)
find_package(Kivo REQUIRED)
enable_testing()
add_executable(ticker main.cpp)
target_link_libraries(ticker PRIVATE Kivo::kivo)
kivo_add_replay_test(ticker_run tests/run.dmo)
CMAKE
cat >"$game/main.cpp" <<'CPP'
#include <kivo/kivo.h>

// Counts its updates and takes a random number in each: both are state.
class Ticker : public Kivo::Widget {
public:
    void Update() override { mSum += static_cast<int>(Kivo::Random() % 7) + 1; }
    int mSum = 0;
};

class TickerApp : public Kivo::KivoAppBase {
public:
    TickerApp() { mTitle = "Ticker"; mRegistryKey = "KivoTest\\Ticker"; mNoSound = true; }
    void Initialize() override
    {
        KivoAppBase::Initialize();
        mTicker.Resize(0, 0, mWidth, mHeight);
        mWidgetManager->AddWidget(&mTicker);
    }
    ~TickerApp() override { mWidgetManager->RemoveWidget(&mTicker); }
    void AddReplayState(Kivo::Buffer& state) override { state.PutInt32(mTicker.mSum); }
    Ticker mTicker;
};

int main(int argc, char** argv) { return Kivo::RunApp<TickerApp>(argc, argv); }
CPP
touch "$game/tests/run.dmo" # made below, by the game itself
cmake -S "$game" -B "$game/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  fail "the game does not configure against the package"
cmake --build "$game/build" -j2 >"$work/build.log" 2>&1 || fail "the game does not build"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
demo="$game/tests/run.dmo"
rm -f "$demo"
"$game/build/ticker" -record -checksum=1 "-demofile=$demo" >"$work/record.log" 2>&1 & app_pid=$!
sleep 1.5
kill -TERM "$app_pid"
wait "$app_pid"; rc=$?; app_pid=""
[ "$rc" -eq 0 ] || fail "recording run exit status $rc"
[ -s "$demo" ] || fail "no demo recorded"

(cd "$game/build" && ctest -V >"$work/ctest.log" 2>&1) || fail "the replay test fails on its own recording"
grep -q "Replay verified: [1-9][0-9]* state checksums match (every 1 updates)" "$work/ctest.log" ||
  fail "the replay test did not check the checksums"

# The third checksum (update 3) changed: the test fails there.
at=$((4 + 4 + 4 + 2 + $(od -An -tu2 -j 12 -N2 "$demo" | tr -d ' ') + 8 + 12 + 8))
printf '\x00\x00\x00\x00' | dd of="$demo" bs=1 seek="$at" conv=notrunc status=none
(cd "$game/build" && ctest --output-on-failure >"$work/ctest_changed.log" 2>&1) && fail "the replay test passes with a changed checksum"
grep -q "Replay differs from the recording at update 3: state checksum 00000000 recorded" "$work/ctest_changed.log" ||
  fail "the failure does not name update 3: $(grep -i replay "$work/ctest_changed.log")"
echo "install_replay_test: ok"
