/*
 * Tests MessageBoxDialog, a message box the game draws for itself. Prepare wraps the text into
 * mLines and places each button's rectangle, and Run then shows frames on a MessageBoxSurface and
 * reads messages from it until it has an answer. ScriptedSurface keeps the last frame and replays
 * a script of messages. Once the script runs out it sends WM_CLOSE, so every Run here ends. The
 * last test points SDL at a display that cannot be reached, so the system box fails and
 * ShowPlatformMessageBox turns to the hook installed with SetMessageBoxHooks.
 */
#include "app/AppTestSupport.h"
#include "app/MessageBoxDialog.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Takes the box's frames and hands it scripted input; an exhausted script
// closes the box.
class ScriptedSurface : public MessageBoxSurface {
public:
    bool Show(const uint32_t* argb, int width, int height) override
    {
        // The whole width×height frame is copied, so At can read any pixel after Run has returned.
        mFrame.assign(argb, argb + static_cast<size_t>(width) * height);
        mWidth = width;
        mHeight = height;
        ++mShows;
        return true;
    }
    bool NextMessage(WindowMessage& message, int) override
    {
        // Running out of script counts as the user closing the box.
        if (mScript.empty()) {
            ++mClosed;
            message = WindowMessage();
            message.message = WM_CLOSE;
            return true;
        }
        message = mScript.front();
        mScript.pop_front();
        return true;
    }
    // Pixels are stored row by row: the pixel at (x, y) is at index y*width + x.
    uint32_t At(int x, int y) const { return mFrame[static_cast<size_t>(y) * mWidth + x]; }

    std::deque<WindowMessage> mScript;
    std::vector<uint32_t> mFrame;
    int mWidth = 0, mHeight = 0, mShows = 0, mClosed = 0;
};

WindowMessage Mouse(uint32_t message, int x, int y)
{
    WindowMessage m;
    m.message = message;
    m.lParam = MakePointParam(x, y);
    return m;
}

WindowMessage Key(int key)
{
    WindowMessage m;
    m.message = WM_KEYDOWN;
    m.wParam = static_cast<uintptr_t>(key);
    return m;
}

MessageBoxRequest YesNoCancel()
{
    MessageBoxRequest r;
    r.caption = "Question";
    r.text = "Something went wrong while the display was being set up. Would you like to try again in a window? "
             "The game keeps your settings.\nSecond paragraph.";
    r.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    // Both values index into buttons: 1 is "No" and 2 is "Cancel", which is why Return answers
    // IDNO and Escape answers IDCANCEL.
    r.defaultButton = 1;
    r.escapeButton = 2;
    return r;
}

Rect Middle(const Rect& r, int inset = 2)
{
    // Shrinks the rectangle by inset on every side, for example 10,20,80,30 with inset 2 becomes
    // 12,22,76,26, so a button's border is not counted as lettering.
    return Rect(r.mX + inset, r.mY + inset, r.mWidth - 2 * inset, r.mHeight - 2 * inset);
}

} // namespace

TEST(MessageBoxDialog, ShowsTheWrappedTextAboveItsButtons)
{
    KivoTest::TestApp app;
    MessageBoxDialog box(YesNoCancel());
    ASSERT_TRUE(box.Prepare(&app)) << "no system font";
    // The long paragraph is wrapped, the second one starts a line of its own.
    ASSERT_GE(box.mLines.size(), 3u);
    EXPECT_EQ(box.mLines.back(), "Second paragraph.");
    std::string joined;
    // All lines but the last, joined with single spaces, must rebuild the first paragraph exactly.
    // So the wrapping breaks only at spaces and drops them.
    for (size_t i = 0; i + 1 < box.mLines.size(); ++i)
        joined += (i ? " " : "") + box.mLines[i];
    EXPECT_EQ(joined, YesNoCancel().text.substr(0, YesNoCancel().text.find('\n')));
    // Buttons in order, side by side, inside the box, below the text.
    ASSERT_EQ(box.mButtons.size(), 3u);
    EXPECT_EQ(box.mButtons[0].mLabel, "Yes");
    EXPECT_EQ(box.mButtons[2].mLabel, "Cancel");
    for (size_t i = 0; i < 3; ++i) {
        const Rect& r = box.mButtons[i].mRect;
        // A button lies inside the box when its intersection with the box equals the button.
        EXPECT_TRUE(Rect(0, 0, box.mWidth, box.mHeight).Intersection(r) == r);
        if (i > 0)
            EXPECT_GT(r.mX, box.mButtons[i - 1].mRect.mX + box.mButtons[i - 1].mRect.mWidth - 1);
    }

    ScriptedSurface surface;
    surface.mScript = {Key(VK_RETURN)};
    EXPECT_EQ(box.Run(surface), IDNO); // Return presses the default button
    ASSERT_GE(surface.mShows, 1);
    EXPECT_EQ(surface.mWidth, box.mWidth);
    // Lettering: dark pixels in the text area and in each button.
    auto darkIn = [&](const Rect& r) {
        int dark = 0;
        for (int y = r.mY; y < r.mY + r.mHeight; ++y)
            for (int x = r.mX; x < r.mX + r.mWidth; ++x)
                if ((surface.At(x, y) & 0xFFFFFF) < 0x404040)
                    ++dark;
        return dark;
    };
    const Rect& first = box.mButtons[0].mRect;
    // The text area is the client area from its top down to the top of the first button.
    EXPECT_GT(darkIn(Rect(box.mClient.mX, box.mClient.mY, box.mClient.mWidth, first.mY - box.mClient.mY)), 20);
    for (const auto& b : box.mButtons)
        EXPECT_GT(darkIn(Middle(b.mRect)), 5) << b.mLabel;
}

TEST(MessageBoxDialog, ButtonsKeysAndClosingGiveTheirAnswers)
{
    KivoTest::TestApp app;
    struct Case {
        const char* name;
        std::vector<int> clicks; // press and release on these buttons (-1: press on 0, release outside)
        std::vector<int> keys;
        int answer;
    };
    const Case cases[] = {
        {"click Yes", {0}, {}, IDYES},
        {"click No", {1}, {}, IDNO},
        {"click Cancel", {2}, {}, IDCANCEL},
        {"Return", {}, {VK_RETURN}, IDNO},
        {"Escape", {}, {VK_ESCAPE}, IDCANCEL},
        {"other keys do nothing, then Escape", {}, {'A', VK_TAB, VK_ESCAPE}, IDCANCEL},
        {"released off the button, then closed", {-1}, {}, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxDialog box(YesNoCancel());
        ASSERT_TRUE(box.Prepare(&app));
        ScriptedSurface surface;
        for (int i : c.clicks) {
            // A click of -1 uses button 0's rectangle for the press.
            const Rect& r = box.mButtons[static_cast<size_t>(i < 0 ? 0 : i)].mRect;
            surface.mScript.push_back(Mouse(WM_MOUSEMOVE, r.mX + 3, r.mY + 3));
            surface.mScript.push_back(Mouse(WM_LBUTTONDOWN, r.mX + 3, r.mY + 3));
            if (i < 0)
                surface.mScript.push_back(Mouse(WM_LBUTTONUP, r.mX + r.mWidth + 40, r.mY - 30));
            else
                surface.mScript.push_back(Mouse(WM_LBUTTONUP, r.mX + r.mWidth - 3, r.mY + r.mHeight - 3));
        }
        for (int k : c.keys)
            surface.mScript.push_back(Key(k));
        EXPECT_EQ(box.Run(surface), c.answer);
        // An empty script means Run read every scripted message before it answered.
        EXPECT_TRUE(surface.mScript.empty());
    }
}

TEST(MessageBox, WhenTheSystemBoxFailsOnADesktopOurOwnBoxAsks)
{
    // A desktop that is named but cannot be reached: SDL's box fails.
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    // Each variable's value, and whether it was set at all, is saved so the end of the test can
    // put it back.
    std::vector<Saved> saved;
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", ":4093", 1); // no server there
    unsetenv("WAYLAND_DISPLAY");

    std::vector<MessageBoxRequest> asked;
    // The hook records what it was asked and answers with the last button, so each expected answer
    // is that button.
    SetMessageBoxHooks(
        [&](const MessageBoxRequest& r, NativeWindow*) {
            asked.push_back(r);
            return r.buttons.back().first;
        },
        {});
    struct Case {
        unsigned flags;
        int answer; // what our box said: its last button
        size_t buttons;
        int defaultButton;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK, 1, 0},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, 2, 1},
        {MB_YESNOCANCEL, IDCANCEL, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        asked.clear();
        ::testing::internal::CaptureStderr();
        const int answer = ShowPlatformMessageBox("The text", "The caption", c.flags);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "The text");
        EXPECT_EQ(asked[0].caption, "The caption");
        EXPECT_EQ(asked[0].buttons.size(), c.buttons);
        EXPECT_EQ(asked[0].defaultButton, c.defaultButton);
        EXPECT_NE(err.find("The caption: The text"), std::string::npos); // never lost
    }
    // Without a box of our own that can show, the default button answers.
    SetMessageBoxHooks([](const MessageBoxRequest&, NativeWindow*) { return -1; }, {});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ShowPlatformMessageBox("t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    ::testing::internal::GetCapturedStderr();

    // The test's hooks are replaced first; then each saved variable is set back, or unset if it
    // had no value.
    InstallOwnMessageBox();
    for (const Saved& s : saved) {
        if (s.had)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}
