/*
 * Tests single Widget behaviour, mostly without a manager: how click codes become a button index
 * and click count, the self-growing colour table, digit counting, the overlap and hit-rectangle
 * rules, the text helpers drawn through a FakeFont that records each call, digit-strip drawing
 * checked pixel by pixel, hand-cursor switching through a TestApp subclass, tab-stop focus moves
 * and the cursor widget's hot spot. Most tests are table-driven, with each case holding an input
 * and the exact log line, rectangle or pixel it must produce.
 */
#include "app/AppTestSupport.h"
#include "graphics/MemoryImage.h"
#include "widgets/CursorWidget.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Kivo;
using namespace KivoTest;

namespace {

TEST(Widget, ClickCodesReachTheButtonHooksAsButtonAndClicks)
{
    struct Case {
        int code;
        const char* down;
        const char* up;
    } cases[] = {
        {1, "w:down 3,4 b0 c1", "w:up 3,4 b0 c1"},   // left
        {2, "w:down 3,4 b0 c2", "w:up 3,4 b0 c2"},   // left double
        {-1, "w:down 3,4 b1 c1", "w:up 3,4 b1 c1"},  // right
        {-2, "w:down 3,4 b1 c2", "w:up 3,4 b1 c2"},  // right double
        {3, "w:down 3,4 b2 c1", "w:up 3,4 b2 c1"},   // middle
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        Probe w(&log, "w");
        w.MouseDown(3, 4, c.code);
        EXPECT_TRUE(w.mIsDown);
        w.MouseUp(3, 4, c.code);
        EXPECT_FALSE(w.mIsDown);
        EXPECT_EQ(log, (std::vector<std::string>{c.down, c.up})) << "code " << c.code;
    }
}

TEST(Widget, ColourTableGrowsWithOpaqueBlack)
{
    Widget w;
    // Reading past the end grows the table to the requested index plus one, filling the new
    // entries with opaque black.
    EXPECT_EQ(w.GetColor(5), Color(0, 0, 0, 255));
    EXPECT_EQ(w.mColors.size(), 6u);

    w.SetColor(8, Color(1, 2, 3, 4));
    ASSERT_EQ(w.mColors.size(), 9u);
    EXPECT_EQ(w.mColors[7], Color(0, 0, 0, 255));
    EXPECT_EQ(w.GetColor(8), Color(1, 2, 3, 4));

    const int rgb[] = {10, 20, 30, 40, 50, 60};
    // The bulk setters replace the whole table with the given number of entries, and the RGB form
    // gives each one alpha 255.
    w.SetColorsRGB(rgb, 2);
    EXPECT_EQ(w.mColors, (std::vector<Color>{Color(10, 20, 30, 255), Color(40, 50, 60, 255)}));
    const int rgba[] = {1, 2, 3, 4};
    w.SetColorsRGBA(rgba, 1);
    EXPECT_EQ(w.mColors, (std::vector<Color>{Color(1, 2, 3, 4)}));
}

TEST(Widget, CountDigits)
{
    Widget w;
    // Zero has one digit, a negative number counts the digits of its magnitude (-5 gives 1), and
    // INT_MAX gives 10.
    const std::pair<int, int> cases[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {-5, 1}, {INT_MAX, 10}};
    for (auto [number, digits] : cases)
        EXPECT_EQ(w.CountDigits(number), digits) << number;
}

TEST(Widget, IntersectsNeedsRealOverlap)
{
    Widget a;
    a.Resize(0, 0, 10, 10);
    Widget b;
    const struct {
        Rect rect;
        bool expected;
    } cases[] = {
        {Rect(5, 5, 10, 10), true},
        {Rect(10, 0, 5, 5), false}, // touches the right edge
        {Rect(0, 10, 5, 5), false}, // touches the bottom edge
        {Rect(-3, -3, 4, 4), true},
        {Rect(5, 5, 0, 3), false},  // zero width inside
        {Rect(5, 5, 3, 0), false},  // zero height inside
    };
    for (const auto& c : cases) {
        b.ResizeTo(c.rect);
        EXPECT_EQ(b.Intersects(&a), c.expected) << c.rect.mX << "," << c.rect.mY << " " << c.rect.mWidth << "x"
                                                << c.rect.mHeight;
        EXPECT_EQ(a.Intersects(&b), c.expected);
    }
}

TEST(Widget, HitRectAndContains)
{
    Widget w;
    w.Resize(10, 20, 30, 40);
    w.mHitInsets = Insets(1, 2, 3, 4);
    EXPECT_EQ(w.GetInsetRect(), Rect(11, 22, 26, 34));
    // Contains tests the full bounds, not the inset hit rect: (10, 20) is inside even with insets,
    // while x 40 and y 60 are past the exclusive right and bottom edges.
    EXPECT_TRUE(w.Contains(10, 20));
    EXPECT_TRUE(w.Contains(39, 59));
    EXPECT_FALSE(w.Contains(40, 59));
    EXPECT_FALSE(w.Contains(39, 60));
}

TEST(Widget, TextHelpersCentreAndShadow)
{
    FakeFont font;
    MemoryImage image;
    image.Create(10, 10);
    Graphics g(&image);
    g.SetFont(&font);
    Widget w;
    w.Resize(0, 0, 101, 50);

    // "abcd" is 24 wide: (101 - 24) / 2 = 38.
    EXPECT_EQ(w.DrawCenteredText(&g, 30, "abcd"), Rect(38, 22, 24, 10));
    ASSERT_EQ(font.mCalls.size(), 1u);
    EXPECT_EQ(font.mCalls[0].x, 38);
    EXPECT_EQ(font.mCalls[0].y, 30);

    font.mCalls.clear();
    Rect r = w.DrawCenteredTextShadowed(&g, 30, "abcd", Color(1, 1, 1), Color(2, 2, 2), Point(2, -3));
    // The box grows to cover both copies: the offset (2, -3) adds 2 to the width and moves the top
    // up by 3.
    EXPECT_EQ(r, Rect(38, 30 - 3 - 8, 24 + 2, 10 + 3));
    ASSERT_EQ(font.mCalls.size(), 2u);
    EXPECT_EQ(font.mCalls[0].color, Color(2, 2, 2)); // the shadow first
    EXPECT_EQ(font.mCalls[0].x, 40);
    EXPECT_EQ(font.mCalls[0].y, 27);
    EXPECT_EQ(font.mCalls[1].color, Color(1, 1, 1));
    EXPECT_EQ(font.mCalls[1].x, 38);
    EXPECT_EQ(font.mCalls[1].y, 30);
}

TEST(Widget, AlignedAndWrappedTextHonourColourCodesAndRestoreTheSwitch)
{
    FakeFont font;
    MemoryImage image;
    image.Create(10, 10);
    Graphics g(&image);
    g.SetFont(&font);
    g.SetColorCodesEnabled(false);
    Widget w;

    // Colour codes are off in the context, yet the code in the string is honoured: "red" is drawn
    // in red, it measures 18, and the switch is off again afterwards.
    int width = w.DrawTextAligned(&g, "^FF0000^red", 5, 7, 0, -1, true, 0, -1);
    EXPECT_EQ(width, 18);
    ASSERT_FALSE(font.mCalls.empty());
    EXPECT_EQ(font.mCalls.back().text, "red");
    EXPECT_EQ(font.mCalls.back().color, Color(255, 0, 0));
    EXPECT_FALSE(g.GetColorCodesEnabled());

    // Measuring never reaches the context's image and agrees with the drawing.
    font.mCalls.clear();
    const std::string text = "one two three ^00FF00^four five";
    // Measuring must not touch the destination image, yet it must report the same height as the
    // real draw into the 40-wide box.
    int measured = w.MeasureWrappedText(&g, 40, text, -1);
    for (const auto& call : font.mCalls)
        EXPECT_NE(call.dest, &image);
    font.mCalls.clear();
    int drawn = w.DrawWrappedText(&g, Rect(0, 0, 40, 200), text, -1, -1);
    ASSERT_FALSE(font.mCalls.empty());
    EXPECT_EQ(font.mCalls.back().dest, &image);
    EXPECT_EQ(measured, drawn);
    EXPECT_GT(measured, font.GetLineSpacing()); // it wrapped
    EXPECT_FALSE(g.GetColorCodesEnabled());
}

// Ten 4 x 2 cels; the pixels of digit d are (d + 1, 0, 0).
void MakeDigitStrip(MemoryImage& strip)
{
    strip.Create(40, 2);
    uint32_t* bits = strip.GetBits();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 40; ++x)
            bits[y * 40 + x] = Color(x / 4 + 1, 0, 0).ToARGB();
    strip.MarkPixelsChanged();
}

// The digit shown at column x of the destination, -1 for an untouched pixel.
int DigitAt(MemoryImage& dest, int x, int y)
{
    uint32_t pixel = dest.GetBits()[y * dest.GetWidth() + x];
    // A pixel still 0 counts as untouched.
    if (pixel == 0)
        return -1;
    // Takes the red channel (bits 16 to 23 of ARGB) and subtracts 1 to recover the digit.
    return static_cast<int>((pixel >> 16) & 0xFF) - 1;
}

TEST(Widget, DigitStripDrawsEachDigitFromItsCel)
{
    MemoryImage strip;
    MakeDigitStrip(strip);
    Widget w;

    MemoryImage dest;
    dest.Create(40, 4);
    dest.ForceAlphaFlags(false, false); // an opaque destination: blits copy exactly
    Graphics g(&dest);
    // Draws 0 at (2, 1), which fills columns 2 to 5 and nothing on either side.
    w.DrawDigitStrip(&g, 0, 2, 1, &strip, 1);
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ(DigitAt(dest, x, 1), 0) << x;
    EXPECT_EQ(DigitAt(dest, 1, 1), -1);
    EXPECT_EQ(DigitAt(dest, 6, 1), -1); // only one digit for 0

    MemoryImage dest2;
    dest2.Create(40, 4);
    dest2.ForceAlphaFlags(false, false);
    Graphics g2(&dest2);
    w.DrawDigitStrip(&g2, 305, 0, 0, &strip, 1);
    // Cels of 4 pixels with one pixel of spacing: 3 at 0-3, 0 at 5-8, 5 at 10-13.
    const int expected[] = {3, 3, 3, 3, -1, 0, 0, 0, 0, -1, 5, 5, 5, 5, -1};
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(DigitAt(dest2, x, 0), expected[x]) << x;
    EXPECT_EQ(DigitAt(dest2, 0, 2), -1); // strip height is 2
}

class CursorApp : public TestApp {
public:
    // Counts how often the manager applies the cursor, and reports success each time.
    bool ApplyCursor() override
    {
        ++mApplied;
        return true;
    }
    int mApplied = 0;
};

TEST(Widget, HandCursorFollowsEnterAndLeave)
{
    CursorApp app;
    WidgetManager wm(&app);
    wm.Resize(100, 100);
    Probe w(nullptr, "w", 10, 10, 20, 20);
    w.mWantsHandCursor = true;
    wm.AddWidget(&w);

    wm.MouseMove(15, 15);
    // Entering the hand-cursor widget sets cursor kind 1 and applies it once; leaving sets kind 0
    // and applies it again.
    EXPECT_EQ(app.mCursorKind, 1);
    EXPECT_EQ(app.mApplied, 1);
    wm.MouseMove(50, 50);
    EXPECT_EQ(app.mCursorKind, 0);
    EXPECT_EQ(app.mApplied, 2);
}

TEST(Widget, TabMovesTheFocusForwardAndWithShiftBack)
{
    std::vector<std::string> log;
    WidgetManager wm(nullptr);
    Probe a(&log, "a"), b(&log, "b"), c(&log, "c");
    for (Probe* p : {&a, &b, &c})
        wm.AddWidget(p);
    // Only b has tab stops, so Tab from b goes to c and Shift+Tab goes to a.
    b.mNextTabStop = &c;
    b.mPrevTabStop = &a;

    wm.SetFocus(&b);
    wm.KeyDown(9);
    EXPECT_EQ(wm.mFocusWidget, &c);
    // Tab is released before the second test, so the next Tab press starts fresh.
    wm.KeyUp(9);

    wm.SetFocus(&b);
    // Shift (16) is held, so the following Tab moves the focus back.
    wm.KeyDown(16);
    wm.KeyDown(9);
    EXPECT_EQ(wm.mFocusWidget, &a);
    EXPECT_TRUE(a.mHasFocus);
    EXPECT_FALSE(b.mHasFocus);
}

TEST(Widget, CursorWidgetIsAnOverlayWithItsHotSpotAtTheCentre)
{
    CursorWidget cursor;
    EXPECT_TRUE(cursor.mOverlay);
    // The cursor widget is an overlay and is invisible to the mouse, so it never takes hits from
    // the widgets under it.
    EXPECT_FALSE(cursor.mMouseVisible);
    EXPECT_EQ(cursor.GetHotSpot(), Point(0, 0));
    SizedImage image(9, 6);
    cursor.mImage = &image;
    // Without an image the hot spot is (0, 0); with one it is half the image size rounded down, so
    // 9 x 6 gives (4, 3).
    EXPECT_EQ(cursor.GetHotSpot(), Point(4, 3));
}

} // namespace
