#include "app/DemoTestSupport.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "graphics/DDImage.h"
#include "graphics/DDSurface.h"
#include "platform/Clock.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Kivo;
using namespace KivoTest;

namespace {

// The real game with its data (made by our asset generator), headless, on
// the fake clock.
class PlayedGame : public Quolt::GameApp {
public:
    explicit PlayedGame(FakeClock* clock)
    {
        SetClock(clock);
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "KivoPartialRedrawTest\\Game";
    }
    ~PlayedGame() override { WaitForLoadingThread(); }
};

// The rows of the screen surface, without the padding at their ends.
void ScreenBytes(KivoAppBase& app, std::vector<uint8_t>& bytes)
{
    auto* image = dynamic_cast<DDImage*>(app.mWidgetManager->mScreenImage);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->mSurface, nullptr);
    const DDSurface& s = *image->mSurface;
    const size_t row = static_cast<size_t>(s.mWidth) * static_cast<size_t>(s.mBitsPerPixel / 8);
    bytes.resize(row * static_cast<size_t>(s.mHeight));
    for (int y = 0; y < s.mHeight; ++y)
        std::memcpy(bytes.data() + row * static_cast<size_t>(y), s.Row(y), row);
}

// Plays thousands of updates with random clicks, turns and level starts;
// after every drawn frame the screen must equal a full redraw of the same
// state, and most frames must have been partial.
TEST(PartialRedraw, EveryFrameEqualsAFullRedraw)
{
    FakeClock clock;
    PlayedGame game(&clock);
    game.Initialize();
    ASSERT_FALSE(game.mShutdown);
    ASSERT_NE(game.mWidgetManager->mScreenImage, nullptr);
    game.StartLoadingThread();
    while (!game.mLoadingDone)
        SleepMs(1);

    std::vector<ScriptedMessage> script = {
        {5, MouseMessage(WM_MOUSEMOVE, 400, 300)},
        {5, MouseMessage(WM_LBUTTONDOWN, 400, 300)}, // the title screen starts the game
        {6, MouseMessage(WM_LBUTTONUP, 400, 300)},
    };
    std::mt19937 player(2024);
    for (int update = 20; update < 4000; update += 1 + static_cast<int>(player() % 12)) {
        // Mostly on cells, sometimes on the grid lines and beside the grid.
        int x = static_cast<int>(player() % 640);
        int y = static_cast<int>(player() % 600);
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

    int frames = 0;
    int partialFrames = 0;
    int levels = 0;
    int lastDrawCount = game.mDrawCount;
    std::vector<uint8_t> shown, full;
    auto check = [&] {
        if (game.mDrawCount == lastDrawCount)
            return;
        lastDrawCount = game.mDrawCount;
        if (!game.mBoard)
            return;
        levels = std::max(levels, game.mBoard->mLevel);
        ++frames;
        long area = 0;
        for (const Rect& r : game.mWidgetManager->mDrawnRects)
            area += static_cast<long>(r.mWidth) * r.mHeight;
        if (area < 800L * 600 / 4)
            ++partialFrames;
        ScreenBytes(game, shown);
        game.mWidgetManager->MarkAllDirty();
        game.mWidgetManager->DrawScreen();
        ScreenBytes(game, full);
        ASSERT_EQ(shown.size(), full.size());
        if (shown != full) {
            size_t i = 0;
            while (shown[i] == full[i])
                ++i;
            const size_t row = full.size() / 600;
            FAIL() << "frame " << frames << " at update " << game.mUpdateCount << " differs at x byte " << i % row
                   << ", y " << i / row;
        }
    };
    RunScript(game, clock, script, check);
    check();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(game.mBoard, nullptr);

    EXPECT_GT(frames, 2000);
    EXPECT_GT(partialFrames, frames * 3 / 4);
    EXPECT_GT(Quolt::gMoves + levels, 20); // the clicks really played
}

} // namespace
