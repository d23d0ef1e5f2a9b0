/*
 * Tests how window messages turn into input for widgets and for the application. Each test builds
 * a WindowMessage and passes it to HandleWindowMessage. Mouse and key messages wait in mInputQueue
 * until ProcessInputQueue delivers them, so the tests send first and process afterwards.
 * InputFixture adds a Probe that covers the whole window, takes the focus and logs each callback
 * as a "name:event" string. NoFocusFixture uses KeyApp, whose own key handlers do the logging, to
 * show where keys go when no widget holds the focus. Alt+Enter is the exception among the messages
 * here: it takes effect as soon as it is sent.
 */
#include "app/AppTestSupport.h"
#include "app/Keys.h"
#include "platform/WindowMessages.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Kivo;
using namespace KivoTest;

namespace {

struct InputFixture : ::testing::Test {
    std::vector<std::string> log;
    TestApp app;
    Probe* probe = nullptr;

    void SetUp() override
    {
        // The widget manager is used right after this, so the application is initialised first.
        app.Initialize();
        // The probe spans 0,0 to 800,600, so every point these tests send lands on it.
        probe = new Probe(&log, "p", 0, 0, 800, 600);
        probe->mWantsFocus = true;
        app.mWidgetManager->AddWidget(probe);
        // With the focus on the probe, key messages go to the probe's log rather than to the
        // application.
        app.mWidgetManager->SetFocus(probe);
        // Adding the probe and giving it the focus may already log events, so the log is cleared
        // and each test sees only its own input.
        log.clear();
    }
    void TearDown() override
    {
        // The probe is taken out of the manager before it is deleted, so the manager never holds a
        // deleted widget.
        app.mWidgetManager->RemoveWidget(probe);
        delete probe;
    }

    void Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        WindowMessage m;
        m.window = app.mWindow;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        app.HandleWindowMessage(m);
    }
    // The point is packed with MakePointParam into signed 16-bit halves of lParam, as the
    // InputPacking test checks.
    void Mouse(uint32_t message, int x, int y) { Send(message, 0, MakePointParam(x, y)); }
    // The delta goes into the high 16 bits of wParam. Casting it to uint16_t first keeps a
    // negative delta inside those bits: -120 becomes 0xFF88, then 0xFF880000, rather than being
    // sign-extended across the whole word.
    void Wheel(int delta) { Send(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16); }
};

TEST_F(InputFixture, ClickIsAMoveThenADown)
{
    Mouse(WM_LBUTTONDOWN, 10, 20);
    EXPECT_TRUE(log.empty()) << "input waits in the queue until the loop takes it";
    // One press yields three events: the pointer entering the probe, a move to the press point,
    // and then the press itself.
    app.ProcessInputQueue();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "p:enter");
    EXPECT_EQ(log[1], "p:move 10,20");
    EXPECT_EQ(log[2], "p:down 10,20 b0 c1"); // left button, one click
    EXPECT_TRUE(app.mMouseInWindow);
}

TEST_F(InputFixture, ClickCodesOfEveryButton)
{
    struct Case {
        uint32_t message;
        int code;
    } cases[] = {
        {WM_LBUTTONDOWN, 1}, {WM_LBUTTONDBLCLK, 2}, {WM_RBUTTONDOWN, -1},
        {WM_RBUTTONDBLCLK, -2}, {WM_MBUTTONDOWN, 3},
    };
    // Each case adds a fresh CodeProbe over the same area after the fixture's probe, and that
    // CodeProbe is the widget expected to record the code.
    for (const auto& c : cases) {
        // A widget that records the raw click code.
        struct CodeProbe : Probe {
            using Probe::Probe;
            void MouseDown(int x, int y, int code) override { mCode = code; }
            int mCode = 0;
        } codes(nullptr, "c", 0, 0, 800, 600);
        app.mWidgetManager->AddWidget(&codes);
        Mouse(c.message, 5, 7);
        // The matching button-up follows each press, so the next case starts with no button held.
        Mouse(c.message == WM_LBUTTONDOWN || c.message == WM_LBUTTONDBLCLK ? WM_LBUTTONUP
              : c.message == WM_MBUTTONDOWN                              ? WM_MBUTTONUP
                                                                         : WM_RBUTTONUP,
              5, 7);
        app.ProcessInputQueue();
        EXPECT_EQ(codes.mCode, c.code) << std::hex << c.message;
        // The CodeProbe is destroyed at the end of each pass, so it has to leave the manager
        // first.
        app.mWidgetManager->RemoveWidget(&codes);
    }
}

TEST(InputPacking, PositionsAreSignedSixteenBitHalves)
{
    intptr_t p = MakePointParam(-5, 700);
    EXPECT_EQ(ParamX(p), -5);
    EXPECT_EQ(ParamY(p), 700);
    // -32768 is the lowest value a signed 16-bit half can hold.
    EXPECT_EQ(ParamY(MakePointParam(0, -32768)), -32768);
}

TEST_F(InputFixture, WheelNotches)
{
    // Notches are the delta divided by 120 and rounded toward zero: 240 gives 2, -120 gives -1,
    // and 60 gives 0, yet 60 is still delivered.
    Wheel(240);
    Wheel(-120);
    Wheel(60);
    app.ProcessInputQueue();
    std::vector<std::string> expected = {"p:wheel 2", "p:wheel -1", "p:wheel 0"};
    EXPECT_EQ(log, expected);
}

TEST_F(InputFixture, TwoButtonsKeepTheCapture)
{
    Mouse(WM_LBUTTONDOWN, 5, 5);
    Mouse(WM_RBUTTONDOWN, 6, 6);
    Mouse(WM_LBUTTONUP, 6, 6);
    app.ProcessInputQueue();
    // The right button is still down, so the buttons held stay non-zero even though the left
    // button was released.
    EXPECT_NE(app.mWidgetManager->mDownButtons, 0);
    Mouse(WM_RBUTTONUP, 6, 6);
    app.ProcessInputQueue();
    EXPECT_EQ(app.mWidgetManager->mDownButtons, 0);
}

TEST_F(InputFixture, NothingAfterACloseRequest)
{
    Send(WM_KEYDOWN, 'A');
    Send(WM_CLOSE);
    Send(WM_KEYDOWN, 'B');
    // The 'B' sent after the close request is never queued; the queue holds the 'A' and the close.
    EXPECT_EQ(app.mInputQueue.size(), 2u);
    app.ProcessInputQueue();
    // 'A' arrives as 65; the close is acted on and is not passed to the widget.
    std::vector<std::string> expected = {"p:keydown 65"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(app.mClosedByUser);
    EXPECT_TRUE(app.mShutdown);
}

TEST_F(InputFixture, MinimiseMutesAndRestoreRedraws)
{
    Send(WM_SIZE, SIZE_MINIMIZED);
    app.ProcessInputQueue();
    EXPECT_TRUE(app.mMinimized);
    EXPECT_TRUE(app.IsMuted());
    EXPECT_FALSE(app.mEffectiveActive);
    EXPECT_EQ(app.mAutoMuteCount, 2); // minimised, and no longer the active window

    // Clearing the flag here makes the check below show that restoring the window marks the widget
    // dirty again.
    probe->mDirty = false;
    Send(WM_SIZE, SIZE_RESTORED);
    app.ProcessInputQueue();
    EXPECT_FALSE(app.mMinimized);
    EXPECT_FALSE(app.IsMuted());
    EXPECT_TRUE(app.mEffectiveActive);
    EXPECT_TRUE(probe->mDirty);
}

TEST_F(InputFixture, LosingFocusReleasesHeldKeysAndButtons)
{
    Send(WM_KEYDOWN, 'W');
    Mouse(WM_LBUTTONDOWN, 3, 3);
    // A wParam of 0 means the application lost activation. The key and button still held must then
    // be released to the focus widget.
    Send(WM_ACTIVATEAPP, 0);
    app.ProcessInputQueue();
    EXPECT_FALSE(app.mActive);
    EXPECT_EQ(app.mWidgetManager->mDownButtons, 0);
    bool sawKeyUp = false, sawUp = false;
    for (const auto& e : log) {
        // 'W' is key code 87.
        sawKeyUp |= e == "p:keyup 87";
        sawUp |= e.rfind("p:up ", 0) == 0;
    }
    EXPECT_TRUE(sawKeyUp);
    EXPECT_TRUE(sawUp);
}

TEST_F(InputFixture, AltEnterTogglesUnlessFullScreenFailed)
{
    bool windowed = app.mWantWindowed;
    // No ProcessInputQueue here: the toggle happens while the message is being handled.
    Send(WM_SYSKEYDOWN, VK_RETURN);
    EXPECT_NE(app.mWantWindowed, windowed);
    Send(WM_SYSKEYDOWN, VK_RETURN);
    EXPECT_EQ(app.mWantWindowed, windowed);
    // After a failed switch to full screen, Alt+Enter leaves mWantWindowed as it is.
    app.mFullScreenFailed = true;
    Send(WM_SYSKEYDOWN, VK_RETURN);
    EXPECT_EQ(app.mWantWindowed, windowed);
}

TEST_F(InputFixture, PlaybackKeepsInputFromTheWidgetsButNotTheClose)
{
    // While mPlaying is set, the mouse and key input never reaches the widgets, but the close
    // still shuts the application down. The flag is cleared at the end so TearDown runs normally.
    app.mPlaying = true;
    Mouse(WM_LBUTTONDOWN, 5, 5);
    Send(WM_KEYDOWN, 'A');
    Send(WM_CLOSE);
    app.ProcessInputQueue();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(app.mShutdown);
    app.mPlaying = false;
}

} // namespace

namespace {

// A game that never gives any widget the focus: its own handlers log keys.
class KeyApp : public KivoTest::TestApp {
public:
    void KeyDown(int key) override { mLog.push_back("app:keydown " + std::to_string(key)); }
    void KeyUp(int key) override { mLog.push_back("app:keyup " + std::to_string(key)); }
    void KeyChar(char ch) override { mLog.push_back(std::string("app:char ") + ch); }
    std::vector<std::string> mLog;
};

struct NoFocusFixture : ::testing::Test {
    KeyApp app;
    void SetUp() override { app.Initialize(); }
    // Only wParam is set, since these tests send keys alone.
    void Send(uint32_t message, uintptr_t wParam = 0)
    {
        WindowMessage m;
        m.window = app.mWindow;
        m.message = message;
        m.wParam = wParam;
        app.HandleWindowMessage(m);
    }
};

TEST_F(NoFocusFixture, KeysReachTheApplicationWithoutAFocusWidget)
{
    // A widget under the mouse that does not take the focus changes nothing.
    std::vector<std::string> widgetLog;
    // This probe has no mWantsFocus, so it does not take the keys away from the application.
    Probe probe(&widgetLog, "p", 0, 0, 800, 600);
    app.mWidgetManager->AddWidget(&probe);

    Send(WM_KEYDOWN, Key::Left);
    Send(WM_CHAR, 'x');
    app.ProcessInputQueue();
    EXPECT_TRUE(app.IsKeyDown(Key::Left));
    EXPECT_FALSE(app.IsKeyDown(Key::Right));
    Send(WM_KEYUP, Key::Left);
    app.ProcessInputQueue();
    EXPECT_FALSE(app.IsKeyDown(Key::Left));

    // Key::Left is 37. The char event sits between the key down and the key up because of the
    // order in which they were processed.
    std::vector<std::string> expected = {"app:keydown 37", "app:char x", "app:keyup 37"};
    EXPECT_EQ(app.mLog, expected);
    // The widget may log enter or move events, but never a key event.
    for (const auto& e : widgetLog)
        EXPECT_EQ(e.find("key"), std::string::npos) << e;
    app.mWidgetManager->RemoveWidget(&probe);
}

TEST_F(NoFocusFixture, AFocusWidgetTakesTheKeysAndGivesThemBack)
{
    std::vector<std::string> widgetLog;
    Probe probe(&widgetLog, "p", 0, 0, 800, 600);
    probe.mWantsFocus = true;
    app.mWidgetManager->AddWidget(&probe);
    app.mWidgetManager->SetFocus(&probe);
    Send(WM_KEYDOWN, Key::Space);
    app.ProcessInputQueue();
    EXPECT_TRUE(app.mLog.empty()) << app.mLog.front();
    // Space is 32.
    EXPECT_NE(std::find(widgetLog.begin(), widgetLog.end(), "p:keydown 32"), widgetLog.end());

    // Removing the focus widget hands the keyboard back to the application.
    app.mWidgetManager->RemoveWidget(&probe);
    // Sent after the focus widget is gone, so the key-up goes to KeyApp's handler.
    Send(WM_KEYUP, Key::Space);
    app.ProcessInputQueue();
    std::vector<std::string> expected = {"app:keyup 32"};
    EXPECT_EQ(app.mLog, expected);
}

TEST_F(NoFocusFixture, LosingTheWindowReleasesHeldKeysToTheApplication)
{
    Send(WM_KEYDOWN, Key::Up);
    Send(WM_KEYDOWN, Key::A);
    Send(WM_ACTIVATEAPP, 0);
    app.ProcessInputQueue();
    EXPECT_FALSE(app.IsKeyDown(Key::Up));
    EXPECT_FALSE(app.IsKeyDown(Key::A));
    // The held keys are released in the order they were pressed: Up (38), then A (65).
    std::vector<std::string> expected = {"app:keydown 38", "app:keydown 65", "app:keyup 38", "app:keyup 65"};
    EXPECT_EQ(app.mLog, expected);
}

TEST(KeyNames, AreTheVirtualKeyCodes)
{
    // MouseButton values are the click codes that ClickCodesOfEveryButton expects from MouseDown.
    const std::pair<int, int> same[] = {
        {Key::Backspace, VK_BACK}, {Key::Tab, VK_TAB},     {Key::Return, VK_RETURN}, {Key::Shift, VK_SHIFT},
        {Key::Control, VK_CONTROL}, {Key::Alt, VK_MENU},   {Key::Escape, VK_ESCAPE}, {Key::Space, VK_SPACE},
        {Key::Left, VK_LEFT},       {Key::Up, VK_UP},      {Key::Right, VK_RIGHT},   {Key::Down, VK_DOWN},
        {Key::F4, VK_F4},           {Key::F10, VK_F10},    {Key::A, 'A'},            {Key::Z, 'Z'},
        {Key::Num0, '0'},           {Key::Num9, '9'},      {Key::Keypad9, 0x69},     {Key::F12, 0x7B},
        {MouseButton::Left, 1},     {MouseButton::Right, -1}, {MouseButton::Middle, 3},
        {MouseButton::LeftDouble, 2}, {MouseButton::RightDouble, -2},
    };
    for (const auto& [name, code] : same)
        EXPECT_EQ(name, code);
}

} // namespace
