#include "app/AppTestSupport.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Kivo;
using namespace KivoTest;

namespace {

struct LoopFixture : ::testing::Test {
    FakeClock clock;
    TestApp app{&clock};

    void SetUp() override
    {
        app.Initialize();
        app.mLoadingHandled = true; // no loading thread unless a test starts one
    }

    // Steps the loop until the fake clock has moved by `ms`; the loop's own
    // sleeps move the clock, and a step that neither updates nor sleeps gets
    // one millisecond of real time from us.
    void RunFor(uint32_t ms)
    {
        uint32_t end = clock.mNow + ms;
        while (static_cast<int32_t>(clock.mNow - end) < 0) {
            uint32_t before = clock.mNow;
            app.StepMainLoop(true);
            if (clock.mNow == before)
                clock.Advance(1);
        }
    }
};

TEST_F(LoopFixture, HundredUpdatesPerSecond)
{
    RunFor(1000);
    EXPECT_NEAR(app.mUpdateCount, 100, 1);
}

TEST_F(LoopFixture, StallCatchUpIsCappedAtOneSecond)
{
    RunFor(100);
    int before = app.mUpdateCount;
    clock.Advance(3000); // the process stalled for three seconds
    // Run without letting more time pass: only the accumulated time is spent.
    for (int i = 0; i < 1000; ++i)
        app.StepMainLoop(false);
    int caughtUp = app.mUpdateCount - before;
    EXPECT_LE(caughtUp, 100);
    EXPECT_GE(caughtUp, 99);
}

TEST_F(LoopFixture, SpeedScalesTheUpdateRate)
{
    app.mSpeed = 2.0;
    RunFor(1000);
    EXPECT_NEAR(app.mUpdateCount, 200, 2);

    app.mSpeed = 0.0;
    int updates = app.mUpdateCount, draws = app.mDrawCount;
    for (int i = 0; i < 500; ++i) {
        app.StepMainLoop(true);
        clock.Advance(10);
    }
    EXPECT_EQ(app.mUpdateCount, updates);
    EXPECT_EQ(app.mDrawCount, draws);
}

TEST_F(LoopFixture, IdleScreenPresentsOnceASecond)
{
    RunFor(50); // settle the first frame
    int draws = app.mDrawCount;
    RunFor(5000);
    EXPECT_NEAR(app.mDrawCount - draws, 5, 1);
}

TEST_F(LoopFixture, SleepIsRefusedWhenNotAllowed)
{
    RunFor(20);
    // Right after an update there is time left in the frame: the step would
    // sleep, so without permission it reports false and does not sleep.
    bool sawRefusal = false;
    for (int i = 0; i < 5 && !sawRefusal; ++i) {
        uint32_t slept = clock.mSlept;
        if (!app.StepMainLoop(false)) {
            sawRefusal = true;
            EXPECT_EQ(clock.mSlept, slept);
        }
    }
    EXPECT_TRUE(sawRefusal);
}

// The loading thread waits for the test's permission to finish, so the test
// decides exactly when the loading ends.
class LoadingApp : public TestApp {
public:
    using TestApp::TestApp;
    ~LoadingApp() override { Release(); } // never leave the thread waiting
    void LoadInBackground() override
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCv.wait(lock, [this] { return mRelease; });
    }
    void OnLoadingComplete() override
    {
        ++mCompleteCalls;
        mCompleteThread = std::this_thread::get_id();
        mUpdateAtComplete = mUpdateCount;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRelease = true;
        mCv.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mCv;
    bool mRelease = false;
    int mCompleteCalls = 0;
    std::thread::id mCompleteThread;
    int mUpdateAtComplete = -1;
};

TEST(MainLoopLoading, CompletionHandledOnceOnTheMainThreadBetweenUpdates)
{
    FakeClock clock;
    LoadingApp app(&clock);
    app.Initialize();
    app.StartLoadingThread();
    for (int i = 0; i < 50; ++i) {
        app.StepMainLoop(true);
        clock.Advance(1);
    }
    int updatesWhileLoading = app.mUpdateCount;
    EXPECT_GT(updatesWhileLoading, 0);
    EXPECT_EQ(app.mCompleteCalls, 0);
    EXPECT_LT(app.GetLoadingProgress(), 1.0);

    app.Release();
    while (!app.mLoadingDone)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        app.StepMainLoop(true);
        clock.Advance(1);
    }
    EXPECT_EQ(app.mCompleteCalls, 1);
    EXPECT_EQ(app.mCompleteThread, std::this_thread::get_id());
    // Handled inside TryUpdate, just before the update that follows it.
    EXPECT_GE(app.mUpdateAtComplete, updatesWhileLoading);
    EXPECT_GT(app.mUpdateCount, app.mUpdateAtComplete);
    EXPECT_TRUE(app.mLoadingHandled);
    EXPECT_FALSE(app.mLoadingYield);
    EXPECT_DOUBLE_EQ(app.GetLoadingProgress(), 1.0);
}

TEST(MainLoopLoading, FramesAreAtLeastFiftyMillisecondsApartWhileLoading)
{
    FakeClock clock;
    LoadingApp app(&clock);
    app.Initialize();
    app.StartLoadingThread();
    std::vector<uint32_t> frames;
    for (int i = 0; i < 100; ++i) {
        app.mCursorChanged = true; // something to show on every call
        if (app.DrawDirtyWidgets())
            frames.push_back(clock.mNow);
        clock.Advance(5);
    }
    ASSERT_GE(frames.size(), 5u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i] - frames[i - 1], 50u) << "frame " << i;

    app.Release();
    while (!app.mLoadingDone)
        std::this_thread::yield();
    // Without the loading thread every call may present.
    int presented = 0;
    for (int i = 0; i < 10; ++i) {
        app.mCursorChanged = true;
        presented += app.DrawDirtyWidgets() ? 1 : 0;
        clock.Advance(5);
    }
    EXPECT_EQ(presented, 10);
}

TEST(MainLoopLoading, ProgressFollowsTheCounts)
{
    TestApp app;
    EXPECT_EQ(app.GetLoadingProgress(), 0.0);
    app.mLoadingStarted = true;
    EXPECT_EQ(app.GetLoadingProgress(), 0.0); // no total yet
    app.mLoadingTotal = 4;
    app.mLoadingCount = 1;
    EXPECT_DOUBLE_EQ(app.GetLoadingProgress(), 0.25);
    app.mLoadingCount = 9;
    EXPECT_DOUBLE_EQ(app.GetLoadingProgress(), 1.0);
    app.mLoadingStarted = false;
}

} // namespace

// Records how many frames had been shown when the loading thread began.
class FirstFrameApp : public TestApp {
public:
    using TestApp::TestApp;
    void LoadInBackground() override { mFramesAtLoadingStart = mDrawCount; }
    void RunOneUpdate() override
    {
        TestApp::RunOneUpdate();
        // A thread that never starts ends the run too (and fails the test).
        if (mLoadingHandled || (!mLoadingStarted && mUpdateCount > 1000))
            Shutdown();
    }
    std::atomic<int> mFramesAtLoadingStart{-1};
};

TEST(MainLoopLoading, TheFirstFrameIsShownBeforeTheLoadingThreadStarts)
{
    FakeClock clock;
    FirstFrameApp app(&clock);
    app.Initialize();
    Widget title;
    title.Resize(0, 0, 100, 100);
    app.mWidgetManager->AddWidget(&title);
    title.MarkDirty();
    app.Run();
    app.mWidgetManager->RemoveWidget(&title);
    EXPECT_TRUE(app.mLoadingStarted);
    EXPECT_TRUE(app.mLoadingHandled);
    EXPECT_GE(app.mFramesAtLoadingStart.load(), 1) << "the loading thread began before any frame was shown";
}

// A window that never gets to show a frame (hidden, or its display lost).
class NoFrameApp : public FirstFrameApp {
public:
    using FirstFrameApp::FirstFrameApp;
    bool DrawDirtyWidgets() override
    {
        // As a skipped frame leaves the loop: nothing drawn, nothing pending.
        mNeedDraw = false;
        mLastDrawSkipped = true;
        return false;
    }
};

TEST(MainLoopLoading, NoFrameShownStillStartsTheLoadingThread)
{
    FakeClock clock;
    NoFrameApp app(&clock);
    app.Initialize();
    app.Run();
    EXPECT_TRUE(app.mLoadingHandled);
    EXPECT_EQ(app.mFramesAtLoadingStart.load(), 0);
}
