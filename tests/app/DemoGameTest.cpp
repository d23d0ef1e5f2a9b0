#include "support/AppAccess.h"
#include "app/DemoTestSupport.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "resources/Common.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Kivo;
using namespace KivoTest;

namespace {

// The game without its data files: the framework starts as the game does and
// shows the title screen; the board needs no images to play. After every
// update it notes the board, the balls, the moves and the score.
class RecordedGame : public KivoTest::Exposed<Quolt::GameApp> {
public:
    explicit RecordedGame(FakeClock* clock)
    {
        SetClock(clock);
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "KivoDemoTest\\Game";
    }
    ~RecordedGame() override { WaitForLoadingThread(); } // before this object's part is gone
    bool ChooseWorkingDirectory(const std::string&) override { return true; }
    void Initialize() override
    {
        KivoAppBase::Initialize();
        ShowTitleScreen();
    }
    void LoadInBackground() override {}
    void RunOneUpdate() override
    {
        KivoAppBase::RunOneUpdate();
        if (!mBoard) {
            mStates.push_back(FormatString("%d title", mUpdateCount));
            return;
        }
        uint32_t cells = 2166136261u;
        for (int c : mBoard->mCells)
            cells = (cells ^ static_cast<uint32_t>(c)) * 16777619u;
        std::string state = FormatString("%d level=%d state=%d score=%d moves=%d cells=%08x balls=%zu", mUpdateCount,
                                         mBoard->mLevel, mBoard->mState, mBoard->mScore, Quolt::gMoves, cells,
                                         mBoard->mBalls.size());
        for (const auto& b : mBoard->mBalls)
            state += FormatString(" %d,%d,%g,%g", b.col, b.row, b.offsetX, b.offsetY);
        mStates.push_back(state);
        mBest = std::max(mBest, mBoard->mScore);
        mFewestBalls = std::min(mFewestBalls, mBoard->mBalls.size());
    }

    std::vector<std::string> mStates;
    int mBest = 0;
    size_t mFewestBalls = 1000;
};

// Screen position of the middle of a board cell.
int CellCentre(int index)
{
    return Quolt::Board::kGridOrigin + index * Quolt::Board::kCellSize + Quolt::Board::kCellSize / 2;
}

TEST(DemoGame, RecordedGamePlaysBackWithTheSameBoardBallsMovesAndScore)
{
    const std::string demo = "game.dmo";
    std::vector<ScriptedMessage> script = {
        {5, MouseMessage(WM_MOUSEMOVE, 400, 300)},
        {5, MouseMessage(WM_LBUTTONDOWN, 400, 300)}, // the title screen starts the game
        {6, MouseMessage(WM_LBUTTONUP, 400, 300)},
    };
    // A player clicking arrows all over the board, turning them both ways
    // and with the wheel, for forty seconds.
    std::mt19937 player(99);
    for (int update = 40; update < 4000; update += 20 + static_cast<int>(player() % 40)) {
        int x = CellCentre(static_cast<int>(player() % 18)) + static_cast<int>(player() % 9) - 4;
        int y = CellCentre(static_cast<int>(player() % 18)) + static_cast<int>(player() % 9) - 4;
        script.push_back({update, MouseMessage(WM_MOUSEMOVE, x, y)});
        switch (player() % 3) {
        case 0:
            script.push_back({update, MouseMessage(WM_LBUTTONDOWN, x, y)});
            script.push_back({update + 1, MouseMessage(WM_LBUTTONUP, x, y)});
            break;
        case 1:
            script.push_back({update, MouseMessage(WM_RBUTTONDOWN, x, y)});
            script.push_back({update + 1, MouseMessage(WM_RBUTTONUP, x, y)});
            break;
        default:
            script.push_back({update, WheelMessage(player() % 2 ? 1 : -1)});
            break;
        }
    }
    script.push_back({4100, Message(WM_CLOSE)});

    std::vector<std::string> recorded;
    {
        FakeClock clock;
        RecordedGame game(&clock);
        game.mRecording = true;
        game.mDemoFileName = demo;
        game.Initialize();
        game.StartLoadingThread();
        while (!game.mLoadingDone)
            SleepMs(1);
        RunScript(game, clock, script);
        ASSERT_TRUE(game.mShutdown);
        recorded = game.mStates;
        // The session is a real game: arrows turned, balls left, points scored.
        EXPECT_GT(Quolt::gMoves, 20);
        EXPECT_GT(game.mBest, 0);
        EXPECT_LT(game.mFewestBalls, 10u);
    }

    FakeClock clock;
    clock.mNow = 31337;
    RecordedGame game(&clock);
    game.mPlaying = true;
    game.mDemoFileName = demo;
    game.Initialize();
    game.StartLoadingThread();
    Send(game, Message(WM_CHAR, '0')); // at full speed to the end
    for (int step = 0; step < 200000 && !game.mShutdown; ++step) {
        // Where the recording had finished loading, the replay waits for its
        // own loading thread; so does this loop.
        while (game.mDemoLoadingDone && !game.mLoadingDone)
            SleepMs(1);
        LoopStep(game, clock);
    }
    ASSERT_TRUE(game.mShutdown);

    ASSERT_EQ(game.mStates.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(game.mStates[i], recorded[i]) << "update " << i + 1;
    RemoveFile(demo);
}

// The same with pauses (P, and the window losing its focus), the options
// opened from the pause veil with the music slider dragged and mute ticked,
// and Escape answered with No: all of it comes through the recorded input, so
// the replay is exact, and nothing on the board moves while it is paused or
// asks.
TEST(DemoGame, GameWithPausesAndDialogsPlaysBackExactly)
{
    const std::string demo = "game_paused.dmo";
    auto key = [](int atUpdate, int vk) {
        return std::vector<ScriptedMessage>{{atUpdate, Message(WM_KEYDOWN, vk)}, {atUpdate + 1, Message(WM_KEYUP, vk)}};
    };
    auto click = [](int atUpdate, int x, int y) {
        return std::vector<ScriptedMessage>{{atUpdate, MouseMessage(WM_MOUSEMOVE, x, y)},
                                            {atUpdate, MouseMessage(WM_LBUTTONDOWN, x, y)},
                                            {atUpdate + 1, MouseMessage(WM_LBUTTONUP, x, y)}};
    };
    std::vector<std::vector<ScriptedMessage>> parts = {
        click(5, 400, 300), // the title screen starts the game
        key(600, 'P'),
        click(650, CellCentre(3), CellCentre(3)),   // paused: turns nothing
        click(720, 300, 421),                        // the veil's Options button
        {{760, MouseMessage(WM_MOUSEMOVE, 400, 224)}, {760, MouseMessage(WM_LBUTTONDOWN, 400, 224)},
         {770, MouseMessage(WM_MOUSEMOVE, 450, 224)}, {780, MouseMessage(WM_LBUTTONUP, 450, 224)}},
        click(800, 240, 301),                        // Mute
        key(820, VK_ESCAPE),                         // closes the options
        key(850, 'P'),
        key(1000, 'P'),
        key(1100, 'P'),
        key(1200, VK_ESCAPE),                        // Leave this game?
        click(1260, 465, 320),                       // No
        {{1400, Message(WM_ACTIVATEAPP, 0)}, {1450, Message(WM_ACTIVATEAPP, 1)}}, // away: paused
        key(1500, 'P'),
    };
    std::mt19937 player(7);
    for (int update = 40; update < 2500; update += 20 + static_cast<int>(player() % 40)) {
        if ((update > 590 && update < 870) || (update > 990 && update < 1110) || (update > 1190 && update < 1270) ||
            (update > 1390 && update < 1510))
            continue; // leave the keys and dialogs their moments
        int x = CellCentre(static_cast<int>(player() % 18));
        int y = CellCentre(static_cast<int>(player() % 18));
        parts.push_back(click(update, x, y));
    }
    parts.push_back({{2600, Message(WM_CLOSE)}});
    std::vector<ScriptedMessage> script;
    for (const auto& part : parts)
        script.insert(script.end(), part.begin(), part.end());
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptedMessage& a, const ScriptedMessage& b) { return a.atUpdate < b.atUpdate; });

    // The board without the update number in front.
    auto boardAt = [](const std::vector<std::string>& states, int update) {
        const std::string& s = states.at(update - 1);
        return s.substr(s.find(' '));
    };
    // Settings of its own, starting from the defaults: the options change them.
    const std::string settingsKey = "KivoDemoTest\\Paused";
    RemoveFile(SettingsStore::FileForKey(settingsKey));
    std::vector<std::string> recorded;
    {
        FakeClock clock;
        RecordedGame game(&clock);
        game.mRegistryKey = settingsKey;
        game.mRecording = true;
        game.mDemoFileName = demo;
        game.Initialize();
        game.StartLoadingThread();
        while (!game.mLoadingDone)
            SleepMs(1);
        RunScript(game, clock, script);
        ASSERT_TRUE(game.mShutdown);
        recorded = game.mStates;
        EXPECT_NE(game.mMusicVolume, 0.85); // the slider did move
        EXPECT_TRUE(game.IsMuted());
    }
    ASSERT_GT(recorded.size(), 2500u);
    EXPECT_EQ(boardAt(recorded, 610), boardAt(recorded, 845)); // paused, options open
    EXPECT_EQ(boardAt(recorded, 1010), boardAt(recorded, 1095));
    EXPECT_EQ(boardAt(recorded, 1210), boardAt(recorded, 1255)); // asking
    EXPECT_EQ(boardAt(recorded, 1405), boardAt(recorded, 1495)); // the window was away
    EXPECT_NE(boardAt(recorded, 860), boardAt(recorded, 990));   // going on between

    FakeClock clock;
    RecordedGame game(&clock);
    game.mRegistryKey = settingsKey;
    game.mPlaying = true;
    game.mDemoFileName = demo;
    game.Initialize();
    game.StartLoadingThread();
    Send(game, Message(WM_CHAR, '0'));
    for (int step = 0; step < 200000 && !game.mShutdown; ++step) {
        while (game.mDemoLoadingDone && !game.mLoadingDone)
            SleepMs(1);
        LoopStep(game, clock);
    }
    ASSERT_TRUE(game.mShutdown);
    ASSERT_EQ(game.mStates.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(game.mStates[i], recorded[i]) << "update " << i + 1;
    RemoveFile(demo);
    RemoveFile(SettingsStore::FileForKey(settingsKey));
}

TEST(DemoGame, FastPlayRunsTheDemoToItsEndUnaskedAndQuits)
{
    // A session that ends without a close: the replay must stop by itself
    // at the recording's last update.
    const std::string demo = TestFileName(".dmo");
    std::vector<ScriptedMessage> script = {
        {5, MouseMessage(WM_MOUSEMOVE, 400, 300)},
        {5, MouseMessage(WM_LBUTTONDOWN, 400, 300)},
        {6, MouseMessage(WM_LBUTTONUP, 400, 300)},
    };
    for (int i = 0; i < 30; ++i) {
        int x = CellCentre(i % 18), y = CellCentre((i * 7) % 18);
        script.push_back({40 + i * 37, MouseMessage(WM_MOUSEMOVE, x, y)});
        script.push_back({40 + i * 37, MouseMessage(i % 2 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, x, y)});
        script.push_back({41 + i * 37, MouseMessage(i % 2 ? WM_LBUTTONUP : WM_RBUTTONUP, x, y)});
    }
    script.push_back({1500, MouseMessage(WM_MOUSEMOVE, 10, 10)});

    std::vector<std::string> recorded;
    int length = 0;
    {
        FakeClock clock;
        RecordedGame game(&clock);
        game.mRecording = true;
        game.mDemoFileName = demo;
        game.Initialize();
        game.StartLoadingThread();
        while (!game.mLoadingDone)
            SleepMs(1);
        RunScript(game, clock, script);
        ASSERT_FALSE(game.mShutdown);
        game.Shutdown();
        recorded = game.mStates;
        length = game.mUpdateCount;
    }
    ASSERT_GE(length, 1500);

    FakeClock clock;
    RecordedGame game(&clock);
    game.HandleCommandLineOption("-fastplay", "");
    game.HandleCommandLineOption("-demofile", demo);
    EXPECT_TRUE(game.mPlaying);
    EXPECT_FALSE(game.mRecording);
    game.Initialize();
    game.StartLoadingThread();
    EXPECT_EQ(game.mDemoLength, length);
    const uint32_t startTime = clock.mNow;
    int steps = 0;
    // No key is pressed: the option alone runs the demo at full speed.
    for (; steps < 200000 && !game.mShutdown; ++steps) {
        while (game.mDemoLoadingDone && !game.mLoadingDone)
            SleepMs(1);
        LoopStep(game, clock);
    }
    ASSERT_TRUE(game.mShutdown);
    EXPECT_EQ(game.mUpdateCount, length);
    // Far fewer loop steps than updates at the normal pace would take.
    EXPECT_LT(clock.mNow - startTime, static_cast<uint32_t>(length) * 10 / 4);
    ASSERT_EQ(game.mStates.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(game.mStates[i], recorded[i]) << "update " << i + 1;
    RemoveFile(demo);
}

} // namespace
