#include "app/KivoAppBase.h"
#include "graphics/MemoryImage.h"
#include "platform/WindowMessages.h"
#include "widgets/ButtonWidget.h"
#include "widgets/CheckboxWidget.h"
#include "widgets/SliderWidget.h"
#include "widgets/TabStops.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Kivo;
using namespace KivoTest;

namespace {

using Log = std::vector<std::string>;

// Hears every control and writes what it heard.
class Listener : public ButtonListener, public CheckboxListener, public SliderListener {
public:
    void ButtonPress(int id) override { log.push_back("press " + std::to_string(id)); }
    void CheckboxChecked(int id, bool checked) override
    {
        log.push_back("check " + std::to_string(id) + (checked ? " on" : " off"));
    }
    void SliderValueChanged(int id, double value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "slide %d %.3f", id, value);
        log.push_back(text);
    }
    Log log;
};

class ControlsTest : public ::testing::Test {
public: // the case tables act through the fixture
    ControlsTest() : wm(nullptr), back(&parentLog, "back", 0, 0, 300, 200), button(1, &listener),
                     checkbox(2, &listener), slider(3, &listener)
    {
        wm.Resize(300, 200);
        wm.AddWidget(&back);
        button.Resize(10, 10, 80, 24);
        checkbox.Resize(10, 50, 120, 24);
        slider.Resize(10, 90, 112, 16); // 100 pixels of travel for a 12-pixel thumb
        for (Widget* w : {static_cast<Widget*>(&button), static_cast<Widget*>(&checkbox),
                          static_cast<Widget*>(&slider)})
            wm.AddWidget(w);
        button.mKeyParent = checkbox.mKeyParent = slider.mKeyParent = &back;
    }
    ~ControlsTest() override
    {
        while (!wm.mWidgets.empty())
            wm.RemoveWidget(wm.mWidgets.back());
    }
    void Click(int x, int y, int code = 1)
    {
        wm.MouseMove(x, y);
        wm.MouseDown(x, y, code);
        wm.MouseUp(x, y, code);
    }

    Listener listener;
    Log parentLog;
    WidgetManager wm;
    Probe back;
    ButtonWidget button;
    CheckboxWidget checkbox;
    SliderWidget slider;
};

// A press counts only when the left button goes down and comes up on the
// button; keys press it only while it has the focus.
TEST_F(ControlsTest, ButtonPressesOnAFullClickOrSpaceAndReturn)
{
    struct Case {
        const char* what;
        std::function<void(ControlsTest&)> act;
        int presses;
    };
    const Case cases[] = {
        {"left click", [](ControlsTest& t) { t.Click(20, 20); }, 1},
        {"double click", [](ControlsTest& t) { t.Click(20, 20, 2); }, 1},
        {"right click", [](ControlsTest& t) { t.Click(20, 20, -1); }, 0},
        {"middle click", [](ControlsTest& t) { t.Click(20, 20, 3); }, 0},
        {"down, dragged off, up",
         [](ControlsTest& t) {
             t.wm.MouseMove(20, 20);
             t.wm.MouseDown(20, 20, 1);
             t.wm.MouseMove(200, 150);
             t.wm.MouseUp(200, 150, 1);
         },
         0},
        {"down elsewhere, up on it",
         [](ControlsTest& t) {
             t.wm.MouseDown(200, 150, 1);
             t.wm.MouseMove(20, 20);
             t.wm.MouseUp(20, 20, 1);
         },
         0},
        {"space with focus", [](ControlsTest& t) { t.wm.SetFocus(&t.button); t.wm.KeyDown(VK_SPACE); }, 1},
        {"return with focus", [](ControlsTest& t) { t.wm.SetFocus(&t.button); t.wm.KeyDown(VK_RETURN); }, 1},
        {"space without focus", [](ControlsTest& t) { t.wm.SetFocus(&t.back); t.wm.KeyDown(VK_SPACE); }, 0},
        {"disabled click", [](ControlsTest& t) { t.button.SetDisabled(true); t.Click(20, 20); }, 0},
        {"disabled key",
         [](ControlsTest& t) {
             t.wm.SetFocus(&t.button);
             t.button.SetDisabled(true);
             t.button.KeyDown(VK_RETURN);
         },
         0},
    };
    for (const Case& c : cases) {
        listener.log.clear();
        button.SetDisabled(false);
        wm.SetFocus(nullptr);
        c.act(*this);
        EXPECT_EQ(static_cast<int>(listener.log.size()), c.presses) << c.what;
        for (const std::string& entry : listener.log)
            EXPECT_EQ(entry, "press 1") << c.what;
        EXPECT_FALSE(button.mIsDown) << c.what;
    }
}

TEST_F(ControlsTest, ClickGivesTheFocusAndUnusedKeysReachTheKeyParent)
{
    Click(20, 20);
    EXPECT_EQ(wm.mFocusWidget, &button);
    parentLog.clear();
    wm.KeyDown(VK_ESCAPE);
    EXPECT_EQ(parentLog, (Log{"back:keydown 27"}));

    Click(15, 60); // the checkbox
    EXPECT_EQ(wm.mFocusWidget, &checkbox);
    parentLog.clear();
    wm.KeyDown(VK_RETURN); // a checkbox leaves Return to its dialog
    EXPECT_EQ(parentLog, (Log{"back:keydown 13"}));

    Click(20, 98); // the slider
    EXPECT_EQ(wm.mFocusWidget, &slider);
    parentLog.clear();
    wm.KeyDown(VK_ESCAPE);
    EXPECT_EQ(parentLog, (Log{"back:keydown 27"}));
}

TEST_F(ControlsTest, CheckboxFlipsOnClickAndSpaceAndTellsTheNewState)
{
    Click(15, 60);
    EXPECT_TRUE(checkbox.mChecked);
    Click(100, 60); // the label is part of it
    EXPECT_FALSE(checkbox.mChecked);
    wm.KeyDown(VK_SPACE);
    EXPECT_TRUE(checkbox.mChecked);
    // Pressed, then released off it: no change.
    wm.MouseMove(15, 60);
    wm.MouseDown(15, 60, 1);
    wm.MouseMove(250, 180);
    wm.MouseUp(250, 180, 1);
    Click(15, 60, -1); // the right button does nothing
    EXPECT_TRUE(checkbox.mChecked);
    // Filling in a form is not a change by the user.
    checkbox.SetChecked(false);
    EXPECT_EQ(listener.log, (Log{"check 2 on", "check 2 off", "check 2 on"}));
}

TEST_F(ControlsTest, SliderFollowsTheMouseWhileHeldAndClampsAtItsEnds)
{
    // Value = (x - 6) / 100 relative to the slider; the slider starts at x = 10.
    wm.MouseMove(10 + 56, 98);
    wm.MouseDown(10 + 56, 98, 1);
    EXPECT_DOUBLE_EQ(slider.mValue, 0.5);
    wm.MouseMove(10 + 31, 150); // dragging works off the slider too
    EXPECT_DOUBLE_EQ(slider.mValue, 0.25);
    wm.MouseMove(290, 10);
    EXPECT_DOUBLE_EQ(slider.mValue, 1.0);
    wm.MouseMove(295, 10); // still past the end: no repeat
    wm.MouseMove(0, 98);
    EXPECT_DOUBLE_EQ(slider.mValue, 0.0);
    wm.MouseUp(0, 98, 1);
    wm.MouseMove(10 + 56, 98); // released: moving no longer changes it
    EXPECT_DOUBLE_EQ(slider.mValue, 0.0);
    Click(10 + 56, 98, -1); // nor does the right button
    EXPECT_EQ(listener.log, (Log{"slide 3 0.500", "slide 3 0.250", "slide 3 1.000", "slide 3 0.000"}));
}

TEST_F(ControlsTest, SliderStepsWithArrowsWheelHomeAndEnd)
{
    wm.SetFocus(&slider);
    struct Step {
        int key;       // 0: the wheel, by `wheel`
        int wheel;
        double value;
    };
    const Step steps[] = {
        {VK_RIGHT, 0, 0.05}, {VK_UP, 0, 0.10}, {VK_LEFT, 0, 0.05}, {VK_DOWN, 0, 0.0}, {VK_DOWN, 0, 0.0},
        {0x23, 0, 1.0},      {VK_RIGHT, 0, 1.0}, {0, -120, 0.95}, {0, 120, 1.0},  {0x24, 0, 0.0},
    };
    for (const Step& s : steps) {
        if (s.key)
            wm.KeyDown(s.key);
        else
            wm.MouseWheel(s.wheel);
        EXPECT_DOUBLE_EQ(slider.mValue, s.value) << s.key << " " << s.wheel;
    }
    // Twenty steps up land exactly on the end.
    for (int i = 0; i < 20; ++i)
        wm.KeyDown(VK_RIGHT);
    EXPECT_EQ(slider.mValue, 1.0);
    // Changes only: the steps that stayed at an end were not reported.
    EXPECT_EQ(listener.log.size(), 8u + 20u);
    slider.SetValue(0.3);
    EXPECT_EQ(listener.log.size(), 28u);
}

TEST_F(ControlsTest, TabAndShiftTabWalkTheRing)
{
    LinkTabStops({&button, &checkbox, &slider});
    wm.SetFocus(&button);
    const Widget* forward[] = {&checkbox, &slider, &button};
    for (const Widget* expected : forward) {
        wm.KeyDown(VK_TAB);
        wm.KeyUp(VK_TAB);
        EXPECT_EQ(wm.mFocusWidget, expected);
    }
    wm.KeyDown(VK_SHIFT);
    const Widget* backward[] = {&slider, &checkbox, &button};
    for (const Widget* expected : backward) {
        wm.KeyDown(VK_TAB);
        wm.KeyUp(VK_TAB);
        EXPECT_EQ(wm.mFocusWidget, expected);
    }
    wm.KeyUp(VK_SHIFT);
    EXPECT_TRUE(button.mHasFocus);
    EXPECT_FALSE(slider.mHasFocus);
}

uint32_t PixelAt(MemoryImage& image, int x, int y)
{
    return image.GetBits()[y * image.GetWidth() + x];
}

// What the controls show: the focus frame, the tick, the thumb where the
// value puts it.
TEST_F(ControlsTest, DrawingShowsFocusTickAndThumb)
{
    MemoryImage screen;
    screen.Create(300, 200);
    screen.ForceAlphaFlags(false, false);
    wm.mScreenImage = &screen;
    back.mFill = Color(0, 0, 0);

    wm.DrawScreen();
    uint32_t focus = button.mFocusColor.ToARGB();
    EXPECT_NE(PixelAt(screen, 10, 10), focus);
    EXPECT_EQ(PixelAt(screen, 20, 62), checkbox.mBoxColor.ToARGB()); // an empty box

    wm.SetFocus(&button);
    checkbox.SetChecked(true);
    slider.SetValue(0.75);
    wm.DrawScreen();
    EXPECT_EQ(PixelAt(screen, 10, 10), focus);  // the frame's corner
    EXPECT_EQ(PixelAt(screen, 89, 33), focus);
    EXPECT_EQ(PixelAt(screen, 20, 62), checkbox.mTickColor.ToARGB());
    // The thumb spans 12 pixels from 0.75 of the travel: x = 10 + 75.
    EXPECT_EQ(PixelAt(screen, 10 + 75 + 6, 91), slider.mThumbColor.ToARGB());
    EXPECT_NE(PixelAt(screen, 10 + 40, 91), slider.mThumbColor.ToARGB());
    EXPECT_EQ(PixelAt(screen, 10 + 40, 98), slider.mFillColor.ToARGB()); // left of the thumb: filled
    EXPECT_EQ(PixelAt(screen, 10 + 100, 98), slider.mTrackColor.ToARGB());
    wm.mScreenImage = nullptr;
}

} // namespace
