/*
 * Checks that the game's partial redraw leaves the screen byte for byte equal to a full redraw of
 * the same state. PlayedGame is the real game with its data, headless and driven by the fake
 * clock. ScreenBytes copies the screen surface row by row, and ExpectFullRedrawEqual compares that
 * copy with a forced full redraw and reports the box of differing pixels. Each test initializes
 * the game, starts the loading thread and waits for loading to finish before sending any input,
 * then checks every drawn frame while stepping the main loop.
 */
#include "support/AppAccess.h"
#include "app/DemoTestSupport.h"
#include "game/Board.h"
#include "game/GameApp.h"
#include "game/OptionsDialog.h"
#include "game/PauseVeil.h"
#include "game/TitleScreen.h"
#include "widgets/ButtonWidget.h"
#include "widgets/SliderWidget.h"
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
class PlayedGame : public KivoTest::Exposed<Quolt::GameApp> {
public:
    explicit PlayedGame(FakeClock* clock)
    {
        SetClock(clock);
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mRegistryKey = "KivoPartialRedrawTest\\Game";
    }
    // The tests start the loading thread, so the destructor waits for it before the game is taken
    // apart.
    ~PlayedGame() override { WaitForLoadingThread(); }
};

// The rows of the screen surface, without the padding at their ends.
void ScreenBytes(KivoAppBase& app, std::vector<uint8_t>& bytes)
{
    auto* image = dynamic_cast<DDImage*>(app.mWidgetManager->mScreenImage);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->mSurface, nullptr);
    const DDSurface& s = *image->mSurface;
    // Bytes per row without the surface's end-of-row padding, for example 800 pixels at 32 bits
    // gives 3200; the copy is made row by row through Row(y) for that reason.
    const size_t row = static_cast<size_t>(s.mWidth) * static_cast<size_t>(s.mBitsPerPixel / 8);
    bytes.resize(row * static_cast<size_t>(s.mHeight));
    for (int y = 0; y < s.mHeight; ++y)
        std::memcpy(bytes.data() + row * static_cast<size_t>(y), s.Row(y), row);
}

// The screen as drawn must equal a full redraw of the same state; on a
// difference, says where.
void ExpectFullRedrawEqual(KivoTest::Exposed<Quolt::GameApp>& app, const char* where, int frame)
{
    std::vector<uint8_t> shown, full;
    ScreenBytes(app, shown);
    // This overwrites the screen with the full redraw, so the drawn copy must be taken first; the
    // next frame then starts from a correct screen.
    app.mWidgetManager->MarkAllDirty();
    app.mWidgetManager->DrawScreen();
    ScreenBytes(app, full);
    ASSERT_EQ(shown.size(), full.size());
    if (shown == full)
        return;
    // The screen is taken as 800 by 600: 1,920,000 bytes give 3200 bytes a row and 4 a pixel, so
    // byte 3208 maps to x 2, y 1.
    const size_t row = full.size() / 600;
    const size_t pixel = row / 800;
    // The box starts inverted so the first differing byte sets all four edges.
    int left = 800, top = 600, right = -1, bottom = -1;
    for (size_t i = 0; i < full.size(); ++i) {
        if (shown[i] == full[i])
            continue;
        int x = static_cast<int>(i % row / pixel), y = static_cast<int>(i / row);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    FAIL() << where << ": frame " << frame << " at update " << app.mUpdateCount << " differs in x " << left << ".."
           << right << ", y " << top << ".." << bottom;
}

// Opens Options on the title screen and over the pause veil and drags both
// sliders back and forth by mouse, then moves them by key: every frame drawn
// on the way must equal a full redraw (no knob left behind where it was).
TEST(PartialRedraw, OptionsSlidersOnTheTitleAndOverTheVeil)
{
    FakeClock clock;
    PlayedGame game(&clock);
    game.Initialize();
    ASSERT_FALSE(game.mShutdown);
    // Input only starts once loading is done, so no step reaches a title screen still loading.
    game.StartLoadingThread();
    while (!game.mLoadingDone)
        SleepMs(1);

    // Each step runs three updates after the one before.
    std::vector<std::function<void()>> steps;
    // The position is worked out only when the step runs, because the dialog and its sliders do
    // not exist yet when the steps are built.
    auto mouse = [&](uint32_t message, std::function<Point()> at) {
        steps.push_back([&game, message, at] {
            Point p = at();
            Send(game, MouseMessage(message, p.mX, p.mY));
        });
    };
    auto key = [&](int k) {
        steps.push_back([&game, k] {
            Send(game, Message(WM_KEYDOWN, static_cast<uintptr_t>(k)));
            Send(game, Message(WM_KEYUP, static_cast<uintptr_t>(k)));
        });
    };
    auto centreOf = [](std::function<Widget*()> w) {
        return [w] {
            Widget* widget = w();
            // A missing widget gives a point off the screen rather than a null dereference.
            return widget ? Point(widget->mX + widget->mWidth / 2, widget->mY + widget->mHeight / 2) : Point(-1, -1);
        };
    };
    auto click = [&](std::function<Widget*()> w) {
        mouse(WM_MOUSEMOVE, centreOf(w));
        mouse(WM_LBUTTONDOWN, centreOf(w));
        mouse(WM_LBUTTONUP, centreOf(w));
    };
    auto drag = [&](std::function<SliderWidget*()> slider) {
        auto at = [slider](double f) {
            return [slider, f] {
                SliderWidget* s = slider();
                // The fraction is of the slider's width; -0.2 and 1.2 take the pointer past both
                // ends of the track.
                return Point(s->mX + static_cast<int>(f * s->mWidth), s->mY + s->mHeight / 2);
            };
        };
        mouse(WM_MOUSEMOVE, at(0.5));
        mouse(WM_LBUTTONDOWN, at(0.5));
        for (double f : {0.6, 0.75, 0.95, 1.2, 0.8, 0.4, 0.1, -0.2, 0.3})
            mouse(WM_MOUSEMOVE, at(f));
        mouse(WM_LBUTTONUP, at(0.3));
    };
    auto options = [&game] { return game.mOptionsDialog; };
    auto music = [options] { return options() ? options()->mMusic : nullptr; };
    auto sfx = [options] { return options() ? options()->mSfx : nullptr; };
    auto bothSliders = [&] {
        drag(music);
        drag(sfx);
        mouse(WM_MOUSEMOVE, centreOf(music));
        key(VK_RIGHT);
        key(VK_RIGHT);
        key(VK_TAB);
        key(VK_LEFT);
        key(0x24); // Home
        key(0x23); // End
        key(VK_ESCAPE);
    };

    // The order matters: Options on the title, close it, start the game by clicking the title
    // screen, pause with P, then Options from the veil.
    click([&game] { return static_cast<Widget*>(game.mTitleOptions); });
    bothSliders();
    click([&game] { return static_cast<Widget*>(game.mTitleScreen); }); // start
    key('P');
    click([&game] { return game.mPauseVeil ? static_cast<Widget*>(game.mPauseVeil->mOptions) : nullptr; });
    bothSliders();

    int frames = 0, sliderMoves = 0;
    int lastDrawCount = game.mDrawCount;
    double lastMusic = game.mMusicVolume, lastSfx = game.mSfxVolume;
    bool sawTitleOptions = false, sawVeilOptions = false;
    size_t next = 0;
    // The first step waits five updates, and the loop runs on five updates past the last step's
    // due point so its frames are drawn and checked too.
    int due = game.mUpdateCount + 5;
    while (!game.mShutdown && (next < steps.size() || game.mUpdateCount < due + 5)) {
        // A new draw count means a frame was drawn since the last look; only then is it compared.
        if (game.mDrawCount != lastDrawCount) {
            lastDrawCount = game.mDrawCount;
            ++frames;
            if (game.mOptionsDialog) {
                (game.mBoard ? sawVeilOptions : sawTitleOptions) = true;
                if (game.mMusicVolume != lastMusic || game.mSfxVolume != lastSfx)
                    ++sliderMoves;
                lastMusic = game.mMusicVolume;
                lastSfx = game.mSfxVolume;
            }
            ExpectFullRedrawEqual(game, game.mBoard ? "over the veil" : "on the title", frames);
            // FAIL inside the helper only returns from the helper, so this stops the test at the
            // first bad frame.
            ASSERT_FALSE(HasFatalFailure());
        }
        if (next < steps.size() && game.mUpdateCount >= due) {
            steps[next++]();
            // The next step comes three updates after this one.
            due = game.mUpdateCount + 3;
        }
        LoopStep(game, clock);
    }
    EXPECT_TRUE(sawTitleOptions);
    EXPECT_TRUE(sawVeilOptions);
    // Counts drawn frames in which either volume changed, not single slider events.
    EXPECT_GE(sliderMoves, 30); // the drags and keys really moved the knobs
    EXPECT_EQ(game.mOptionsDialog, nullptr);
    ASSERT_NE(game.mBoard, nullptr);
    // Escape on the veil's Options closed only the dialog, so the board is still paused.
    EXPECT_TRUE(game.mBoard->mPaused);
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

    // Each entry is an update number and a message; the three at the screen's centre start the
    // game from the title.
    std::vector<ScriptedMessage> script = {
        {5, MouseMessage(WM_MOUSEMOVE, 400, 300)},
        {5, MouseMessage(WM_LBUTTONDOWN, 400, 300)}, // the title screen starts the game
        {6, MouseMessage(WM_LBUTTONUP, 400, 300)},
    };
    // The fixed seed makes the same input every run; updates advance by 1 to 12 each time.
    std::mt19937 player(2024);
    for (int update = 20; update < 4000; update += 1 + static_cast<int>(player() % 12)) {
        // Mostly on cells, sometimes on the grid lines and beside the grid.
        int x = static_cast<int>(player() % 640);
        int y = static_cast<int>(player() % 600);
        script.push_back({update, MouseMessage(WM_MOUSEMOVE, x, y)});
        // The three cases, chosen with about equal chance, give a left click, a right click or a
        // wheel turn.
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
        // Frames drawn before the board exists are neither counted nor compared.
        if (!game.mBoard)
            return;
        levels = std::max(levels, game.mBoard->mLevel);
        ++frames;
        long area = 0;
        for (const Rect& r : game.mWidgetManager->mDrawnRects)
            area += static_cast<long>(r.mWidth) * r.mHeight;
        // A frame whose drawn rectangles add up to less than a quarter of 800 by 600, that is
        // 120,000 pixels, counts as partial.
        if (area < 800L * 600 / 4)
            ++partialFrames;
        ScreenBytes(game, shown);
        game.mWidgetManager->MarkAllDirty();
        game.mWidgetManager->DrawScreen();
        ScreenBytes(game, full);
        ASSERT_EQ(shown.size(), full.size());
        if (shown != full) {
            size_t i = 0;
            // This loop ends because the two copies are known to differ; the x it reports is a
            // byte within the row, not a pixel.
            while (shown[i] == full[i])
                ++i;
            const size_t row = full.size() / 600;
            FAIL() << "frame " << frames << " at update " << game.mUpdateCount << " differs at x byte " << i % row
                   << ", y " << i / row;
        }
    };
    RunScript(game, clock, script, check);
    // One more check after the script, in case a frame was drawn at its end.
    check();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(game.mBoard, nullptr);

    EXPECT_GT(frames, 2000);
    EXPECT_GT(partialFrames, frames * 3 / 4);
    // gMoves counts the arrows turned and levels is the highest level seen; together above 20
    // shows the random input changed the game.
    EXPECT_GT(Quolt::gMoves + levels, 20); // the clicks really played
}

} // namespace
