// Replay speed of -fastplay: records a game of 100,000 updates (1000 s of
// play, an arrow clicked every few updates) headless on a stepped clock, then
// plays it back with -fastplay and reports updates per second; the same with
// a state checksum kept at every update and checked with -verify.
// Run: build/bin/bench_replay (see docs/performance.md).
#include "support/AppAccess.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "platform/Clock.h"
#include "platform/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace Kivo;

namespace {

// Recording stops when the update count reaches this or the game shuts down. At the 10 ms per
// update the header implies, it is 1000 s of play.
const int kUpdates = 100000;

// Ticks returns mNow unchanged, so time moves only through Sleep or the one-millisecond bump in
// BenchGame::Step. Recording and playback therefore never depend on wall time.
class SteppedClock : public Clock {
public:
    uint32_t Ticks() override { return mNow; }
    void Sleep(uint32_t ms) override { mNow += ms; }
    uint32_t mNow = 100000;
};

class BenchGame : public KivoTest::Exposed<Quolt::GameApp> {
public:
    // These settings are set before the caller runs Initialize, so the game starts with the
    // stepped clock, no sound and its own registry key.
    explicit BenchGame(SteppedClock* clock)
    {
        SetClock(clock);
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "KivoBench\\Replay";
    }
    ~BenchGame() override { WaitForLoadingThread(); }

    // Packs the point with MakePointParam and hands the message straight to HandleWindowMessage,
    // the same entry point window events use.
    void Send(uint32_t message, int x, int y)
    {
        WindowMessage m;
        m.window = mWindow;
        m.message = message;
        m.lParam = MakePointParam(x, y);
        HandleWindowMessage(m);
    }
    // Demo events and deferred input are handled before the main-loop step, and a shut-down game
    // is not stepped. If StepMainLoop did not sleep, the clock is moved by 1 ms so time still
    // advances on every update.
    void Step(SteppedClock& clock)
    {
        ProcessDemo();
        ProcessDeferredInput();
        if (mShutdown)
            return;
        const uint32_t before = clock.mNow;
        StepMainLoop(true);
        if (clock.mNow == before)
            clock.mNow += 1;
    }
};

// Pixel centre of a grid cell. Index 0 gives kGridOrigin + kCellSize / 2, and each further index
// adds one kCellSize.
int CellCentre(int index)
{
    return Quolt::Board::kGridOrigin + index * Quolt::Board::kCellSize + Quolt::Board::kCellSize / 2;
}

std::string gScratch; // the program changes its directory: files go here by full path

// The recorded game; with `checksums`, a state checksum after every update.
std::string DemoFile(bool checksums)
{
    const std::string name = gScratch + (checksums ? "/bench_replay_checked.dmo" : "/bench_replay.dmo");
    // One flag per mode, so each file is recorded at most once per process. The flag is set before
    // recording, so later calls return the name even if recording ended early.
    static bool recorded[2] = {};
    if (recorded[checksums])
        return name;
    recorded[checksums] = true;
    SteppedClock clock;
    BenchGame game(&clock);
    game.mRecording = true;
    game.mDemoFileName = name;
    // Interval 1 writes a checksum after every update; 0 writes none.
    game.mDemoChecksumInterval = checksums ? 1 : 0;
    game.Initialize();
    game.StartLoadingThread();
    // Input is sent only after loading has finished.
    while (!game.mLoadingDone)
        SleepMs(1);
    // The fixed seed replays the same clicks on every run.
    std::mt19937 player(5);
    int next = 5;
    bool started = false;
    while (game.mUpdateCount < kUpdates && !game.mShutdown) {
        if (game.mUpdateCount >= next) {
            if (!started) {
                game.Send(WM_LBUTTONDOWN, 400, 300); // the title screen starts the game
                game.Send(WM_LBUTTONUP, 400, 300);
                started = true;
            } else {
                // A random cell of an 18 by 18 range, then a move, a left or right press, and both
                // releases.
                const int x = CellCentre(static_cast<int>(player() % 18));
                const int y = CellCentre(static_cast<int>(player() % 18));
                game.Send(WM_MOUSEMOVE, x, y);
                game.Send(player() % 2 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, x, y);
                game.Send(WM_LBUTTONUP, x, y);
                game.Send(WM_RBUTTONUP, x, y);
            }
            // The next input comes 10 to 49 updates later.
            next = game.mUpdateCount + 10 + static_cast<int>(player() % 40);
        }
        game.Step(clock);
    }
    game.Shutdown();
    return name;
}

void FastPlay(benchmark::State& state, bool verify)
{
    const std::string demo = DemoFile(verify);
    int updates = 0;
    for (auto _ : state) {
        SteppedClock clock;
        BenchGame game(&clock);
        // Options go through the same handler as the command line.
        game.HandleCommandLineOption("-fastplay", "");
        if (verify)
            game.HandleCommandLineOption("-verify", "");
        game.mDemoFileName = demo;
        game.Initialize();
        game.StartLoadingThread();
        // The clock starts after Initialize and the thread start, so only playback and loading
        // waits are timed.
        const auto start = std::chrono::steady_clock::now();
        while (!game.mShutdown) {
            // Once the demo is read, stepping waits for the rest of loading; that wait counts in
            // the measured time.
            while (game.mDemoLoadingDone && !game.mLoadingDone)
                SleepMs(1);
            game.Step(clock);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        updates = game.mUpdateCount;
    }
    state.counters["updates"] = updates;
    // kIsRate divides by the total measured time. For example, 100,000 updates over 3 iterations
    // taking 1.5 s in all gives 200,000 per second.
    state.counters["updates_per_second"] =
        benchmark::Counter(static_cast<double>(updates) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    // Headless unless a display is asked for; files go to a scratch folder.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // mkdtemp fills in the X's; without a folder the program exits with 1.
    char scratch[] = "/tmp/kivo-replay-XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    gScratch = scratch;
    // The program's data, config and cache files go under the scratch folder.
    setenv("XDG_DATA_HOME", scratch, 1);
    setenv("XDG_CONFIG_HOME", scratch, 1);
    setenv("XDG_CACHE_HOME", scratch, 1);
    // Manual time makes each iteration report only the span timed in FastPlay.
    benchmark::RegisterBenchmark("Replay/FastPlay100000", FastPlay, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Replay/FastPlayVerifyEveryUpdate100000", FastPlay, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Removal errors are ignored.
    std::filesystem::remove_all(gScratch, ignored);
    return 0;
}
