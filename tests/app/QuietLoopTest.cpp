// The message loop while nothing changes: it waits for input longer than a
// frame, yet every update still runs, in order and never early, and a screen
// that moves gets every frame on time.
#include "app/AppTestSupport.h"
#include "sound/MusicInterface.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Records every wait of the loop; input can be set to arrive at a time,
// which ends the wait it falls into there.
class InputClock : public FakeClock {
public:
    struct Wait {
        uint32_t start;
        uint32_t length;
    };

    void WaitForInput(uint32_t ms) override
    {
        mWaits.push_back({mNow, ms});
        if (mInputAt != 0 && static_cast<int32_t>(mInputAt - mNow) >= 0 && mInputAt - mNow <= ms) {
            mInputWait = mWaits.back();
            Sleep(mInputAt - mNow);
            mInputAt = 0;
            mOnInput();
            return;
        }
        Sleep(ms);
    }

    // Waits begun between two clock times.
    std::vector<Wait> WaitsBetween(uint32_t from, uint32_t to) const
    {
        std::vector<Wait> out;
        for (const Wait& w : mWaits)
            if (static_cast<int32_t>(w.start - from) >= 0 && static_cast<int32_t>(to - w.start) >= 0)
                out.push_back(w);
        return out;
    }

    std::vector<Wait> mWaits;
    uint32_t mInputAt = 0;
    Wait mInputWait{0, 0};
    std::function<void()> mOnInput;
};

// A screen that notes the time of each update, changes while `mMoving` says
// so, and ends the loop after `mLastUpdate` updates.
class Ticker : public Widget {
public:
    Ticker(TestApp& app, InputClock& clock) : mApp(app), mClock(clock)
    {
        mWidth = 800;
        mHeight = 600;
    }
    void Update() override
    {
        Widget::Update();
        mTimes.push_back(mClock.mNow);
        const int n = mApp.mUpdateCount;
        if (mMoving && mMoving(n))
            MarkDirty();
        if (n == mLastUpdate)
            mApp.mQuitAtNextStep = true;
    }
    void MouseMove(int, int) override
    {
        mMoveSeenAtUpdate = mApp.mUpdateCount;
        MarkDirty();
    }

    TestApp& mApp;
    InputClock& mClock;
    std::vector<uint32_t> mTimes; // clock at update 1, 2, ...
    std::function<bool(int)> mMoving;
    int mLastUpdate = 1000;
    int mMoveSeenAtUpdate = -1;
};

class FadingMusic : public MusicInterface {
public:
    bool IsFading() override { return mFading; }
    bool mFading = false;
};

struct QuietLoop : ::testing::Test {
    InputClock clock;
    TestApp app{&clock};
    Ticker* ticker = nullptr;

    void SetUp() override
    {
        app.Initialize();
        app.mLoadingHandled = true;
        ticker = new Ticker(app, clock);
        app.mWidgetManager->AddWidget(ticker);
    }
    void TearDown() override
    {
        app.mWidgetManager->RemoveWidget(ticker);
        delete ticker;
    }

    void Run()
    {
        app.mLoopRunning = true;
        app.RunMessageLoop(-1);
        app.mLoopRunning = false;
    }
    // When update n (from 1) falls due: one every 10 ms after the first.
    uint32_t Due(int n) const { return ticker->mTimes[0] + 10u * static_cast<uint32_t>(n - 1); }
};

TEST_F(QuietLoop, WaitsLongerWhileNothingChangesAndRunsEveryUpdate)
{
    Run();
    ASSERT_GE(ticker->mTimes.size(), 1000u);
    // Every update runs, none early and none later than one quiet wait.
    for (int n = 1; n <= 1000; ++n) {
        const int32_t late = static_cast<int32_t>(ticker->mTimes[n - 1] - Due(n));
        EXPECT_GE(late, 0) << "update " << n;
        EXPECT_LE(late, 110) << "update " << n;
    }
    // About ten seconds of nothing took about a hundred waits, not a thousand.
    const auto waits = clock.WaitsBetween(Due(20), Due(1000));
    EXPECT_LE(waits.size(), 120u);
    int longWaits = 0;
    for (const auto& w : waits)
        longWaits += w.length > 10 ? 1 : 0;
    EXPECT_GE(longWaits, 80);
}

TEST_F(QuietLoop, ScreenThatMovesGetsEveryFrameOnTime)
{
    ticker->mMoving = [](int n) { return n >= 300 && n < 500; };
    ticker->mLastUpdate = 700;
    int drawsBefore = -1, drawsAfter = -1;
    auto previous = ticker->mMoving;
    ticker->mMoving = [&](int n) {
        if (n == 301)
            drawsBefore = app.mDrawCount;
        if (n == 500)
            drawsAfter = app.mDrawCount;
        return previous(n);
    };
    Run();
    ASSERT_GE(ticker->mTimes.size(), 700u);
    // The first change may show a quiet wait late; from then on the loop
    // keeps the frame: no wait longer than one, every update on time.
    EXPECT_LE(ticker->mTimes[299] - Due(300), 110u);
    for (const auto& w : clock.WaitsBetween(ticker->mTimes[300], ticker->mTimes[499]))
        EXPECT_LE(w.length, 10u) << "wait at " << w.start;
    for (int n = 302; n < 500; ++n)
        EXPECT_LE(ticker->mTimes[n - 1] - Due(n), 10u) << "update " << n;
    EXPECT_GE(drawsAfter - drawsBefore, 190);
    // Quiet again afterwards.
    int longWaits = 0;
    for (const auto& w : clock.WaitsBetween(Due(520), Due(700)))
        longWaits += w.length > 10 ? 1 : 0;
    EXPECT_GE(longWaits, 10);
}

TEST_F(QuietLoop, InputThatEndsAWaitComesAfterTheUpdatesDueBeforeIt)
{
    clock.mOnInput = [&] {
        WindowMessage m;
        m.window = app.mWindow;
        m.message = WM_MOUSEMOVE;
        m.lParam = MakePointParam(40, 50);
        app.HandleWindowMessage(m);
    };
    // Well into the quiet part, between two updates.
    uint32_t arrival = 0;
    ticker->mMoving = [&](int n) {
        if (n == 200)
            clock.mInputAt = arrival = clock.mNow + 4057;
        return false;
    };
    Run();
    ASSERT_GT(clock.mInputWait.length, 10u) << "the input did not end a quiet wait";
    // Every update due at or before the input's arrival ran before it.
    const int dueBefore = static_cast<int>((arrival - ticker->mTimes[0]) / 10) + 1;
    EXPECT_EQ(ticker->mMoveSeenAtUpdate, dueBefore);
}

TEST_F(QuietLoop, FadingMusicKeepsTheFrame)
{
    auto* music = new FadingMusic();
    delete app.mMusicPlayer;
    app.mMusicPlayer = music;
    ticker->mLastUpdate = 400;
    ticker->mMoving = [&](int n) {
        music->mFading = n >= 100 && n < 300;
        return false;
    };
    Run();
    // A fade steps on every update: no long wait from the update after it
    // began until it ended.
    for (const auto& w : clock.WaitsBetween(ticker->mTimes[100], ticker->mTimes[298]))
        EXPECT_LE(w.length, 10u) << "wait at " << w.start;
    int longWaits = 0;
    for (const auto& w : clock.WaitsBetween(Due(20), Due(100)))
        longWaits += w.length > 10 ? 1 : 0;
    EXPECT_GE(longWaits, 5);
}

} // namespace
