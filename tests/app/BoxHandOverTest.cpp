#include "app/AppTestSupport.h"
#include "app/BoxHandOver.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Serves until the condition holds: no guess at how long the other thread
// takes to hand its box over.
template <typename Condition>
void ServeUntil(BoxHandOver& handOver, Condition done)
{
    while (!done()) {
        handOver.Serve();
        std::this_thread::yield();
    }
}

} // namespace

// Nobody serves before Open and after Close: handing over fails at once and
// the box is not shown.
TEST(BoxHandOver, FailsAtOnceWhileNobodyServes)
{
    BoxHandOver handOver;
    int shown = 0;
    const std::function<void()> show = [&shown] { ++shown; };
    bool handed = true;
    std::thread([&] { handed = handOver.Hand(show); }).join();
    EXPECT_FALSE(handed);

    handOver.Open();
    handOver.Close();
    handed = true;
    std::thread([&] { handed = handOver.Hand(show); }).join();
    EXPECT_FALSE(handed);
    handOver.Serve();
    EXPECT_EQ(shown, 0);
}

// Boxes of two threads are shown on the serving thread, one after the other in
// the order they came, and each thread goes on only once its box was answered.
TEST(BoxHandOver, ServingThreadShowsEachBoxAndTheAskerWaitsForIt)
{
    BoxHandOver handOver;
    handOver.Open();
    const uint64_t server = CurrentThreadId();
    std::mutex lock;
    std::vector<std::string> events;
    auto log = [&](const std::string& e) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(e);
    };
    std::atomic<int> finished{0};
    std::atomic<int> offServer{0};
    auto asker = [&](const std::string& name) {
        const std::function<void()> show = [&, name] {
            if (CurrentThreadId() != server)
                ++offServer;
            log(name + " shown");
        };
        const bool handed = handOver.Hand(show);
        log(name + (handed ? " answered" : " refused"));
        ++finished;
    };
    std::thread first(asker, "first");
    // The second asks only once the first is waiting (or done).
    ServeUntil(handOver, [&] {
        std::lock_guard<std::mutex> guard(lock);
        return !events.empty();
    });
    std::thread second(asker, "second");
    ServeUntil(handOver, [&] { return finished == 2; });
    first.join();
    second.join();

    EXPECT_EQ(offServer, 0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "first shown");
    // Each box is answered after it was shown, never refused.
    for (const char* name : {"first", "second"}) {
        auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
        EXPECT_LT(at(std::string(name) + " shown"), at(std::string(name) + " answered")) << name;
        EXPECT_EQ(at(std::string(name) + " refused"), 4) << name;
    }
}

// Closing (the main thread shutting down) refuses a box that waits, so its
// thread never waits for a main thread that has stopped serving; a box that is
// already up when serving ends is still answered.
TEST(BoxHandOver, ClosingRefusesWaitingBoxesAndFinishesTheOneShown)
{
    BoxHandOver handOver;
    handOver.Open();
    int shown = 0;
    const std::function<void()> show = [&shown] { ++shown; };
    std::atomic<int> result{-1};
    std::thread waiting([&] { result = handOver.Hand(show) ? 1 : 0; });
    while (handOver.WaitingCount() == 0)
        std::this_thread::yield();
    handOver.Close();
    waiting.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(handOver.WaitingCount(), 0u);
    handOver.Serve();
    EXPECT_EQ(shown, 0);

    // A box during which serving ends (the answer shuts the program down).
    handOver.Open();
    const std::function<void()> closing = [&] {
        ++shown;
        handOver.Close();
    };
    std::atomic<int> answered{-1};
    std::thread up([&] { answered = handOver.Hand(closing) ? 1 : 0; });
    ServeUntil(handOver, [&] { return shown == 1; });
    up.join();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(handOver.IsOpen());
}

namespace {

// An application whose background loading fails: the fatal error it raises on
// the loading thread is told where it was shown, then the loading thread asks
// for the quit as the game does.
class FailingLoadApp : public TestApp {
public:
    void LoadInBackground() override
    {
        if (mWaitForShutdown) {
            while (!mShutdown)
                SleepMs(1);
        }
        ShowFatalError("Failed to load image: images/ball.png");
        Log("loader goes on");
        mQuitAtNextStep = true;
    }
    void ShowFatalError(const std::string& text) override
    {
        Log(std::string(CurrentThreadId() == mMainThreadId ? "main" : "loader") + ": " + text);
        TestApp::ShowFatalError(text);
    }
    void RunOneUpdate() override
    {
        TestApp::RunOneUpdate();
        if (mWaitForShutdown)
            Shutdown();
    }
    void Log(const std::string& e)
    {
        std::lock_guard<std::mutex> guard(mLogLock);
        mLog.push_back(e);
    }

    bool mWaitForShutdown = false;
    std::mutex mLogLock;
    std::vector<std::string> mLog;
};

} // namespace

// A fatal error raised on the loading thread reaches the main thread, which
// shows it (the box, or standard error with no desktop) before the loading
// thread goes on; the run then ends through the quit the loading thread asks
// for.
TEST(BoxHandOver, LoadingThreadFatalErrorIsShownByTheMainThread)
{
    FailingLoadApp app;
    app.Initialize();
    app.Run();
    ASSERT_EQ(app.mLog.size(), 3u);
    EXPECT_EQ(app.mLog[0], "loader: Failed to load image: images/ball.png");
    EXPECT_EQ(app.mLog[1], "main: Failed to load image: images/ball.png");
    EXPECT_EQ(app.mLog[2], "loader goes on");
    EXPECT_TRUE(app.mShutdown);
}

// Once the main thread shuts down it shows no more boxes: a fatal error the
// loading thread raises then goes to standard error and the run still ends.
TEST(BoxHandOver, LoadingThreadFatalErrorDuringShutdownDoesNotWait)
{
    FailingLoadApp app;
    app.mWaitForShutdown = true;
    app.Initialize();
    ::testing::internal::CaptureStderr();
    app.Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(app.mLog.size(), 2u);
    EXPECT_EQ(app.mLog[0], "loader: Failed to load image: images/ball.png");
    EXPECT_EQ(app.mLog[1], "loader goes on");
    EXPECT_NE(err.find("FATAL ERROR: Failed to load image: images/ball.png\n"), std::string::npos) << err;
}
