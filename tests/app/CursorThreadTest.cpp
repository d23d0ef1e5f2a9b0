#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Switches between windowed and full screen on every update (Alt+Enter's
// path: the window is deleted and made anew) while the cursor thread runs,
// then ends the run. Built with ThreadSanitizer this shows any unguarded
// access of the cursor thread to the window or the draw step.
class SwitchingApp : public TestApp {
public:
    void RunOneUpdate() override
    {
        TestApp::RunOneUpdate();
        if (mSwitches < kSwitches) {
            ++mSwitches;
            SwitchScreenMode(!mWantWindowed);
            mWindowsSeen += mWindow != nullptr;
        } else {
            Shutdown();
        }
    }

    static constexpr int kSwitches = 60;
    int mSwitches = 0;
    int mWindowsSeen = 0;
};

} // namespace

TEST(CursorThread, ScreenModeSwitchesWhileTheCursorThreadRuns)
{
    SwitchingApp app;
    app.mWantWindowed = true;
    app.Initialize();
    ASSERT_NE(app.mWindow, nullptr);
    app.Run();
    EXPECT_EQ(app.mSwitches, SwitchingApp::kSwitches);
    EXPECT_EQ(app.mWindowsSeen, SwitchingApp::kSwitches); // every switch left a window
    EXPECT_FALSE(app.mCursorThreadRunning);
}
