/*
 * Tests how the app behaves in screen-saver mode. Window messages go in through
 * HandleWindowMessage, the app's filter decides whether each one ends the saver, and
 * ProcessInputQueue then shows the outcome in mShutdown. The fixture builds a SaverApp on a
 * FakeClock, so the one-second grace after a monitor power change can be stepped to the
 * millisecond with Advance. Further tests cover the command-line switch, the error log written in
 * saver mode, and when the desktop's own screen saver is allowed.
 */
#include "app/AppTestSupport.h"
#include "app/DevDiagnostics.h"
#include "platform/UserPaths.h"
#include "platform/WindowMessages.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace Kivo;
using namespace KivoTest;
namespace fs = std::filesystem;

namespace {

// Turns screen-saver mode on in the constructor, before Initialize runs. It also exposes the
// Diagnostics accessor, through which the tests read the cursor position and the closing flag.
class SaverApp : public TestApp {
public:
    explicit SaverApp(FakeClock* clock) : TestApp(clock) { mScreenSaverMode = true; }
    using KivoAppBase::Diagnostics;
};

// Only widens access to mDesktopScreenSaverAllowed, so the decision HandleTimer makes can be read
// back.
class PlainApp : public TestApp {
public:
    using TestApp::TestApp;
    using KivoAppBase::mDesktopScreenSaverAllowed;
};

struct SaverFixture : ::testing::Test {
    FakeClock clock;
    SaverApp app{&clock};
    intptr_t result = -1;

    void SetUp() override
    {
        app.Initialize();
        app.mLoadingHandled = true;
    }

    // Hands a message to the window procedure as the window system would.
    void Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0, void* window = nullptr)
    {
        WindowMessage m;
        // A null window means the app's own window. Any other pointer stands for input aimed at a
        // different window.
        m.window = window ? window : app.mWindow;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        app.HandleWindowMessage(m);
    }
    void Move(int x, int y) { Send(WM_MOUSEMOVE, 0, MakePointParam(x, y)); }
    // mShutdown is read only after ProcessInputQueue has run, because queued input takes effect
    // there.
    bool Closing()
    {
        app.ProcessInputQueue();
        return app.mShutdown;
    }
};

TEST_F(SaverFixture, ThreeSmallMovesKeepItRunningTheFourthEndsIt)
{
    // Moves are counted from the cursor position the diagnostics hold, so start+1 to start+3 are
    // three distinct small moves.
    int start = app.Diagnostics()->mCursorX;
    Move(start + 1, 5);
    Move(start + 2, 5);
    Move(start + 3, 5);
    EXPECT_FALSE(Closing());
    // Moves to where the mouse already is do not count.
    Move(start + 3, 5);
    Move(start + 3, 5);
    EXPECT_FALSE(Closing());
    // The fourth move to a new position, start+4 after start+3, is the one that ends the saver.
    Move(start + 4, 5);
    EXPECT_TRUE(Closing());
}

TEST(ScreenSaverFilter, KeysAndButtonsEndItAtOnce)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
    } cases[] = {
        {WM_KEYDOWN, 'A'}, {WM_SYSKEYDOWN, VK_MENU}, {WM_LBUTTONDOWN, 0}, {WM_RBUTTONDOWN, 0},
        {WM_MBUTTONDOWN, 0}, {WM_CLOSE, 0}, {WM_ACTIVATEAPP, 0}, {WM_ACTIVATE, WA_INACTIVE}, {WM_NCACTIVATE, 0},
    };
    // Each case gets a fresh app and clock, because one ending message would leave a shared app
    // already shut down for the next case.
    for (const auto& c : cases) {
        FakeClock caseClock;
        SaverApp one(&caseClock);
        one.Initialize();
        WindowMessage m;
        m.window = one.mWindow;
        m.message = c.message;
        m.wParam = c.wParam;
        one.HandleWindowMessage(m);
        one.ProcessInputQueue();
        EXPECT_TRUE(one.mShutdown) << std::hex << c.message;
    }
}

TEST_F(SaverFixture, WhatDoesNotEndIt)
{
    // Becoming active, key releases, characters and timer ticks.
    Send(WM_ACTIVATEAPP, 1);
    Send(WM_ACTIVATE, 1);
    Send(WM_NCACTIVATE, 1);
    Send(WM_KEYUP, 'A');
    Send(WM_CHAR, 'a');
    Send(WM_LBUTTONUP, 0);
    // Input for another window.
    int other = 0;
    // A non-null window other than the app's own makes this key press belong to another window, so
    // it must not end the saver.
    Send(WM_KEYDOWN, 'A', 0, &other);
    EXPECT_FALSE(Closing());
}

TEST_F(SaverFixture, SystemCommandsThatWouldLeaveAreSwallowed)
{
    struct Case {
        uintptr_t command;
        bool swallowed;
    } cases[] = {
        {SC_CLOSE, true},     {SC_SCREENSAVE, true}, {SC_NEXTWINDOW, true},
        {SC_PREVWINDOW, true}, {SC_MONITORPOWER, false}, {0xF020 /* minimise */, false},
    };
    for (const auto& c : cases) {
        intptr_t r = -1;
        // The filter returns whether it swallowed the message and writes its result through r.
        // That result must be 0 for swallowed commands; r is not checked for the others.
        EXPECT_EQ(app.ScreenSaverFilter(WM_SYSCOMMAND, c.command, 0, app.mWindow, r), c.swallowed) << c.command;
        if (c.swallowed) {
            EXPECT_EQ(r, 0);
        }
    }
    EXPECT_FALSE(Closing());
}

TEST_F(SaverFixture, WithinASecondOfAMonitorPowerChangeOnlyKeysAndButtonsCount)
{
    // SC_MONITORPOWER starts the grace period, and 500 ms later is well inside it.
    Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    clock.Advance(500);
    // Waking the monitor moves the mouse and changes the activation.
    int start = app.Diagnostics()->mCursorX;
    for (int i = 1; i <= 6; ++i)
        Move(start + i, 9);
    Send(WM_ACTIVATEAPP, 0);
    Send(WM_CLOSE);
    // Within the grace, neither mouse moves, nor losing activation, nor WM_CLOSE set the closing
    // flag.
    EXPECT_FALSE(app.Diagnostics()->mClosing);
    app.mInputQueue.clear(); // the close went on to the queue as an ordinary message

    // A key counts even now.
    clock.Advance(499);
    // 500 + 499 = 999 ms, still inside the second, yet a key press ends the saver even there.
    Send(WM_KEYDOWN, 'A');
    EXPECT_TRUE(Closing());
}

TEST_F(SaverFixture, AfterTheGraceAMoveEndsIt)
{
    int start = app.Diagnostics()->mCursorX;
    for (int i = 1; i <= 3; ++i)
        Move(start + i, 9);
    Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // At 999 ms after the power change a move is still ignored. One more millisecond reaches the
    // full second, and the next move ends the saver.
    clock.Advance(999);
    Move(start + 10, 9);
    EXPECT_FALSE(app.Diagnostics()->mClosing);
    // Emptied as in the previous test, so that only the later move decides what Closing sees.
    app.mInputQueue.clear();
    clock.Advance(1);
    Move(start + 11, 9);
    EXPECT_TRUE(Closing());
}

TEST_F(SaverFixture, OnceClosingTheFilterStepsAside)
{
    Send(WM_KEYDOWN, 'A');
    ASSERT_TRUE(app.Diagnostics()->mClosing);
    intptr_t r = -1;
    // Once closing has begun, the filter swallows nothing: moves and SC_CLOSE both pass on.
    EXPECT_FALSE(app.ScreenSaverFilter(WM_MOUSEMOVE, 0, MakePointParam(300, 300), app.mWindow, r));
    EXPECT_FALSE(app.ScreenSaverFilter(WM_SYSCOMMAND, SC_CLOSE, 0, app.mWindow, r));
}

TEST(ScreenSaverMode, FromTheCommandLineWithoutSingleInstanceAndCursor)
{
    TestApp app;
    // Parsing the switch alone sets the mode. Initialize then turns single-instance off and sets
    // cursor kind 5.
    app.SplitCommandLine("-screensaver");
    EXPECT_TRUE(app.mScreenSaverMode);
    app.mSingleInstance = true;
    app.Initialize();
    EXPECT_FALSE(app.mSingleInstance);
    EXPECT_EQ(app.mCursorKind, 5);
}

TEST(ScreenSaverLog, FirstLineReplacesTheFileLaterOnesAppend)
{
    // A private data home under the temp folder keeps the log apart from the user's real files.
    // The old value is put back at the end.
    fs::path dir = fs::temp_directory_path() / "kivo_scrlog";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    {
        FakeClock clock;
        SaverApp app(&clock);
        app.Initialize();
        fs::path log = fs::path(UserDataDir()) / "ScrError.txt";
        fs::create_directories(log.parent_path());
        // Seeds the log with text from an earlier run, so the first line written must replace it
        // rather than append.
        std::ofstream(log) << "from an earlier run\n";
        app.ShowFatalError("Failed to initialize DirectDraw: RESULT_FAIL");
        app.ShowMessageBox("second", "Caption", 0);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        // Each message is followed by a clock time and a number, one line per message, with
        // nothing of the seeded text left.
        EXPECT_TRUE(std::regex_match(text.str(),
                                     std::regex("Failed to initialize DirectDraw: RESULT_FAIL \\d\\d:\\d\\d:\\d\\d \\d+\n"
                                                "second \\d\\d:\\d\\d:\\d\\d \\d+\n")))
            << text.str();
    }
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir);
}

TEST(DesktopScreenSaver, AllowedOnlyWindowedAfterLoading)
{
    FakeClock clock;
    PlainApp app(&clock);
    app.Initialize();
    // HandleTimer is given a running loop, as it has inside the message loop.
    app.mLoopRunning = true;
    struct Case {
        bool loadingHandled, windowed, screenSaverMode;
        int allowed;
    } cases[] = {
        {false, true, false, 0}, {true, true, false, 1}, {true, false, false, 0},
        {true, true, true, 0},   {true, true, false, 1},
    };
    // The last case repeats the second after the full-screen and saver cases have turned
    // permission off, which shows that permission comes back.
    for (const auto& c : cases) {
        app.mLoadingHandled = c.loadingHandled;
        app.mIsWindowed = c.windowed;
        app.mScreenSaverMode = c.screenSaverMode;
        app.HandleTimer();
        EXPECT_EQ(app.mDesktopScreenSaverAllowed, c.allowed)
            << c.loadingHandled << c.windowed << c.screenSaverMode;
    }
    app.mLoopRunning = false;
}

} // namespace
